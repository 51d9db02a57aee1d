// The read's threads on their own: the read-ahead of a quoted text and its
// search, and the split helper, met through their gates as the walk meets
// them. (The whole read with them, against the read with none, is in
// json/hostile_test.cc; the command's, in the derivation's read-path
// property.)

#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "json/json.h"
#include "json/read/keeper.h"
#include "json/read/quoted_view.h"
#include "json/testing/helpers.h"
#include "json/threads/read_ahead.h"
#include "json/threads/split.h"
#include "utils/testing/helpers.h"
#include "utils/threads.h"

namespace json::threads {
namespace {

using utils::testing::PlannedThreads;

constexpr std::string_view Keys[] = {"cChainGenesis"};

// Pages of the system's size with one more after them that cannot be read,
// so that a read past the last byte faults.
class GuardedPages {
 public:
  explicit GuardedPages(std::size_t pages)
      : page_(static_cast<std::size_t>(::sysconf(_SC_PAGESIZE))),
        size_(pages * page_),
        map_(::mmap(nullptr, size_ + page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)) {
    if (map_ != MAP_FAILED) ::mprotect(static_cast<char*>(map_) + size_, page_, PROT_NONE);
  }
  ~GuardedPages() {
    if (map_ != MAP_FAILED) ::munmap(map_, size_ + page_);
  }
  GuardedPages(const GuardedPages&) = delete;
  GuardedPages& operator=(const GuardedPages&) = delete;

  bool ok() const { return map_ != MAP_FAILED; }
  // `text` ending at the last readable byte; its first byte.
  char* End(std::string_view text) {
    char* const at = static_cast<char*>(map_) + size_ - text.size();
    std::memcpy(at, text.data(), text.size());
    return at;
  }
  char* end() const { return static_cast<char*>(map_) + size_; }

 private:
  std::size_t page_;
  std::size_t size_;
  void* map_;
};

// A text that ends in the key, or in the key and its colon, or spaces: no
// string member, and nothing read past the end (whole pages of it, with one
// that faults after them), by one thread and by searchers in chunks.
TEST(FindStringMember, ReadsNothingPastTheEnd) {
  GuardedPages pages(2);
  ASSERT_TRUE(pages.ok());
  for (const std::string_view tail : {"\"cChainGenesis\"", "\"cChainGenesis\" ", "\"cChainGenesis\":",
                                      "\"cChainGenesis\": \t", "\"cChainGenesis\":\"x\""}) {
    SCOPED_TRACE(tail);
    const std::string text = std::string(2 * ::sysconf(_SC_PAGESIZE) - tail.size(), ' ') + std::string(tail);
    const char* const b = pages.End(text);
    const char* const want = tail.back() == '"' && tail.find(':') != std::string_view::npos ? pages.end() - 3 : nullptr;
    EXPECT_EQ(FindStringMember(b, pages.end(), Keys), want);
    utils::ThreadPlan plan = utils::ThreadPlan::Small(2);
    plan.search_chunk = 100;
    PlannedThreads threads(plan);
    EXPECT_EQ(FindStringMember(b, pages.end(), Keys, threads.threads()), want);
  }
}

std::string Outer(std::string_view quoted_text) {
  return R"({"a": [1, 2], "cChainGenesis": )" + json::testing::Quoted(quoted_text) + R"(, "z": 3})";
}

// The read-ahead gives its document only where the walk comes to the very
// string it began at; anywhere else nothing, and its budget is given back.
TEST(ReadAhead, IsTakenOnlyAtItsPlace) {
  const std::string text = Outer(R"({"config":{"chainId":1},"alloc":{"0x1":{"b":"0x2"}}})");
  const char* const b = text.data();
  const char* const e = b + text.size();
  const char* const at = b + text.find(": \"{") + 2;
  for (const bool right : {true, false}) {
    SCOPED_TRACE(right ? "at its place" : "elsewhere");
    PlannedThreads threads(utils::ThreadPlan::Small(1));
    std::optional<read::QuotedRead> got;
    {
      ReadAhead ahead(b, e, Keys, 2, threads.threads());
      read::Gate<read::QuotedRead> gate = ahead.gate();
      ASSERT_EQ(gate.from(), at);
      got = gate.Take(right ? at : at + 1);
      EXPECT_EQ(gate.from(), nullptr);
    }
    ASSERT_EQ(got.has_value(), right);
    if (right) {
      ASSERT_NE(got->end, nullptr);
      EXPECT_EQ(*got->end, '"');
      EXPECT_EQ(WriteCompact(got->doc.root()), R"({"alloc":{"0x1":{"b":"0x2"}},"config":{"chainId":1}})");
    }
    EXPECT_EQ(threads.threads().budget->Take(1), 1u) << "the read-ahead's thread was not given back";
  }
}

// A string not in the form read as it stands is told so (no end), and the
// walk reads it itself; where no thread may start, nothing is read ahead.
TEST(ReadAhead, TellsAStringNotReadAsItStandsAndStartsNothingWithoutThreads) {
  const std::string text = R"({"cChainGenesis": "{\"a\":\"x\\ny\"}"})";
  const char* const b = text.data();
  const char* const e = b + text.size();
  {
    PlannedThreads threads(utils::ThreadPlan::Small(1));
    ReadAhead ahead(b, e, Keys, 2, threads.threads());
    read::Gate<read::QuotedRead> gate = ahead.gate();
    ASSERT_NE(gate.from(), nullptr);
    std::optional<read::QuotedRead> got = gate.Take(gate.from());
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->end, nullptr);
  }
  for (const utils::ThreadPlan& plan : {utils::ThreadPlan::None(), utils::ThreadPlan::Small(0)}) {
    PlannedThreads threads(plan);
    ReadAhead ahead(b, e, Keys, 2, threads.threads());
    EXPECT_EQ(ahead.gate().from(), nullptr);
  }
}

