// File: stops.h
//
// Internal to the json library; do not include from elsewhere.
//
// The bytes that end a plain run inside a JSON string: written once, here.
// The scanners of scan.h and the writer's escape table are built from this
// description, so a change to either set is one edit.

#ifndef JSON_INTERNAL_STOPS_H_
#define JSON_INTERNAL_STOPS_H_

#include <array>
#include <cstddef>

namespace json::internal {

// Stops
//
// Which set a scan stops at.
enum class Stops {
  // Reading: what a string cannot hold raw or what needs a closer look, a
  // quotation mark and a reverse solidus (RFC 8259 section 7), control
  // characters (refused raw), and every byte from 0x80 (checked as UTF-8).
  Reading,
  // Writing: the same, and the characters written as \u escapes so that a
  // text can stand inside HTML and JavaScript: <, > and &.
  Writing,
};

// StopSet
//
// A set of stop bytes: every byte below `below`, every byte from `from` up,
// and the bytes of `bytes` between them.
struct StopSet {
  unsigned char below;
  unsigned char from;
  std::array<unsigned char, 5> bytes;
  std::size_t count;

  constexpr bool Contains(unsigned char b) const {
    if (b < below || b >= from) return true;
    for (std::size_t i = 0; i < count; ++i) {
      if (bytes[i] == b) return true;
    }
    return false;
  }
};

inline constexpr StopSet ReadingStops{0x20, 0x80, {'"', '\\'}, 2};
inline constexpr StopSet WritingStops{0x20, 0x80, {'"', '\\', '<', '>', '&'}, 5};

constexpr const StopSet& StopsOf(Stops s) { return s == Stops::Reading ? ReadingStops : WritingStops; }

// StopCompare
//
// One comparison of a vector scan: the bytes b for which (b | set) equals
// `equals`. Two stop bytes that differ in one bit alone are one comparison
// with that bit set ('"' and '&', '<' and '>'); a byte that pairs with
// none is compared as it is (set 0).
struct StopCompare {
  unsigned char set;
  unsigned char equals;
};
struct StopCompares {
  std::array<StopCompare, 5> compares;
  std::size_t count;
};

constexpr StopCompares CompareStops(const StopSet& s) {
  StopCompares out{};
  bool paired[5] = {};
  for (std::size_t i = 0; i < s.count; ++i) {
    if (paired[i]) continue;
    StopCompare c{0, s.bytes[i]};
    for (std::size_t j = i + 1; j < s.count; ++j) {
      const unsigned d = static_cast<unsigned>(s.bytes[i] ^ s.bytes[j]);
      if (!paired[j] && (d & (d - 1)) == 0) {
        paired[j] = true;
        c = {static_cast<unsigned char>(d), static_cast<unsigned char>(s.bytes[i] | d)};
        break;
      }
    }
    out.compares[out.count++] = c;
  }
  return out;
}

template <Stops S>
inline constexpr StopCompares ComparesOf = CompareStops(StopsOf(S));

// A table of 256 entries: whether each byte stops a scan of `s`.
template <Stops S>
inline constexpr std::array<bool, 256> StopTable = [] {
  std::array<bool, 256> t{};
  for (int b = 0; b < 256; ++b) t[b] = StopsOf(S).Contains(static_cast<unsigned char>(b));
  return t;
}();

// The vector scanners take "below 0x20 or from 0x80" as one signed
// comparison.
static_assert(ReadingStops.from == 0x80 && WritingStops.from == 0x80);
static_assert(ReadingStops.below <= 0x80 && WritingStops.below <= 0x80);
// The comparisons take the bytes of each set, and no others.
template <Stops S>
constexpr bool ComparesTakeTheBytes() {
  for (int b = 0; b < 256; ++b) {
    bool compared = false;
    for (std::size_t i = 0; i < ComparesOf<S>.count; ++i) {
      const StopCompare c = ComparesOf<S>.compares[i];
      compared = compared || (b | c.set) == c.equals;
    }
    const StopSet& set = StopsOf(S);
    if (b >= set.below && b < set.from && compared != set.Contains(static_cast<unsigned char>(b)))
      return false;
  }
  return true;
}
static_assert(ComparesTakeTheBytes<Stops::Reading>() && ComparesTakeTheBytes<Stops::Writing>());
// Writing's five bytes are three comparisons.
static_assert(ComparesOf<Stops::Writing>.count == 3);
// Every stop of reading is one of writing: a text the reader found plain
// between two stops may still hold bytes the writer escapes, never the
// other way round.
static_assert([] {
  for (int b = 0; b < 256; ++b) {
    if (StopTable<Stops::Reading>[b] && !StopTable<Stops::Writing>[b]) return false;
  }
  return true;
}());

}  // namespace json::internal

#endif  // JSON_INTERNAL_STOPS_H_
