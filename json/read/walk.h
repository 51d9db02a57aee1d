// File: walk.h
//
// Private to the json library's reader; do not include from elsewhere.
//
// The walk: RFC 8259's grammar (values, containers, separators, numbers,
// literals, depth), written once, over an input view and a sink. The view
// knows where the input is and how its strings and whitespace look (the raw
// text, json/read/raw_view.h, or a quoted text as it stands in its string,
// json/read/quoted_view.h); the sink does something with what is read (the
// tree builder, json/read/tree_sink.h; the keeper of canonical texts,
// json/read/keeper.h; the canonical check, json/read/check.h). Both are
// template arguments: no virtual call on the way.
//
// A view has
//   p, end              the position and the end of the input;
//   StringOpen          the byte that begins a string ('"' or '\\');
//   SkipSpace()         skips whitespace, returns whether there was any;
//   String(out)         reads the string at p into `out`;
//   Finish()            after the value of a whole text: what may follow it;
//   Fail(at, reason)    records a fault (or not) and returns false.
// A sink has
//   Before(in, c)       at the first byte `c` of each value: Take::Walk to
//                       have it read, Take::Done when the sink read it
//                       itself (p is then past it), Take::Stop to stop;
//   Open(in, object)    at { or [, before anything is read: a frame;
//   Key(in, key, open, close)   a key and the bounds of its string, p past
//                       the colon and the whitespace after it;
//   String(in, s, open), Number(in, text), Literal(in, c, at): a value;
//   Close(in)           after } or ]: the value of the frame;
//   TakesSpace, Space() whether it takes whitespace between tokens, and
//                       whitespace seen;
//   depth(), in_object()  the open frames, and whether the last is an
//                       object.
// Every sink call answers true to go on or false to stop; a sink that stops
// records its own reason, or calls the view's Fail.

#ifndef JSON_READ_WALK_H_
#define JSON_READ_WALK_H_

#include <cstddef>
#include <cstring>
#include <string_view>

#include "json/json.h"

namespace json::read {

enum class Take { Walk, Done, Stop };

namespace detail {

// Whitespace at in.p, told to the sink. A sink that takes none
// (Sink::TakesSpace false) is not asked: the byte after is then not the
// token the walk expects, and the walk stops there.
template <typename View, typename Sink>
inline bool Space(View& in, Sink& sink) {
  if constexpr (Sink::TakesSpace) {
    if (in.SkipSpace()) return sink.Space();
  }
  return true;
}

template <typename View, typename Sink>
inline bool WalkKey(View& in, Sink& sink) {
  if (in.p == in.end || *in.p != View::StringOpen) return in.Fail(in.p, Reason::ExpectedKey);
  const char* const open = in.p;
  std::string_view key;
  if (!in.String(key)) return false;
  const char* const close = in.p;
  if (!detail::Space(in, sink)) return false;
  if (in.p == in.end || *in.p != ':') return in.Fail(in.p, Reason::ExpectedColon);
  ++in.p;
  if (!detail::Space(in, sink)) return false;
  return sink.Key(in, key, open, close);
}

// RFC 8259 section 6: -? (0 | [1-9][0-9]*) (. [0-9]+)? ([eE] [+-]? [0-9]+)?
template <typename View, typename Sink>
inline bool WalkNumber(View& in, Sink& sink) {
  auto p = in.p;
  const auto end = in.end;
  const char* const start = p;
  auto digit = [&p, end] { return p < end && *p >= '0' && *p <= '9'; };
  if (*p == '-') ++p;
  if (!digit()) return in.Fail(p, Reason::NumberWithoutDigit);
  if (*p == '0') {
    ++p;
    if (digit()) return in.Fail(p, Reason::NumberLeadingZero);
  } else {
    while (digit()) ++p;
  }
  if (p < end && *p == '.') {
    ++p;
    if (!digit()) return in.Fail(p, Reason::NumberWithoutFraction);
    while (digit()) ++p;
  }
  if (p < end && (*p == 'e' || *p == 'E')) {
    ++p;
    if (p < end && (*p == '+' || *p == '-')) ++p;
    if (!digit()) return in.Fail(p, Reason::NumberWithoutExponent);
    while (digit()) ++p;
  }
  in.p = p;
  return sink.Number(in, std::string_view(start, static_cast<std::size_t>(p - start)));
}

template <typename View, typename Sink>
inline bool WalkLiteral(View& in, Sink& sink) {
  const char c = *in.p;
  const std::string_view word = c == 't' ? "true" : c == 'f' ? "false" : "null";
  if (static_cast<std::size_t>(in.end - in.p) < word.size() ||
      std::memcmp(in.p, word.data(), word.size()) != 0) {
    return in.Fail(in.p, Reason::InvalidLiteral);
  }
  const char* const at = in.p;
  in.p += word.size();
  return sink.Literal(in, c, at);
}

}  // namespace detail

// Walk
//
// Reads one value from in.p into `sink`: with `Whole`, a whole text (the
// whitespace around it and what may follow it, View::Finish); without, the
// value alone, leaving in.p just after it. Returns whether it was read.
template <bool Whole, typename View, typename Sink>
bool Walk(View& in, Sink& sink) {
  if constexpr (Whole) {
    if (!detail::Space(in, sink)) return false;
  }
  for (;;) {
    // A value begins at in.p.
    if (in.p == in.end) return in.Fail(in.p, Reason::ExpectedValue);
    const char c = *in.p;
    const Take take = sink.Before(in, c);
    if (take == Take::Stop) return false;
    if (take == Take::Walk) {
      switch (c) {
        case '{':
        case '[': {
          const bool object = c == '{';
          if (!sink.Open(in, object)) return false;
          ++in.p;
          if (!detail::Space(in, sink)) return false;
          if (in.p < in.end && *in.p == (object ? '}' : ']')) {
            ++in.p;
            if (!sink.Close(in)) return false;
            break;
          }
          if (object && !detail::WalkKey(in, sink)) return false;
          continue;
        }
        case View::StringOpen: {
          const char* const open = in.p;
          std::string_view s;
          if (!in.String(s) || !sink.String(in, s, open)) return false;
          break;
        }
        case 't':
        case 'f':
        case 'n':
          if (!detail::WalkLiteral(in, sink)) return false;
          break;
        default:
          if (c == '-' || (c >= '0' && c <= '9')) {
            if (!detail::WalkNumber(in, sink)) return false;
            break;
          }
          return in.Fail(in.p, Reason::ExpectedValue);
      }
    }

    // A value is complete: close every container that ends here.
    for (;;) {
      if (sink.depth() == 0) {
        if constexpr (Whole) {
          return in.Finish();
        } else {
          return true;
        }
      }
      if (!detail::Space(in, sink)) return false;
      const bool object = sink.in_object();
      if (in.p < in.end && *in.p == ',') {
        ++in.p;
        if (!detail::Space(in, sink)) return false;
        if (object && !detail::WalkKey(in, sink)) return false;
        break;
      }
      if (in.p < in.end && *in.p == (object ? '}' : ']')) {
        ++in.p;
        if (!sink.Close(in)) return false;
        continue;
      }
      return in.Fail(in.p, object ? Reason::ExpectedCommaOrBrace : Reason::ExpectedCommaOrBracket);
    }
  }
}

}  // namespace json::read

#endif  // JSON_READ_WALK_H_
