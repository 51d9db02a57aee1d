// File: utf8.h
//
// Well-formed UTF-8.

#ifndef UTILS_UTF8_H_
#define UTILS_UTF8_H_

#include <cstddef>

namespace utils {

// Utf8Length
//
// The length of the well-formed UTF-8 sequence that starts at `p`, or 0 when
// none does (a byte that is not the start of a sequence, or a sequence cut
// short by `end`). Well-formed as RFC 3629 and Unicode's table 3-7 have it:
// no overlong forms, no surrogates, nothing above U+10FFFF. `p[0]` is at
// least 0x80 and `p` is before `end`.
//
// Example:
//   Utf8Length("\xC3\xA9", end)   // 2 (U+00E9)
//   Utf8Length("\xC0\xAF", end)   // 0 (an overlong '/')
inline std::size_t Utf8Length(const unsigned char* p, const unsigned char* end) {
  const unsigned char c = p[0];
  const std::size_t room = static_cast<std::size_t>(end - p);
  auto cont = [&](std::size_t i, unsigned char lo = 0x80, unsigned char hi = 0xBF) {
    return i < room && p[i] >= lo && p[i] <= hi;
  };
  if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    const unsigned char lo = c == 0xE0 ? 0xA0 : 0x80;
    const unsigned char hi = c == 0xED ? 0x9F : 0xBF;
    return cont(1, lo, hi) && cont(2) ? 3 : 0;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    const unsigned char lo = c == 0xF0 ? 0x90 : 0x80;
    const unsigned char hi = c == 0xF4 ? 0x8F : 0xBF;
    return cont(1, lo, hi) && cont(2) && cont(3) ? 4 : 0;
  }
  return 0;
}

}  // namespace utils

#endif  // UTILS_UTF8_H_
