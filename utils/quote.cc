#include "utils/quote.h"

#include <cstddef>

#include "utils/utf8.h"

namespace utils {

namespace {

// The length of the character at s[i] when it is printable, or 0 for a
// byte that is not shown as it is.
std::size_t PrintableLength(std::string_view s, std::size_t i) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data()) + i;
  const auto* end = reinterpret_cast<const unsigned char*>(s.data()) + s.size();
  if (p[0] < 0x80) return p[0] >= 0x20 && p[0] < 0x7F ? 1 : 0;
  // U+0080 to U+009F are control characters too.
  if (p[0] == 0xC2 && end - p >= 2 && p[1] < 0xA0) return 0;
  return Utf8Length(p, end);
}

}  // namespace

std::string ShownPath(std::string_view path) {
  bool plain = true;
  for (std::size_t i = 0; i < path.size() && plain;) {
    const std::size_t n = PrintableLength(path, i);
    plain = n != 0;
    i += n;
  }
  if (plain) return std::string(path);

  constexpr char Hex[] = "0123456789abcdef";
  std::string out = "\"";
  for (std::size_t i = 0; i < path.size();) {
    const char c = path[i];
    const std::size_t n = PrintableLength(path, i);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\r') {
      out += "\\r";
    } else if (n == 0) {
      const unsigned char b = static_cast<unsigned char>(c);
      out += "\\x";
      out += Hex[b >> 4];
      out += Hex[b & 15];
    } else {
      out.append(path, i, n);
      i += n;
      continue;
    }
    ++i;
  }
  out += '"';
  return out;
}

}  // namespace utils
