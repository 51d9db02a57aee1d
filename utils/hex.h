// File: hex.h
//
// Hexadecimal digits.

#ifndef UTILS_HEX_H_
#define UTILS_HEX_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace utils {

// HexDigits
//
// The one table of hexadecimal digits, indexed by byte: for '0'-'9' and
// 'a'-'f' the digit's value (0-15); for 'A'-'F' its value with HexUpperCase
// set; HexNotDigit for every other byte. So an entry below HexUpperCase is
// exactly a digit 0-9 or a-f, and an OR of entries is below it only when
// every byte was one: a caller that takes lower case alone tests many
// digits with one comparison.
inline constexpr unsigned char HexUpperCase = 0x10;
inline constexpr unsigned char HexNotDigit = 0xff;
inline constexpr std::array<unsigned char, 256> HexDigits = [] {
  std::array<unsigned char, 256> t{};
  for (int c = 0; c < 256; ++c) {
    t[c] = c >= '0' && c <= '9'   ? static_cast<unsigned char>(c - '0')
           : c >= 'a' && c <= 'f' ? static_cast<unsigned char>(c - 'a' + 10)
           : c >= 'A' && c <= 'F' ? static_cast<unsigned char>((c - 'A' + 10) | HexUpperCase)
                                  : HexNotDigit;
  }
  return t;
}();

// HexDigitValue
//
// The value of a hexadecimal digit, either case, or -1 for any other byte.
constexpr int HexDigitValue(char c) {
  const unsigned char d = HexDigits[static_cast<unsigned char>(c)];
  return d == HexNotDigit ? -1 : d & 0xf;
}

// DecodeHex
//
// The N bytes written as 2N hexadecimal digits in `hex`, the first digit
// pair first; std::nullopt when `hex` is not that.
//
// Example:
//   DecodeHex<2>("c7a6")   // {0xc7, 0xa6}
template <std::size_t N>
constexpr std::optional<std::array<std::uint8_t, N>> DecodeHex(std::string_view hex) {
  if (hex.size() != 2 * N) return std::nullopt;
  std::array<std::uint8_t, N> out{};
  for (std::size_t i = 0; i < N; ++i) {
    const int hi = HexDigitValue(hex[2 * i]);
    const int lo = HexDigitValue(hex[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out[i] = static_cast<std::uint8_t>(hi << 4 | lo);
  }
  return out;
}

}  // namespace utils

#endif  // UTILS_HEX_H_
