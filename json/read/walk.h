// File: walk.h
//
// Private to the json library's reader; do not include from elsewhere.
//
// The walk: RFC 8259's grammar (values, containers, separators, numbers,
// literals) and its state (the containers open, object or array, and the
// MaxDepth limit), written once, over an input view and a sink. The view
// knows where the input is and how its strings and whitespace look (the raw
// text, json/read/raw_view.h, or a quoted text as it stands in its string,
// json/read/quoted_view.h); the sink is told what is read and does
// something with it (the tree builder, json/read/tree_sink.h; the keeper of
// canonical texts, json/read/keeper.h; the canonical check,
// json/read/check.h). Both are template arguments: no virtual call on the
// way. The concepts below say what each must have; a sink derives from
// SinkBase and writes only the events it uses.

#ifndef JSON_READ_WALK_H_
#define JSON_READ_WALK_H_

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

#include "json/json.h"

namespace json::read {

// A string as a view reads it.
struct StringToken {
  // Its content: decoded by the raw view, as it stands by the quoted view.
  std::string_view value;
  // The string as it stands in the input, from its opening mark to just
  // after its closing one.
  std::string_view raw;
  // Whether the writer writes `value` as it stands in `raw` (false where the
  // view does not tell).
  bool verbatim;
};

// Where the walk is: the containers open around the token being read, the
// outermost at depth 1. The walk's own; sinks read it.
struct Nesting {
  std::size_t depth;
  bool array;  // the innermost open container is an array (none at depth 0)

  // Whether the innermost open container is an object.
  bool in_object() const { return depth > 0 && !array; }
};

// What a sink answers when a value begins: Walk to have the walk read it,
// Done when the sink had the view read it (the view is then past it).
enum class Take { Walk, Done };

// InputView
//
// An input as the walk reads it:
//   p, end              the position and the end of the input;
//   StringOpen          the byte that begins a string ('"' or '\\');
//   SkipSpace()         skips whitespace, returns whether there was any;
//   String(out)         reads the string at p into `out`, p then past it;
//   Finish()            after the value of a whole text: what may follow it;
//   Fail(at, reason)    records a fault (or not) and returns false;
//   Mark, mark(), Since(m)  a position, the present one, and the text from
//                       `m` to the present one;
//   ReleaseSince(m)     gives back the pages between `m` and p, when the
//                       view was made to (a no-op where it was not).
template <typename V>
concept InputView = requires(V& in, const V& c, StringToken& s, Reason r, typename V::Mark m) {
  { V::StringOpen } -> std::convertible_to<char>;
  { in.p < in.end } -> std::same_as<bool>;
  { *in.p } -> std::convertible_to<char>;
  { in.SkipSpace() } -> std::same_as<bool>;
  { in.String(s) } -> std::same_as<bool>;
  { in.Finish() } -> std::same_as<bool>;
  { in.Fail(in.p, r) } -> std::same_as<bool>;
  { c.mark() } -> std::same_as<typename V::Mark>;
  { c.Since(m) } -> std::same_as<std::string_view>;
  in.ReleaseSince(m);
};

// WalkSink
//
// What the walk tells, each with the view and where it is (`at`):
//   Before(in, kind, at)   a value of `kind` begins at in.p: Take;
//   Open(in, kind, at)     at its { or [, before the walk enters it;
//   Key(in, key, at)       a member's key, before its colon;
//   String(in, s, at), Number(in, text, at), Literal(in, value, at): a value;
//   Close(in, kind, at)    after its } or ], once the walk has left it;
//   Deepest                the deepest nesting it reads (MaxDepth, or a
//                          limit of its own, at which the walk stops);
//   Space(in, at)          whitespace, skipped only when TakesSpace: where a
//                          sink takes none, the byte after it is not the
//                          token the walk expects, and the walk stops;
//   Members(in, at)        (where the sink has it) just after a comma in an
//                          object: true when the sink has had the members
//                          from there read and moved in.p past the last of
//                          them (its value complete), false to walk them.
// Every event but Before answers true to go on, false to stop (a sink's own
// limit, or a fault it records itself or with the view's Fail). The walk
// itself refuses a container deeper than MaxDepth (Reason::TooDeep).
template <typename S, typename V>
concept WalkSink = InputView<V> && requires(S& sink, V& in, const Nesting& at, const StringToken& s,
                                            std::string_view text, Kind kind, const Value& v) {
  { S::TakesSpace } -> std::convertible_to<bool>;
  { S::Deepest } -> std::convertible_to<std::size_t>;
  { sink.Before(in, kind, at) } -> std::same_as<Take>;
  { sink.Open(in, kind, at) } -> std::same_as<bool>;
  { sink.Key(in, s, at) } -> std::same_as<bool>;
  { sink.String(in, s, at) } -> std::same_as<bool>;
  { sink.Number(in, text, at) } -> std::same_as<bool>;
  { sink.Literal(in, v, at) } -> std::same_as<bool>;
  { sink.Close(in, kind, at) } -> std::same_as<bool>;
  { sink.Space(in, at) } -> std::same_as<bool>;
};

// SinkBase
//
// Every event, doing nothing and going on; a sink derives from it and
// writes the events it uses with the same signature (its own hides the
// base's).
struct SinkBase {
  static constexpr bool TakesSpace = true;
  static constexpr std::size_t Deepest = MaxDepth;
  static Take Before(auto&&... /*in, kind, at*/) { return Take::Walk; }
  static bool Open(auto&&... /*in, kind, at*/) { return true; }
  static bool Key(auto&&... /*in, key, at*/) { return true; }
  static bool String(auto&&... /*in, s, at*/) { return true; }
  static bool Number(auto&&... /*in, text, at*/) { return true; }
  static bool Literal(auto&&... /*in, value, at*/) { return true; }
  static bool Close(auto&&... /*in, kind, at*/) { return true; }
  static bool Space(auto&&... /*in, at*/) { return true; }
};

// The longest token whose first byte alone does not settle it: "false".
// A fault is decided by the bytes up to this many after it.
inline constexpr std::size_t LongestLiteral = 5;

namespace detail {

template <typename V, typename S>
inline bool Space(V& in, S& sink, const Nesting& at) {
  if constexpr (S::TakesSpace) {
    if (in.SkipSpace()) return sink.Space(in, at);
  }
  return true;
}

template <typename V, typename S>
inline bool WalkKey(V& in, S& sink, const Nesting& at) {
  if (in.p == in.end || *in.p != V::StringOpen) return in.Fail(in.p, Reason::ExpectedKey);
  StringToken key;
  if (!in.String(key) || !sink.Key(in, key, at) || !detail::Space(in, sink, at)) return false;
  if (in.p == in.end || *in.p != ':') return in.Fail(in.p, Reason::ExpectedColon);
  ++in.p;
  return detail::Space(in, sink, at);
}

// RFC 8259 section 6: -? (0 | [1-9][0-9]*) (. [0-9]+)? ([eE] [+-]? [0-9]+)?
template <typename V, typename S>
inline bool WalkNumber(V& in, S& sink, const Nesting& at) {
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
  return sink.Number(in, std::string_view(start, static_cast<std::size_t>(p - start)), at);
}

template <typename V, typename S>
inline bool WalkLiteral(V& in, S& sink, const Nesting& at) {
  const char c = *in.p;
  const std::string_view word = c == 't' ? "true" : c == 'f' ? "false" : "null";
  static_assert(LongestLiteral == std::string_view("false").size());
  if (static_cast<std::size_t>(in.end - in.p) < word.size() ||
      std::memcmp(in.p, word.data(), word.size()) != 0) {
    return in.Fail(in.p, Reason::InvalidLiteral);
  }
  in.p += word.size();
  return sink.Literal(in, c == 'n' ? Value() : Value::Boolean(c == 't'), at);
}

}  // namespace detail

namespace detail {

// Which of the containers open, at depths 1 to Deepest, are arrays: a
// byte each on the stack where there are few levels, a bit each on the heap
// where there are many, so that a walk as deep as MaxDepth takes little
// stack (the walk of a quoted text runs inside the walk of the text that
// holds it). Throws std::bad_alloc when there is no memory for the bits.
template <std::size_t Deepest, bool Many = (Deepest > 64)>
class Kinds {
 public:
  void Set(std::size_t depth, bool array) { array_[depth] = array; }
  bool Array(std::size_t depth) const { return array_[depth]; }

