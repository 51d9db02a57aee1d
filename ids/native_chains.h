// File: native_chains.h
//
// Identifiers and the twelve well-known chains of the network. A chain
// identifier is 32 bytes; a well-known chain's identifier is all zero but for
// its last byte, which holds the ASCII code of the chain's letter. All of
// them are fixed at compile time.

#ifndef IDS_NATIVE_CHAINS_H_
#define IDS_NATIVE_CHAINS_H_

#include <array>
#include <cstddef>
#include <cstdint>

namespace ids {

inline constexpr std::size_t IDLen = 32;
inline constexpr std::size_t ShortIDLen = 20;
// Index of the byte that holds a well-known chain's letter.
inline constexpr std::size_t nativeChainLetterPos = 31;

using ID = std::array<std::uint8_t, IDLen>;

// NativeChainID
//
// The identifier of the well-known chain named by `letter`: IDLen - 1 zero
// bytes, then the letter's ASCII code at nativeChainLetterPos.
//
// Example:
//   NativeChainID('P')  // {0, 0, ..., 0, 0x50}
constexpr ID NativeChainID(char letter) {
  ID id{};
  id[nativeChainLetterPos] = static_cast<std::uint8_t>(letter);
  return id;
}

inline constexpr ID PChainID = NativeChainID('P');
inline constexpr ID CChainID = NativeChainID('C');
inline constexpr ID XChainID = NativeChainID('X');
inline constexpr ID QChainID = NativeChainID('Q');
inline constexpr ID AChainID = NativeChainID('A');
inline constexpr ID BChainID = NativeChainID('B');
inline constexpr ID TChainID = NativeChainID('T');
inline constexpr ID ZChainID = NativeChainID('Z');
inline constexpr ID GChainID = NativeChainID('G');
inline constexpr ID IChainID = NativeChainID('I');
inline constexpr ID KChainID = NativeChainID('K');
inline constexpr ID DChainID = NativeChainID('D');

// The twelve identifiers above, in the order they are declared.
extern const std::array<ID, 12> NativeChainIDs;

}  // namespace ids

#endif  // IDS_NATIVE_CHAINS_H_
