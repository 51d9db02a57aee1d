/*
 * Runs Utf8Length over a table of byte strings, each with the length it must return, where 0 means
 * no well-formed sequence starts there.
 */
#include "utils/utf8.h"

#include <cstddef>
#include <string_view>

#include <gtest/gtest.h>

namespace utils {
namespace {

// Unicode's table 3-7 of well-formed sequences, at the edges of each row.
TEST(Utf8Length, AtTheEdgesOfEachRow) {
  struct Case {
    const char* name;
    // Built from a literal up to its first NUL, so a row holding a 00 byte would be cut there.
    std::string_view bytes;
    std::size_t length;
  };
  // The last row spells 'A' as \x41 because a hex escape takes in every hex digit that follows it.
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
    // The end is the row's own: for E2 82 there is room for 2, so the check of byte 2 fails and
    // gives 0.
    EXPECT_EQ(Utf8Length(p, p + c.bytes.size()), c.length);
  }
}

}  // namespace
}  // namespace utils
