// File: utf8.h
//
// Internal to the json library; do not include from elsewhere.
//
// UTF-8 encoding of code points (RFC 3629), and the replacement character.
// Utf8Length, the length of a well-formed sequence, is utils::Utf8Length.

#ifndef JSON_INTERNAL_UTF8_H_
#define JSON_INTERNAL_UTF8_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "utils/utf8.h"

namespace json::internal {

using utils::Utf8Length;

// U+FFFD REPLACEMENT CHARACTER.
inline constexpr std::string_view Replacement = "\xEF\xBF\xBD";

// EncodeUtf8
//
// Writes the UTF-8 form of `cp` (at most U+10FFFF, not a surrogate) at
// `out`, which has room for four bytes; returns its length.
//
// Example:
//   EncodeUtf8(0xE9, out)   // 2: C3 A9
inline std::size_t EncodeUtf8(std::uint32_t cp, char* out) {
  if (cp < 0x80) {
    out[0] = static_cast<char>(cp);
    return 1;
  }
  if (cp < 0x800) {
    out[0] = static_cast<char>(0xC0 | cp >> 6);
    out[1] = static_cast<char>(0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp < 0x10000) {
    out[0] = static_cast<char>(0xE0 | cp >> 12);
    out[1] = static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    out[2] = static_cast<char>(0x80 | (cp & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | cp >> 18);
  out[1] = static_cast<char>(0x80 | (cp >> 12 & 0x3F));
  out[2] = static_cast<char>(0x80 | (cp >> 6 & 0x3F));
  out[3] = static_cast<char>(0x80 | (cp & 0x3F));
  return 4;
}

}  // namespace json::internal

#endif  // JSON_INTERNAL_UTF8_H_
