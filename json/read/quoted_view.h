// File: quoted_view.h
//
// Private to the json library's reader; do not include from elsewhere.
//
// A quoted text as it stands in its string, as the walk (json/read/walk.h)
// sees it, without decoding the string: \" is a quotation mark, whitespace
// is the space alone, and the string's own closing quotation mark ends the
// text. Only the common form is this view's: a reverse solidus other than
// that of \", a control character, a byte above 0x7E or any fault answers
// "not this view" (Fail records nothing), and the general reader then
// decodes the string and reads its text, with the exact error if any.

#ifndef JSON_READ_QUOTED_VIEW_H_
#define JSON_READ_QUOTED_VIEW_H_

#include <string_view>

#include "json/internal/scan.h"
#include "json/json.h"

namespace json::read {

struct QuotedView {
  static constexpr char StringOpen = '\\';

  const char* p;
  const char* end;
  // Whether the last string read is written as it stands: it holds none of
  // <, > and &, which the writer escapes.
  bool verbatim = true;

  bool SkipSpace() {
    const char* const from = p;
    while (p < end && *p == ' ') ++p;
    return p != from;
  }

  // A string: \" then printable ASCII but the reverse solidus, then \".
  bool String(std::string_view& out) {
    if (end - p < 2 || p[1] != '"') return false;  // p[0] is the reverse solidus
    const char* const content = p + 2;
    const char* q = content;
    verbatim = true;
    for (;;) {
      q = internal::Scan<internal::Stops::Writing>(q, end);
      if (q == end) return false;
      const char c = *q;
      if (c == '\\') {
        if (q + 1 == end || q[1] != '"') return false;
        out = std::string_view(content, static_cast<std::size_t>(q - content));
        p = q + 2;
        return true;
      }
      if (c != '<' && c != '>' && c != '&') return false;
      verbatim = false;  // written escaped
      ++q;
    }
  }

  // The string's own closing quotation mark, after spaces.
  bool Finish() {
    SkipSpace();
    return p < end && *p == '"';
  }

  static bool Fail(const char* /*at*/, Reason /*reason*/) { return false; }
};

}  // namespace json::read

#endif  // JSON_READ_QUOTED_VIEW_H_
