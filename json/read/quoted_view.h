// File: quoted_view.h
//
// Private to the json library's reader and tree; do not include from
// elsewhere.
//
// A quoted text as it stands in its string, as the walk (json/read/walk.h)
// sees it, without decoding the string: \" is a quotation mark, whitespace
// is the space alone, and the string's own closing quotation mark ends the
// text. Only the common form is this view's: a reverse solidus other than
// that of \", a control character, a byte above 0x7F or any fault
// answers "not this view" (Fail records nothing), and the general reader
// then decodes the string and reads its text, with the exact error if any.
// (DEL, 0x7F, is printable here: RFC 8259 lets it stand unescaped.)

#ifndef JSON_READ_QUOTED_VIEW_H_
#define JSON_READ_QUOTED_VIEW_H_

#include <cstddef>
#include <string_view>

#include "json/internal/scan.h"
#include "json/json.h"
#include "json/read/walk.h"
#include "json/tree/member_text.h"

namespace json::read {

struct QuotedView {
  static constexpr char StringOpen = '\\';
  using Mark = const char*;

  const char* p;
  const char* end;

  bool SkipSpace() {
    if (p == end || *p != ' ') return false;  // as almost always
    do ++p;
    while (p < end && *p == ' ');
    return true;
  }

  // A string: \" then printable ASCII but the reverse solidus, then \".
  // Verbatim when it holds none of <, > and &, which the writer escapes.
  // Most strings are verbatim: their first stop is their end, and that
  // much is read where the walk reads the string.
  __attribute__((always_inline)) bool String(StringToken& out) {
    if (end - p < 2 || p[1] != '"') return false;  // p[0] is the reverse solidus
    const char* q = internal::Scan<internal::Stops::Writing>(p + internal::QuotedMarkSize, end);
    bool verbatim = true;
    if (end - q < 2 || q[0] != '\\' || q[1] != '"') {
      q = Written(q, end);
      if (q == nullptr) return false;
      verbatim = false;
    }
    const char* const content = p + internal::QuotedMarkSize;
    out.value = std::string_view(content, static_cast<std::size_t>(q - content));
    out.raw = std::string_view(p, static_cast<std::size_t>(q + internal::QuotedMarkSize - p));
    out.verbatim = verbatim;
    p = q + internal::QuotedMarkSize;
    return true;
  }

  // The string's own closing quotation mark, after spaces.
  bool Finish() {
    SkipSpace();
    return p < end && *p == '"';
  }

  static bool Fail(const char* /*at*/, Reason /*reason*/) { return false; }

  Mark mark() const { return p; }
  std::string_view Since(Mark m) const { return {m, static_cast<std::size_t>(p - m)}; }
  static void ReleaseSince(Mark /*m*/) {}

  // A string of a quoted text holds no text this view reads.
  template <typename Read>
  static bool QuotedString(Read&& /*read*/, std::string_view& /*content*/) {
    return false;
  }

  // The rest of String, from the stop `q` that is not its end: the end of a
  // string written escaped, or null for one that is not this view's. (Apart
  // and given no reference, so that the token and the view stay in
  // registers where String is read.)
  __attribute__((noinline)) static const char* Written(const char* q, const char* end) {
    for (;;) {
      if (q == end) return nullptr;
      const char c = *q;
      if (c == '\\') return q + 1 != end && q[1] == '"' ? q : nullptr;
      if (c != '<' && c != '>' && c != '&') return nullptr;
      q = internal::Scan<internal::Stops::Writing>(q + 1, end);
    }
  }

  // Moves to where `ahead`, a copy of this view, has read to; returns the
  // text in between.
  std::string_view Through(const QuotedView& ahead) {
    const Mark from = p;
    p = ahead.p;
    return Since(from);
  }
};

}  // namespace json::read

#endif  // JSON_READ_QUOTED_VIEW_H_
