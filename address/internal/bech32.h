// File: bech32.h
//
// Internal to the address library and its tests; do not include elsewhere.
// The two steps of the BIP-173 encoding: regrouping bits, and the Bech32
// encoder over 5-bit values.

#ifndef ADDRESS_INTERNAL_BECH32_H_
#define ADDRESS_INTERNAL_BECH32_H_

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "utils/result.h"

namespace address::internal {

inline constexpr std::string_view Charset = "qpzry9x8gf2tvdw0s3jn54khce6mua7l";

// ConvertBits
//
// Regroups `in`, read as `FromBits`-bit values, into `ToBits`-bit values
// appended to `out`, most significant bits first. With `Pad`, 1 to
// ToBits - 1 bits left over form one more value, in its high bits. Without
// it, leftover bits must be fewer than FromBits and all zero.
//
// Returns false, leaving `out` partly filled, if a value of `in` has more
// than FromBits bits or the leftover bits break the rule above.
//
// Example:
//   ConvertBits<8, 5, true>(out, {0xff})  // out == {31, 28}
template <int FromBits, int ToBits, bool Pad>
[[nodiscard]] bool ConvertBits(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> in) {
  static_assert(FromBits > 0 && FromBits <= 8 && ToBits > 0 && ToBits <= 8);
  constexpr std::uint32_t MaxOut = (1u << ToBits) - 1;
  constexpr std::uint32_t MaxAcc = (1u << (FromBits + ToBits - 1)) - 1;
  std::uint32_t acc = 0;
  int bits = 0;
  for (std::uint8_t v : in) {
    if (v >> FromBits) return false;
    acc = ((acc << FromBits) | v) & MaxAcc;
    bits += FromBits;
    while (bits >= ToBits) {
      bits -= ToBits;
      out.push_back(static_cast<std::uint8_t>((acc >> bits) & MaxOut));
    }
  }
  if (Pad) {
    if (bits > 0) {
      out.push_back(static_cast<std::uint8_t>((acc << (ToBits - bits)) & MaxOut));
    }
  } else if (bits >= FromBits || ((acc << (ToBits - bits)) & MaxOut) != 0) {
    return false;
  }
  return true;
}

// EncodeBech32
//
// The Bech32 text of the 5-bit `values` under the prefix `hrp`: the prefix
// in lower case, "1", one Charset character per value, and six checksum
// characters (BIP-173, constant 1).
//
// Error: "invalid 5-bit value V at position I" for the first value of 32 or
// more (I counted from 0).
//
// Example:
//   EncodeBech32("a", {})  // "a12uel5l"
utils::Result<std::string> EncodeBech32(std::string_view hrp, std::span<const std::uint8_t> values);

}  // namespace address::internal

#endif  // ADDRESS_INTERNAL_BECH32_H_
