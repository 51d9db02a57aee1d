/*
 * Defines the one list of the well-known chains, initialized before any code runs.
 */
#include "ids/native_chains.h"

#include <array>

namespace ids {

constinit const std::array<ID, 12> NativeChainIDs = {
    PChainID, CChainID, XChainID, QChainID, AChainID, BChainID,
    TChainID, ZChainID, GChainID, IChainID, KChainID, DChainID,
};

}  // namespace ids
