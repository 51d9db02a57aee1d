// File: escapes.h
//
// For the json library's tests only: how the writer writes each ASCII
// character, by hand from RFC 8259 section 7 and the writer's own escapes
// (not from the library's tables).

#ifndef JSON_TESTING_ESCAPES_H_
#define JSON_TESTING_ESCAPES_H_

#include <string_view>

namespace json::testing {

// The ASCII bytes that a string does not hold as they are, and how
// the writer writes each. Every other byte below 0x80 is written as it is.
struct Escape {
  unsigned char byte;
  std::string_view written;
};
inline constexpr Escape AsciiEscapes[] = {
    {0x00, R"(\u0000)"}, {0x01, R"(\u0001)"}, {0x02, R"(\u0002)"}, {0x03, R"(\u0003)"}, {0x04, R"(\u0004)"},
    {0x05, R"(\u0005)"}, {0x06, R"(\u0006)"}, {0x07, R"(\u0007)"}, {0x08, R"(\b)"},     {0x09, R"(\t)"},
    {0x0a, R"(\n)"},     {0x0b, R"(\u000b)"}, {0x0c, R"(\f)"},     {0x0d, R"(\r)"},     {0x0e, R"(\u000e)"},
    {0x0f, R"(\u000f)"}, {0x10, R"(\u0010)"}, {0x11, R"(\u0011)"}, {0x12, R"(\u0012)"}, {0x13, R"(\u0013)"},
    {0x14, R"(\u0014)"}, {0x15, R"(\u0015)"}, {0x16, R"(\u0016)"}, {0x17, R"(\u0017)"}, {0x18, R"(\u0018)"},
    {0x19, R"(\u0019)"}, {0x1a, R"(\u001a)"}, {0x1b, R"(\u001b)"}, {0x1c, R"(\u001c)"}, {0x1d, R"(\u001d)"},
    {0x1e, R"(\u001e)"}, {0x1f, R"(\u001f)"}, {'"', R"(\")"},      {'\\', R"(\\)"},     {'<', R"(\u003c)"},
    {'>', R"(\u003e)"},  {'&', R"(\u0026)"},
};

// The written form of the ASCII character `c`: its escape, or itself.
inline std::string_view EscapedAscii(const char& c) {
  for (const Escape& e : AsciiEscapes) {
    if (e.byte == static_cast<unsigned char>(c)) return e.written;
  }
  return std::string_view(&c, 1);
}

}  // namespace json::testing

#endif  // JSON_TESTING_ESCAPES_H_
