// File: raw_view.h
//
// Private to the json library's reader; do not include from elsewhere.
//
// The raw text as the walk (json/read/walk.h) sees it: '"' ends a string,
// escapes are decoded in place, whitespace is space, tab, CR and LF, and
// lines are counted so that a fault has its line and column.

#ifndef JSON_READ_RAW_VIEW_H_
#define JSON_READ_RAW_VIEW_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "json/internal/scan.h"
#include "json/json.h"
#include "json/read/gate.h"
#include "json/read/quoted_view.h"
#include "json/read/walk.h"

namespace json::read {

// Gives the whole pages in [from, to) back to the system, when they are
// `least` bytes or more. What they hold afterwards differs between systems,
// so nothing may read them again. Returns the end of what was given back,
// or `from` when nothing was.
char* ReleasePages(char* from, char* to, std::size_t least);

// ReleasePlan
//
// When pages are worth giving back. Tests and fuzzers make every stretch
// worth it and have its bytes overwritten with zeros in place of giving
// pages back, so that anything that reads them again shows, on texts of any
// size; and may be told of each stretch given back.
struct ReleasePlan {
  std::size_t least = std::size_t{1} << 20;  // whole pages of fewer bytes are kept
  bool overwrite = false;
  void (*given_back)(const char* from, const char* to) = nullptr;  // from any thread
};

// The plan in use. Not to be changed while anything is read.
ReleasePlan& Releases();

class RawView {
 public:
  static constexpr char StringOpen = '"';
  using Mark = const char*;

  // `arena` holds the strings that do not fit where they were read; with
  // `release_unused`, pages that decoding leaves unused are given back.
  RawView(char* data, std::size_t size, Arena& arena, bool release_unused)
      : p(data),
        end(data + size),
        begin_(data),
        line_start_(data),
        arena_(arena),
        release_unused_(release_unused) {}
  RawView(const RawView&) = delete;
  RawView& operator=(const RawView&) = delete;

  char* p;
  char* const end;

  bool SkipSpace() {
    const char* const from = p;
    while (p < end) {
      const unsigned char c = static_cast<unsigned char>(*p);
      if (c > ' ') break;  // most often: the next token
      if (c == ' ' || c == '\t' || c == '\r') {
        ++p;
      } else if (c == '\n') {
        ++line_;
        line_start_ = ++p;
        // The indentation of the line, eight bytes at a time: in a word
        // whose bytes are in memory order from the lowest, the lowest byte
        // that is not a space is the first.
        while (end - p >= 8) {
          const std::uint64_t x = internal::swar::Load8(p) ^ 0x2020202020202020ULL;
          if (x == 0) {
            p += 8;
            continue;
          }
          if constexpr (internal::swar::LittleEndian) p += __builtin_ctzll(x) >> 3;
          break;
        }
      } else {
        break;
      }
    }
    return p != from;
  }

  // The string at p (its opening quotation mark), decoded; p is then past
  // it. Verbatim when it holds no byte that stops a scan of writing
  // (internal/stops.h): no escape, no byte above 0x7F, none of <, > and &.
  // (Inlined into the walk: most strings take only the fast path.)
  __attribute__((always_inline)) bool String(StringToken& out) {
    char* const start = p + 1;  // after the opening quote
    // Fast path: a run with no byte that the writer escapes, up to the
    // closing quote.
    char* const stop = const_cast<char*>(internal::Scan<internal::Stops::Writing>(start, end));
    if (stop != end && *stop == '"') {
      out.value = std::string_view(start, static_cast<std::size_t>(stop - start));
      out.raw = std::string_view(p, static_cast<std::size_t>(stop + 1 - p));
      out.verbatim = true;
      p = stop + 1;
      return true;
    }
    return StringRest(start, stop, out);
  }

  bool Finish() {
    SkipSpace();
    if (p != end) return Fail(p, Reason::TextAfterValue);
    return true;
  }

  bool Fail(const char* at, Reason reason) {
    error_.code = ReadError::Code::Invalid;
    error_.reason = reason;
    error_.at_end = at >= end;
    error_.offset = static_cast<std::uint64_t>(at - begin_);
    error_.line = line_;
    error_.column = static_cast<std::uint64_t>(at - line_start_) + 1;
    return false;
  }

  const ReadError& error() const { return error_; }

  Mark mark() const { return p; }
  std::string_view Since(Mark m) const { return {m, static_cast<std::size_t>(p - m)}; }
  // Gives back the pages of what was read since `m`, nothing of which is
  // read again, when the view was made to.
  void ReleaseSince(Mark m) {
    if (!release_unused_) return;
    Writing(p);
    ReleasePages(const_cast<char*>(m), p, Releases().least);
  }

  // The text from guess.from() on is a guess's to read (json/read/gate.h):
  // a byte there is given back or decoded over only once the guess is
  // dropped. (A string that begins before that point ends before it: the
  // point follows a key and a colon, and a string ends at its first
  // quotation mark not escaped. So decoding drops the guess only for the
  // string that begins there, or later.)
  void Guard(Watch& guess) { guess_ = &guess; }

  // Reads the string at p as a quoted text as it stands there:
  // `read(view)` reads it whole (through the view's Finish) from the
  // QuotedView handed to it. When it does, p moves past the string, whose
  // content as it stands is then `content`; otherwise p stays.
  template <typename Read>
  bool QuotedString(Read&& read, std::string_view& content) {
    QuotedView q{p + 1, end};
    if (!read(q)) return false;
    content = std::string_view(p + 1, static_cast<std::size_t>(q.p - (p + 1)));
    p += content.size() + 2;
    return true;
  }

 private:
  // The first byte at or after q that ends a plain run of a string
  // (internal/stops.h), or end.
  char* SkipPlain(char* q) const {
    return const_cast<char*>(internal::Scan<internal::Stops::Reading>(q, end));
  }
  // String from `stop`, the first byte of the string at p that the writer
  // escapes, or end.
  bool StringRest(char* start, char* stop, StringToken& out);
  bool StringSlow(char* start, std::string_view& out);
  bool Escape(char*& w);

  char* const begin_;
  std::uint64_t line_ = 1;
  const char* line_start_;
  Arena& arena_;
  // Before bytes up to `to` are given back or written.
  void Writing(const char* to) {
    if (guess_ != nullptr) guess_->At(to);
  }

  const bool release_unused_;
  Watch* guess_ = nullptr;  // a guess reads from its place on (Guard)
  std::string spill_;
  ReadError error_;
};

}  // namespace json::read

#endif  // JSON_READ_RAW_VIEW_H_