// The walk past the guess, or writing where it reads: the guess is dropped
// at once, and its thread given back.
TEST(ReadAhead, TheGateDropsItOnceTheWalkIsPast) {
  const std::string text = Outer(R"({"config":{}})");
  const char* const b = text.data();
  const char* const e = b + text.size();
  for (const char* const how : {"at", "writing"}) {
    SCOPED_TRACE(how);
    PlannedThreads threads(utils::ThreadPlan::Small(1));
    ReadAhead ahead(b, e, Keys, 2, threads.threads());
    read::Gate<read::QuotedRead> gate = ahead.gate();
    read::Watch& watch = gate;
    ASSERT_NE(gate.from(), nullptr);
    watch.At(gate.from());  // at the place itself: kept
    ASSERT_NE(gate.from(), nullptr);
    watch.At(gate.from() + 1);
    EXPECT_EQ(gate.from(), nullptr);
    EXPECT_EQ(threads.threads().budget->Take(1), 1u);
    EXPECT_FALSE(gate.Take(b + text.find(": \"{") + 2).has_value());
  }
}

// A read asked to stop stops at its first key and gives nothing.
TEST(ReadQuotedText, StopsWhenAskedTo) {
  const std::string quoted = json::testing::Quoted(R"({"alloc":{"0x1":{"b":"0x2"},"0x0":{}},"config":{}})");
  for (const bool stop : {false, true}) {
    SCOPED_TRACE(stop ? "asked to stop" : "not asked");
    const utils::Stop raised{stop};
    read::QuotedView in{quoted.data() + 1, quoted.data() + quoted.size()};
    Document doc;
    EXPECT_EQ(read::ReadQuotedText(in, 2, doc, utils::Threads{}.StoppedBy(raised)), !stop);
  }
}

// The split helper's runs begin just after a comma at or past the middle;
// the walk takes the one that begins where it is, nothing elsewhere, and
// the helper's thread is given back either way.
TEST(Split, GivesTheRunThatBeginsWhereTheWalkIs) {
  std::string object = "{\"o\":{";
  for (int i = 0; i < 100; ++i) {
    if (i > 0) object += ',';
    object.append("\\\"k").append(std::to_string(1000 + i)).append("\\\":").append(std::to_string(i));
  }
  object += "}}\"";
  const char* const b = object.data();
  const char* const e = b + object.size();
  const char* const middle = b + object.size() / 2;
  const char* const comma = static_cast<const char*>(std::memchr(middle, ',', static_cast<std::size_t>(e - middle)));
  ASSERT_NE(comma, nullptr);
  for (const bool right : {true, false}) {
    SCOPED_TRACE(right ? "just after its first comma" : "elsewhere");
    PlannedThreads threads(utils::ThreadPlan::Small(1));
    std::optional<read::TakenRun> run;
    {
      Split split(b, e, 2, threads.threads());
      read::Gate<read::TakenRun> gate = split.gate();
      ASSERT_EQ(gate.from(), middle);
      run = gate.Take(right ? comma + 1 : comma);
    }
    EXPECT_EQ(run.has_value(), right);
    EXPECT_EQ(threads.threads().budget->Take(1), 1u);
  }
}

}  // namespace
}  // namespace json::threads
