/*
 * Runs EncodeUtf8 over a table of code points and expected bytes, then has Utf8Length measure each
 * expected sequence longer than one byte.
 */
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
  // U+0000 needs an explicit length, since a view of the bare literal would be empty; 0xD7FF and
  // 0xE000 border the surrogates, which EncodeUtf8 does not take.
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
    // No terminator is written, so n bounds the view.
    EXPECT_EQ(std::string_view(out, n), c.bytes);
    if (c.bytes.size() > 1) {
      const auto* p = reinterpret_cast<const unsigned char*>(c.bytes.data());
      EXPECT_EQ(Utf8Length(p, p + c.bytes.size()), c.bytes.size());
    }
  }
}

}  // namespace
}  // namespace json::internal
