// File: split.h
//
// Private to the json library's reader; do not include from elsewhere.
//
// A quoted text read by two threads: while the read walks the text from its
// start, a split helper reads the members of its large objects from a
// guessed place on (read::ReadMemberRuns), the middle of the text. The read
// meets it through its gate (json/read/gate.h): at the first comma of such
// an object past the guessed place, it takes the helper's run that begins
// just after that comma, if there is one, and goes on from the run's end;
// otherwise, and once such an object ends past the place, the helper is
// stopped and what it read freed.

#ifndef JSON_THREADS_SPLIT_H_
#define JSON_THREADS_SPLIT_H_

#include <cstddef>
#include <optional>

#include "json/read/gate.h"
#include "json/read/keeper.h"
#include "utils/threads.h"

namespace json::threads {

class Split final : public read::Guess<read::TakenRun> {
 public:
  // For the text [begin, end) of a quoted text whose objects at
  // `canonical_depth` keep member texts (its end is not known: `end` is the
  // end of what holds it): starts a helper at the middle, on a thread taken
  // from `threads`, where the text is of plan.split_bytes and more.
  // Nothing starts otherwise, or where no thread can start.
  Split(const char* begin, const char* end, std::size_t canonical_depth, const utils::Threads& threads);
  ~Split() override { Drop(); }
  Split(const Split&) = delete;
  Split& operator=(const Split&) = delete;

  // The gate of the helper: none where no helper runs.
  read::Gate<read::TakenRun> gate() { return {helper_.started() ? this : nullptr, from_}; }

  // The helper's run that begins at `p`, once the helper is done; nothing
  // where none begins there, or the helper failed (no memory).
  std::optional<read::TakenRun> Take(const char* p) override;
  void Drop() override;

 private:
  const char* from_ = nullptr;
  read::MemberRunsPtr runs_;
  utils::Budget* budget_ = nullptr;
  utils::Beside helper_;
};

}  // namespace json::threads

#endif  // JSON_THREADS_SPLIT_H_
