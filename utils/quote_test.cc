/*
 * Runs ShownPath over a table of paths, some that must come back unchanged and others that must
 * come back quoted and escaped.
 */
#include "utils/quote.h"

#include <string>

#include <gtest/gtest.h>

namespace utils {
namespace {

TEST(ShownPath, QuotesAndEscapesOnlyWhatATerminalWouldTakeAsControl) {
  struct Case {
    const char* name;
    std::string path;
    std::string shown;
  };
  // A doubled backslash in `shown` is one backslash in the output, so "\\x1b" stands for four
  // visible characters. The literal for U+009B is split before its "b", which would otherwise be
  // read as another digit of the \x9B escape.
  const Case cases[] = {
      {"plain", "/home/a/work", "/home/a/work"},
      {"empty", "", ""},
      {"space, dollar and quote stay", "/A B/$X/\"q\"", "/A B/$X/\"q\""},
      {"accented letters stay", "/h\xC3\xA9/\xE2\x82\xAC/\xF0\x9F\x98\x80",
       "/h\xC3\xA9/\xE2\x82\xAC/\xF0\x9F\x98\x80"},
      {"no-break space U+00A0 stays", "/a\xC2\xA0z", "/a\xC2\xA0z"},
      {"line feed", "/h\nx", "\"/h\\nx\""},
      {"tab and carriage return", "/a\tb\rc", "\"/a\\tb\\rc\""},
      {"escape and bell", "/h\x1b[2J\x07", "\"/h\\x1b[2J\\x07\""},
      {"NUL-free low controls", std::string("/\x01\x1f"), "\"/\\x01\\x1f\""},
      {"DEL", "/a\x7f", "\"/a\\x7f\""},
      {"quote and backslash once quoted", "/\"\\\n", "\"/\\\"\\\\\\n\""},
      {"C1 control U+009B (CSI)",
       "/a\xC2\x9B"
       "b",
       "\"/a\\xc2\\x9bb\""},
      {"a byte that begins no sequence", "/a\xFF", "\"/a\\xff\""},
      {"a sequence cut short", "/a\xE2\x82", "\"/a\\xe2\\x82\""},
      {"an overlong form", "/\xC0\xAF", "\"/\\xc0\\xaf\""},
      {"a surrogate", "/\xED\xA0\x80", "\"/\\xed\\xa0\\x80\""},
      {"printable kept beside escapes", "/\xC3\xA9\n", "\"/\xC3\xA9\\n\""},
  };
  for (const Case& tc : cases) {
    // Names the row in a failure message, as all rows share one expectation.
    SCOPED_TRACE(tc.name);
    EXPECT_EQ(ShownPath(tc.path), tc.shown);
  }
}

}  // namespace
}  // namespace utils
