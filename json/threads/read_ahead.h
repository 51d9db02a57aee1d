// File: read_ahead.h
//
// Private to the json library's reader; do not include from elsewhere.
//
// A quoted text read ahead (Projection::quoted_texts): before the walk, the
// text is searched for the first member `"key": "` of such a key, and a
// thread reads the quoted text that begins there while the walk reads what
// comes before it. The walk meets it through its gate (json/read/gate.h):
// it takes the document where it comes to that very string as the value of
// such a member; anywhere else it reads as it would, and the read ahead is
// stopped and freed once the walk is past it.

#ifndef JSON_THREADS_READ_AHEAD_H_
#define JSON_THREADS_READ_AHEAD_H_

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "json/json.h"
#include "json/read/gate.h"
#include "json/read/keeper.h"
#include "utils/threads.h"

namespace json::threads {

class ReadAhead final : public read::Guess<read::QuotedRead> {
 public:
  // Where the text in [begin, end) holds a member of one of `keys` whose
  // value is a string, starts reading that string's content as a quoted
  // text (read::ReadQuotedText, keeping canonical texts from
  // `canonical_depth` down) on a thread taken from `threads`. Nothing
  // starts where no thread may, no such member is found, or no thread can
  // start.
  ReadAhead(const char* begin, const char* end, std::span<const std::string_view> keys,
            std::size_t canonical_depth, const utils::Threads& threads);
  ~ReadAhead() override { Drop(); }
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  // The gate of the read: none where nothing is read ahead.
  read::Gate<read::QuotedRead> gate() { return {reader_.started() ? this : nullptr, from_}; }

  // What was read from the string at `p`, its opening quotation mark,
  // when the read began there: the document, or, where the string is not
  // in the form read as it stands, no `end`. Nothing otherwise, a fault of
  // the read (no memory) included: the walk then reads the string itself.
  std::optional<read::QuotedRead> Take(const char* p) override;
  void Drop() override;

 private:
  const char* from_ = nullptr;
  std::optional<read::QuotedRead> read_;
  utils::Budget* budget_ = nullptr;
  utils::Beside reader_;
};

// The opening quotation mark of the first string in [begin, end) that is
// the value of a member of one of `keys` (`"key"`, whitespace, a colon,
// whitespace, then `"`); null where there is none. A guess: it is found by
// its bytes alone, which may stand in a text that is no JSON, or at any
// depth.
//
// A text of two plan.search_chunk and more is searched by searchers beside
// the caller where `threads` may start them, each through chunks of that
// size; the answer is the same.
const char* FindStringMember(const char* begin, const char* end, std::span<const std::string_view> keys,
                             const utils::Threads& threads = {});

// A count for tests, which are to show that a quoted text was read ahead:
// how many documents read ahead the walk has taken so far.
std::size_t ReadAheadsTaken();

}  // namespace json::threads

#endif  // JSON_THREADS_READ_AHEAD_H_
