// File: keeper.h
//
// Private to the json library's reader; do not include from elsewhere.
//
// The keeper: a sink of the walk (json/read/walk.h) over a quoted text that
// builds its tree and keeps, from a given depth down, each container already
// in canonical compact form as its canonical text, and each object one level
// above with many members as the canonical texts of its members
// (json/tree/kept.h).

#ifndef JSON_READ_KEEPER_H_
#define JSON_READ_KEEPER_H_

#include <cstddef>
#include <memory>

#include "json/json.h"
#include "json/read/quoted_view.h"
#include "utils/threads.h"

namespace json::read {

// Reads the quoted text that `in` views (json/read/quoted_view.h) into
// `doc`, keeping canonical texts from `canonical_depth` down (0 keeps none),
// and leaves `in` at the string's closing quotation mark. Returns false when
// the string is not in the form this read takes, or the read was asked to
// stop (`threads`); `doc` is then to be thrown away. The bytes are only
// read.
//
// Where `threads` may start them, a text of ThreadPlan::split_bytes and
// more is read by a split helper beside this thread too
// (json/threads/split.h): it reads the members of its large objects from a
// guessed place on, and the read takes what it read where it comes to it,
// just as it would have read it itself; and large objects out of key order
// are sorted by sorters beside it. They are done before this returns.
bool ReadQuotedText(QuotedView& in, std::size_t canonical_depth, Document& doc,
                    const utils::Threads& threads = {});

// The document of a quoted text, and the end of that text (its closing \"
// and spaces read; the string's own closing quotation mark is next).
struct QuotedRead {
  Document doc;
  const char* end = nullptr;
};

// Runs of members read from a guessed place (json/threads/split.h): the
// members of an object at canonical_depth, read from just after a comma as
// the keeper of the whole text would read them there, and the memory of
// what they hold.
struct MemberRun;
struct MemberRuns;
struct MemberRunsFree {
  void operator()(MemberRuns* runs) const;
};
using MemberRunsPtr = std::unique_ptr<MemberRuns, MemberRunsFree>;

// Reads runs of members from the first comma at or after `from`, the last
// of them ending at or after `limit` (the text goes on to `end`). Where it
// began is a guess, which the members themselves may prove wrong (a comma
// deeper in a member, or in a string): a run stops at the end of the
// container it stands in, or at a byte that is not a member's, and the
// next begins at the next comma. Stops early once `stop` is raised. Throws
// std::bad_alloc when there is no memory.
MemberRunsPtr ReadMemberRuns(const char* from, const char* limit, const char* end,
                             std::size_t canonical_depth, const utils::Stop& stop);

// Of the runs read, the one that begins at `p`; null where none does.
MemberRun* RunAt(MemberRuns& runs, const char* p);

// A run the walk takes, with the memory it lives in.
struct TakenRun {
  MemberRunsPtr runs;
  MemberRun* run;
};

// Counts for tests, which are to show that a text was read as it stands,
// and split: how many quoted texts the reads have read so far, and how many
// runs of members read by helpers they took.
std::size_t QuotedTextsRead();
std::size_t MemberRunsTaken();

}  // namespace json::read

#endif  // JSON_READ_KEEPER_H_
