#include "json/internal/utf8.h"

#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace json::internal {
namespace {

// Bytes from RFC 3629 section 3, at the edges of each length.
TEST(JsonUtf8, EncodesEachLengthAtItsEdges) {
  struct Case {
    std::uint32_t cp;
    std::string_view bytes;
  };
  const Case cases[] = {
      {0x0000, std::string_view("\0", 1)},
      {0x007F, "\x7F"},
      {0x0080, "\xC2\x80"},
      {0x00E9, "\xC3\xA9"},
      {0x07FF, "\xDF\xBF"},
      {0x0800, "\xE0\xA0\x80"},
      {0xD7FF, "\xED\x9F\xBF"},
      {0xE000, "\xEE\x80\x80"},
      {0xFFFD, "\xEF\xBF\xBD"},
      {0xFFFF, "\xEF\xBF\xBF"},
      {0x10000, "\xF0\x90\x80\x80"},
      {0x1F600, "\xF0\x9F\x98\x80"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cp);
    char out[4];
    const std::size_t n = EncodeUtf8(c.cp, out);
    EXPECT_EQ(std::string_view(out, n), c.bytes);
    if (c.bytes.size() > 1) {
      const auto* p = reinterpret_cast<const unsigned char*>(c.bytes.data());
      EXPECT_EQ(Utf8Length(p, p + c.bytes.size()), c.bytes.size());
    }
  }
  EXPECT_EQ(Replacement, "\xEF\xBF\xBD");
}

// Unicode's table 3-7 of well-formed sequences, at the edges of each row.
TEST(JsonUtf8, WellFormedLengthAtTheEdgesOfEachRow) {
  struct Case {
    const char* name;
    std::string_view bytes;
    std::size_t length;
  };
  const Case cases[] = {
      {"C2 80", "\xC2\x80", 2},
      {"C1 BF overlong", "\xC1\xBF", 0},
      {"C2 7F", "\xC2\x7F", 0},
      {"C2 C0", "\xC2\xC0", 0},
      {"E0 A0 80", "\xE0\xA0\x80", 3},
      {"E0 9F BF overlong", "\xE0\x9F\xBF", 0},
      {"E1 80 80", "\xE1\x80\x80", 3},
      {"ED 9F BF", "\xED\x9F\xBF", 3},
      {"ED A0 80 surrogate", "\xED\xA0\x80", 0},
      {"EE 80 80", "\xEE\x80\x80", 3},
      {"F0 90 80 80", "\xF0\x90\x80\x80", 4},
      {"F0 8F BF BF overlong", "\xF0\x8F\xBF\xBF", 0},
      {"F4 8F BF BF", "\xF4\x8F\xBF\xBF", 4},
      {"F4 90 80 80 above U+10FFFF", "\xF4\x90\x80\x80", 0},
      {"F5", "\xF5\x80\x80\x80", 0},
      {"80 continuation", "\x80", 0},
      {"E2 82 cut short", "\xE2\x82", 0},
      {"F0 9F 98 cut short", "\xF0\x9F\x98", 0},
      {"E2 82 AC and more", "\xE2\x82\xAC\x41", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto* p = reinterpret_cast<const unsigned char*>(c.bytes.data());
    EXPECT_EQ(Utf8Length(p, p + c.bytes.size()), c.length);
  }
}

}  // namespace
}  // namespace json::internal
