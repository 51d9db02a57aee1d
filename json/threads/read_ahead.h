// File: read_ahead.h
//
// Private to the json library's reader; do not include from elsewhere.
//
// A quoted text read ahead (Projection::quoted_texts): before the walk, the
// text is searched for the first member `"key": "` of such a key, and a
// thread reads the quoted text that begins there while the walk reads what
// comes before it. The walk takes that document when it reaches the same
// string as the member's value; anywhere else it reads as it would.

#ifndef JSON_READ_READ_AHEAD_H_
#define JSON_READ_READ_AHEAD_H_

#include <cstddef>
#include <exception>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <thread>
#include <vector>

#include "json/json.h"

namespace json::read {

class QuotedReadAhead {
 public:
  QuotedReadAhead() = default;
  QuotedReadAhead(const QuotedReadAhead&) = delete;
  QuotedReadAhead& operator=(const QuotedReadAhead&) = delete;
  // Waits for the read under way; what it read is dropped.
  ~QuotedReadAhead() { Wait(); }

  // Where the text in [begin, end) holds a member of one of `keys` whose
  // value is a string, starts reading that string's content as a quoted
  // text (ReadQuotedText) on a thread of its own. Nothing happens where the
  // text is shorter than the plan's read_ahead_bytes (json/tree/workers.h),
  // no such member is found, or no thread starts.
  void Start(const char* begin, const char* end, std::span<const std::string_view> keys,
             std::size_t canonical_depth);

  // The opening quotation mark of the string being read ahead; null when
  // none is. From there on, the text is the thread's to read until Wait:
  // nothing may change a byte of it or give its pages back before.
  const char* from() const { return from_; }

  // Waits for the read under way, if any.
  void Wait();

  // The read ahead of the string at from(), once it is done: the document
  // and the end of the quoted text (its closing \" and spaces read; the
  // string's own closing quotation mark is next). Nothing where it was not
  // read as a quoted text as it stands; a memory fault of the read is
  // thrown here. Once only.
  struct Read {
    Document doc;
    const char* end;
  };
  std::optional<Read> Take();

 private:
  void Run(std::size_t canonical_depth);

  const char* from_ = nullptr;
  const char* end_ = nullptr;
  std::optional<Read> read_;
  std::exception_ptr fault_;
  std::vector<std::thread> thread_;
};

// The opening quotation mark of the first string in [begin, end) that is
// the value of a member of one of `keys` (`"key"`, whitespace, a colon,
// whitespace, then `"`); null where there is none. A guess: it is found by
// its bytes alone, which may stand in a text that is no JSON, or at any
// depth.
//
// Texts of two `chunk`s and more are searched by up to `threads` threads
// at once (none: here), each through chunks of that size; the answer is
// the same.
const char* FindStringMember(const char* begin, const char* end, std::span<const std::string_view> keys,
                             std::size_t chunk = 0, unsigned threads = 0);

}  // namespace json::read

#endif  // JSON_READ_READ_AHEAD_H_
