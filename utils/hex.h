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

// HexDigitValue
//
// The value of a hexadecimal digit, either case, or -1 for any other byte.
constexpr int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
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
