// A quoted text read ahead of the walk (json/read/read_ahead.h).

#include "json/read/read_ahead.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "json/read/keeper.h"
#include "json/read/quoted_view.h"
#include "json/tree/workers.h"

namespace json::read {

namespace {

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

}  // namespace

namespace {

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
                             std::size_t chunk, unsigned threads) {
  const auto size = static_cast<std::size_t>(end - begin);
  if (threads == 0 || chunk == 0 || size < 2 * chunk) return FindIn(begin, end, end, keys);
  // Chunks taken in order by each thread; a chunk that begins past the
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
  std::vector<std::thread> workers;
  (void)internal::StartWorkers(workers, threads, search);
  search();
  for (std::thread& t : workers) t.join();
  const std::uintptr_t found = least.load();
  return found == UINTPTR_MAX ? nullptr
                              : reinterpret_cast<const char*>(found);  // NOLINT(performance-no-int-to-ptr)
}

void QuotedReadAhead::Start(const char* begin, const char* end, std::span<const std::string_view> keys,
                            std::size_t canonical_depth) {
  Wait();
  from_ = nullptr;
  read_.reset();
  fault_ = nullptr;
  if (static_cast<std::size_t>(end - begin) < internal::Threads().read_ahead_bytes ||
      internal::WorkersToStart() == 0) {
    return;
  }
  const char* const at =
      FindStringMember(begin, end, keys, internal::Threads().search_chunk, internal::WorkersToStart());
  if (at == nullptr) return;
  from_ = at;
  end_ = end;
  const auto run = [this, canonical_depth] { Run(canonical_depth); };
  if (internal::StartWorkers(thread_, 1, run) == 0) from_ = nullptr;
}

void QuotedReadAhead::Run(std::size_t canonical_depth) {
  try {
    QuotedView in{from_ + 1, end_};
    Read read{Document(), nullptr};
    if (ReadQuotedText(in, canonical_depth, read.doc)) {
      read.end = in.p;
      read_.emplace(std::move(read));
    }
  } catch (...) {  // no memory: thrown where the document is taken
    fault_ = std::current_exception();
  }
}

void QuotedReadAhead::Wait() {
  for (std::thread& t : thread_) t.join();
  thread_.clear();
}

std::optional<QuotedReadAhead::Read> QuotedReadAhead::Take() {
  Wait();
  from_ = nullptr;
  if (fault_ != nullptr) std::rethrow_exception(std::exchange(fault_, nullptr));
  return std::exchange(read_, std::nullopt);
}

}  // namespace json::read
