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
