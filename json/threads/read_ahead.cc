// A quoted text read ahead of the walk (json/threads/read_ahead.h).

#include "json/threads/read_ahead.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

#include "json/read/keeper.h"
#include "json/read/quoted_view.h"

namespace json::threads {

namespace {

std::atomic<std::size_t> reads_taken{0};

bool JsonSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The string after the key that ends just before `p`: p past whitespace,
// a colon and whitespace, at '"'; null otherwise.
const char* ValueAfterKey(const char* p, const char* end) {
  while (p < end && JsonSpace(*p)) ++p;
  if (p == end || *p != ':') return nullptr;
  ++p;
  while (p < end && JsonSpace(*p)) ++p;
  return p < end && *p == '"' ? p : nullptr;
}

// The least value of a member of `keys` whose key begins in [from, to).
const char* FindIn(const char* from, const char* to, const char* end,
                   std::span<const std::string_view> keys) {
  const char* first = nullptr;
  std::string needle;
  for (const std::string_view key : keys) {
    needle.assign(1, '"').append(key).push_back('"');
    const char* p = from;
    while (p < to) {
      // Keys that begin before `to`: the needle may reach past it.
      const std::size_t room =
          std::min(static_cast<std::size_t>(end - p), static_cast<std::size_t>(to - p) + needle.size() - 1);
      const void* hit = ::memmem(p, room, needle.data(), needle.size());
      if (hit == nullptr) break;
      const char* const at = static_cast<const char*>(hit);
      if (const char* value = ValueAfterKey(at + needle.size(), end)) {
        if (first == nullptr || value < first) first = value;
        break;
      }
      p = at + 1;
    }
  }
  return first;
}

}  // namespace

const char* FindStringMember(const char* begin, const char* end, std::span<const std::string_view> keys,
                             const utils::Threads& threads) {
  const auto size = static_cast<std::size_t>(end - begin);
  const std::size_t chunk = threads.plan.search_chunk;
  if (!threads.may_start() || chunk == 0 || size / 2 < chunk) return FindIn(begin, end, end, keys);
  // Chunks taken in order by each searcher; a chunk that begins past the
  // least value found is not searched, since a value follows its key.
  const std::size_t chunks = (size + chunk - 1) / chunk;
  std::atomic<std::size_t> next{0};
  std::atomic<std::uintptr_t> least{UINTPTR_MAX};
  auto search = [&] {
    for (;;) {
      const std::size_t c = next.fetch_add(1);
      if (c >= chunks) return;
      const char* const from = begin + c * chunk;
      if (reinterpret_cast<std::uintptr_t>(from) >= least.load()) return;
      const char* const to = c + 1 == chunks ? end : from + chunk;
      if (const char* v = FindIn(from, to, end, keys)) {
        const auto at = reinterpret_cast<std::uintptr_t>(v);
        std::uintptr_t seen = least.load();
        while (at < seen && !least.compare_exchange_weak(seen, at)) {
        }
      }
    }
  };
  utils::OnThreads(*threads.budget, threads.plan.threads, search);
  const std::uintptr_t found = least.load();
  return found == UINTPTR_MAX ? nullptr
                              : reinterpret_cast<const char*>(found);  // NOLINT(performance-no-int-to-ptr)
}

ReadAhead::ReadAhead(const char* begin, const char* end, std::span<const std::string_view> keys,
                     std::size_t canonical_depth, const utils::Threads& threads) {
  if (!threads.may_start()) return;
  const char* const at = FindStringMember(begin, end, keys, threads);
  if (at == nullptr || threads.budget->Take(1) == 0) return;
  budget_ = threads.budget;
  from_ = at;
  // What it starts beside itself (the split helper, sorters) stops with it.
  const auto read = [this, end, canonical_depth, threads](const utils::Stop& stop) {
    read::QuotedView in{from_ + 1, end};
    read::QuotedRead r;
    if (read::ReadQuotedText(in, canonical_depth, r.doc, threads.StoppedBy(stop))) {
      r.end = in.p;
      read_.emplace(std::move(r));
    } else if (!stop.load(std::memory_order_relaxed)) {
      read_.emplace();  // read to its end, and not in the form read as it stands
    }
  };
  if (!reader_.Start(read)) {
    budget_->Give(1);
    budget_ = nullptr;
    from_ = nullptr;
  }
}

std::optional<read::QuotedRead> ReadAhead::Take(const char* p) {
  if (!reader_.started()) return std::nullopt;
  // While this thread waits, its processor is free for the read's own
  // (its sorters): lent to the budget until the read is done.
  budget_->Give(1);
  try {
    reader_.Join();
  } catch (...) {  // no memory for the read: the walk reads the string itself
    read_.reset();
  }
  // Everything the read started has ended: the reader's thread and the one
  // lent are both there to take back.
  std::optional<read::QuotedRead> r = std::exchange(read_, std::nullopt);
  if (p != from_) r.reset();
  if (r && r->end != nullptr) reads_taken.fetch_add(1, std::memory_order_relaxed);
  return r;
}

std::size_t ReadAheadsTaken() { return reads_taken.load(std::memory_order_relaxed); }

void ReadAhead::Drop() {
  if (!reader_.started()) return;
  reader_.Stop();
  budget_->Give(1);
  read_.reset();
}

}  // namespace json::threads
