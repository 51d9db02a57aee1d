// A quoted text read ahead of the walk (json/read/read_ahead.h).

#include "json/read/read_ahead.h"

#include <cstring>
#include <new>
#include <utility>

#include "json/read/keeper.h"
#include "json/read/quoted_view.h"
#include "json/tree/workers.h"

namespace json::read {

namespace {

// Finds the first string that looks like the value of a given key and parses it as a quoted text
// on another thread. Start clears the previous result and launches Run, which leaves a document or
// an exception behind; Take joins the thread and hands over either one. The members carry no lock:
// joining is what makes them readable.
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

const char* FindStringMember(const char* begin, const char* end, std::span<const std::string_view> keys) {
  const char* first = nullptr;
  std::string needle;
  for (const std::string_view key : keys) {
    needle.assign(1, '"').append(key).push_back('"');
    const char* from = begin;
    const char* const last = first != nullptr ? first : end;  // an earlier one is found already
    // A hit may be a value rather than a key: in {"a":"k","k":"x"} the first "k" precedes a comma,
    // so the search resumes one byte on. Nesting is not tracked, so the place found is only a
    // guess.
    while (from < last) {
      const void* hit = ::memmem(from, static_cast<std::size_t>(last - from), needle.data(), needle.size());
      if (hit == nullptr) break;
      const char* const at = static_cast<const char*>(hit);
      if (const char* value = ValueAfterKey(at + needle.size(), end)) {
        if (first == nullptr || value < first) first = value;
        break;
      }
      from = at + 1;
    }
  }
  return first;
}

void QuotedReadAhead::Start(const char* begin, const char* end, std::span<const std::string_view> keys,
                            std::size_t canonical_depth) {
  // Run reads from_ and writes read_ and fault_, so an earlier worker must be joined before these
  // are reset.
  Wait();
  from_ = nullptr;
  read_.reset();
  fault_ = nullptr;
  if (static_cast<std::size_t>(end - begin) < internal::Threads().read_ahead_bytes ||
      internal::WorkersToStart() == 0) {
    return;
  }
  const char* const at = FindStringMember(begin, end, keys);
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
      // This is the closing quotation mark: for "{}" opening at offset 10, reading starts at 11
      // and ends at 13.
      read.end = in.p;
      read_.emplace(std::move(read));
    }
  } catch (...) {  // no memory: thrown where the document is taken
    // An exception leaving the thread's function would terminate the process.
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
  // Exchanging clears the fault, so it is thrown only once.
  if (fault_ != nullptr) std::rethrow_exception(std::exchange(fault_, nullptr));
  return std::exchange(read_, std::nullopt);
}

}  // namespace json::read
