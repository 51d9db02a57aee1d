// A quoted text read by two threads (json/threads/split.h).

#include "json/threads/split.h"

#include <utility>

namespace json::threads {

Split::Split(const char* begin, const char* end, std::size_t canonical_depth, const utils::Threads& threads) {
  const auto size = static_cast<std::size_t>(end - begin);
  // The budget is asked last, so a text turned away by the earlier tests takes no thread that
  // would have to be given back.
  if (canonical_depth == 0 || !threads.may_start() || size < threads.plan.split_bytes || size < 2 ||
      threads.budget->Take(1) == 0) {
    return;
  }
  budget_ = threads.budget;
  // A text of 1001 bytes is split at offset 500, wherever that falls, even inside a string.
  from_ = begin + size / 2;
  const auto read = [this, end, canonical_depth](const utils::Stop& stop) {
    // The helper writes runs_ through this, so the other methods touch runs_ only after Join or
    // Stop.
    runs_ = read::ReadMemberRuns(from_, end, end, canonical_depth, stop);
  };
  if (!helper_.Start(read)) {
    budget_->Give(1);
    budget_ = nullptr;
    from_ = nullptr;
  }
}

std::optional<read::TakenRun> Split::Take(const char* p) {
  if (!helper_.started()) return std::nullopt;
  try {
    helper_.Join();
  } catch (...) {  // no memory for its runs: the read reads them itself
    runs_.reset();
  }
  budget_->Give(1);
  read::MemberRunsPtr runs = std::move(runs_);
  read::MemberRun* const run = runs != nullptr ? read::RunAt(*runs, p) : nullptr;
  if (run == nullptr) return std::nullopt;
  // The run lies within what runs owns, so both are handed over together.
  return read::TakenRun{std::move(runs), run};
}

void Split::Drop() {
  if (!helper_.started()) return;
  helper_.Stop();
  budget_->Give(1);
  runs_.reset();
}

}  // namespace json::threads