 private:
  bool array_[Deepest + 1];
};

template <std::size_t Deepest>
class Kinds<Deepest, true> {
 public:
  void Set(std::size_t depth, bool array) {
    const std::uint64_t bit = std::uint64_t{1} << (depth & 63);
    words_[depth >> 6] = array ? words_[depth >> 6] | bit : words_[depth >> 6] & ~bit;
  }
  bool Array(std::size_t depth) const { return (words_[depth >> 6] >> (depth & 63) & 1) != 0; }

 private:
  std::unique_ptr<std::uint64_t[]> words_{new std::uint64_t[Deepest / 64 + 1]};
};

enum class Mode { Value, Whole, Members };

// A walk that reads no run of members.
struct NoMembers {
  template <typename V>
  bool operator()(const V& /*in*/) const {
    return true;
  }
};

// Whether a sink has the Members event.
template <typename S, typename V>
concept TakesMembers = requires(S& sink, V& in, const Nesting& at) {
  { sink.Members(in, at) } -> std::same_as<bool>;
};

// The walk itself, for Walk and WalkMembers below: from a value at in.p
// (Value, Whole), or from just after a comma between members of an object
// at depth `base` (Members), whose { and earlier members it has not seen.
template <Mode M, InputView V, WalkSink<V> S, typename Read>
bool WalkFrom(V& in, S& sink, std::size_t base_depth, Read& member_read) {
  constexpr std::size_t Deepest = S::Deepest < MaxDepth ? S::Deepest : MaxDepth;
  Kinds<Deepest> kinds;
  const std::size_t base = M == Mode::Members ? base_depth : 0;
  Nesting at{base, false};
  if constexpr (M == Mode::Members) {
    if (base == 0 || base >= Deepest) return false;
    for (std::size_t d = 1; d <= base; ++d) kinds.Set(d, false);
    if (!detail::Space(in, sink, at) || !detail::WalkKey(in, sink, at)) return false;
  }
  if constexpr (M == Mode::Whole) {
    if (!detail::Space(in, sink, at)) return false;
  }
  for (;;) {
    // A value begins at in.p.
    if (in.p == in.end) return in.Fail(in.p, Reason::ExpectedValue);
    const char c = *in.p;
    Kind kind;
    switch (c) {
      case '{': kind = Kind::Object; break;
      case '[': kind = Kind::Array; break;
      case V::StringOpen: kind = Kind::String; break;
      case 't':
      case 'f': kind = Kind::Boolean; break;
      case 'n': kind = Kind::Null; break;
      default:
        if (c != '-' && (c < '0' || c > '9')) return in.Fail(in.p, Reason::ExpectedValue);
        kind = Kind::Number;
    }
    if (sink.Before(in, kind, at) == Take::Walk) {
      switch (kind) {
        case Kind::Object:
        case Kind::Array: {
          if (at.depth == Deepest) return Deepest == MaxDepth ? in.Fail(in.p, Reason::TooDeep) : false;
          if (!sink.Open(in, kind, at)) return false;
          ++in.p;
          const bool outer_array = at.array;
          at.array = kind == Kind::Array;
          kinds.Set(++at.depth, at.array);
          if (!detail::Space(in, sink, at)) return false;
          if (in.p < in.end && *in.p == (kind == Kind::Object ? '}' : ']')) {
            ++in.p;
            --at.depth;
            at.array = outer_array;
            if (!sink.Close(in, kind, at)) return false;
            break;
          }
          if (kind == Kind::Object && !detail::WalkKey(in, sink, at)) return false;
          continue;
        }
        case Kind::String: {
          StringToken s;
          if (!in.String(s) || !sink.String(in, s, at)) return false;
          break;
        }
        case Kind::Boolean:
        case Kind::Null:
          if (!detail::WalkLiteral(in, sink, at)) return false;
          break;
        case Kind::Number:
          if (!detail::WalkNumber(in, sink, at)) return false;
          break;
      }
    }

    // A value is complete: close every container that ends here.
    for (;;) {
      if (at.depth == base) {
        if constexpr (M == Mode::Whole) {
          return in.Finish();
        } else if constexpr (M == Mode::Value) {
          return true;
        } else {
          // A member read whole: on to the next one, after a comma, when
          // the reader wants more; otherwise stopped before what follows.
          if (!member_read(in)) return true;
          if (!detail::Space(in, sink, at)) return false;
          if (in.p == in.end || *in.p != ',') return true;
          ++in.p;
          if (!detail::Space(in, sink, at) || !detail::WalkKey(in, sink, at)) return false;
          break;
        }
      }
      if (!detail::Space(in, sink, at)) return false;
      const bool object = !at.array;
      if (in.p < in.end && *in.p == ',') {
        ++in.p;
        if constexpr (TakesMembers<S, V>) {
          // The sink may have the members from here on read already: the
          // walk is then past the last of them, its value complete.
          if (object && sink.Members(in, at)) continue;
        }
        if (!detail::Space(in, sink, at)) return false;
        if (object && !detail::WalkKey(in, sink, at)) return false;
        break;
      }
      if (in.p < in.end && *in.p == (object ? '}' : ']')) {
        ++in.p;
        --at.depth;
        at.array = at.depth > 0 && kinds.Array(at.depth);
        if (!sink.Close(in, object ? Kind::Object : Kind::Array, at)) return false;
        continue;
      }
      return in.Fail(in.p, object ? Reason::ExpectedCommaOrBrace : Reason::ExpectedCommaOrBracket);
    }
  }
}

}  // namespace detail

// Walk
//
// Reads one value from in.p into `sink`: with `Whole`, a whole text (the
// whitespace around it and what may follow it, View::Finish); without, the
// value alone, leaving in.p just after it. Returns whether it was read.
template <bool Whole, InputView V, WalkSink<V> S>
bool Walk(V& in, S& sink) {
  constexpr detail::Mode M = Whole ? detail::Mode::Whole : detail::Mode::Value;
  detail::NoMembers none;
  return detail::WalkFrom<M>(in, sink, 0, none);
}

// WalkMembers
//
// Reads members of an object whose members are at `depth` (1 or more),
// from in.p just after a comma between two of them, as the walk of the
// whole text would read them there: whitespace, a key, a colon, a value,
// and on past each further comma. After each member read whole,
// `member_read(in)` (in.p just after its value) answers whether to go on.
// Returns true when stopped there or before a byte that is no comma (the
// object's brace, most often), in.p past the whitespace before it; false
// at a fault, in.p anywhere after the last member read whole.
template <InputView V, WalkSink<V> S, typename Read>
bool WalkMembers(V& in, S& sink, std::size_t depth, Read&& member_read) {
  return detail::WalkFrom<detail::Mode::Members>(in, sink, depth, member_read);
}

}  // namespace json::read

#endif  // JSON_READ_WALK_H_
