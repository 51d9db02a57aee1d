// File: helpers.h
//
// For the derivation's tests only: small helpers that several test files
// share.

#ifndef NODE_CMD_GEN_KOR_ADDR_TESTING_HELPERS_H_
#define NODE_CMD_GEN_KOR_ADDR_TESTING_HELPERS_H_

#include <string>
#include <string_view>

namespace genesis::testing {

// A source with these stakers and this C-chain genesis, written as it
// stands inside the string (escaped).
inline std::string Source(std::string_view stakers, std::string_view cchain_escaped) {
  return "{\"initialStakers\":" + std::string(stakers) + ",\"cChainGenesis\":\"" +
         std::string(cchain_escaped) + "\"}";
}

}  // namespace genesis::testing

#endif  // NODE_CMD_GEN_KOR_ADDR_TESTING_HELPERS_H_
