// The read's threads: the read-ahead of a quoted text and its search, and
// the split helper, met through their gates as the walk meets them; then
// whole reads with every thread from the first byte against reads with
// none, wherever the guesses fall. (The command's, in the derivation's
// read-path property.) Labelled threads in ctest, which the race detector's
// build runs.

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "json/json.h"
#include "json/projection.h"
#include "json/read/keeper.h"
#include "json/read/quoted_view.h"
#include "json/read/raw_view.h"
#include "json/testing/helpers.h"
#include "json/threads/read_ahead.h"
#include "json/threads/split.h"
#include "utils/testing/helpers.h"
#include "utils/threads.h"

namespace json::threads {
namespace {

using json::testing::MallocCopy;
using json::testing::Repeat;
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
    const char* const want =
        tail.back() == '"' && tail.find(':') != std::string_view::npos ? pages.end() - 3 : nullptr;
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
  const char* const comma =
      static_cast<const char*>(std::memchr(middle, ',', static_cast<std::size_t>(e - middle)));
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

// ---------------------------------------------------------------------------
// Whole reads with threads against reads with none

// A quoted text read ahead on a thread of its own while the walk reads what
// comes before it (ThreadPlan::read_bytes): the same tree, text and
// verdict as read in turn, wherever the member's key stands first and
// whatever the walk writes or gives back on its way. Read in place with
// every stretch given back overwritten, so that a byte read after it was
// given back shows.
TEST(HostileJson, QuotedTextReadAheadGivesWhatTheReadInTurnGives) {
  const std::string quoted =
      json::testing::Quoted(R"({"alloc":{"0x2":{"b":"0x1"},"0x1":{"b":"0x2","c":[1,2]}},"z":"<&>"})");
  // A string's content with escapes, decoded in place: \\, \", \u00e9, \n.
  const std::string decoded = std::string(48, 'x') + R"(\\\"\u00e9\n)" + std::string(9000, 'y');
  struct Case {
    const char* name;
    std::string text;
  };
  const Case cases[] = {
      {"the member alone", "{\"n\": " + quoted + ", \"m\": 1}"},
      {"after strings decoded in place",
       "{\"a\": [\"" + decoded + "\", {\"b\": \"" + decoded + "\"}],\n \"n\":\t" + quoted + "}"},
      {"its key first in a member copied",
       "{\"a\": {\"n\": \"[1]\"}, \"b\": \"" + decoded + "\", \"n\": " + quoted + "}"},
      {"its key first in an array copied",
       "{\"a\": [{\"n\": \"{}\"}, {\"x\": \"y\"}], \"n\": " + quoted + "}"},
      {"its key first in a member kept",
       "{\"b\": {\"n\": \"{}\", \"s\": \"" + decoded + "\"}, \"n\": " + quoted + "}"},
      {"its key first in a member kept, decoded in place there",
       "{\"b\": {\"n\": \"{\\\"a\\\":[1,2,3],\\\"b\\\":\\\"x\\\"}\"}, \"n\": " + quoted + "}"},
      {"its key a value first", "{\"a\": \"n\", \"b\": [\"n\"], \"n\": " + quoted + "}"},
      {"its key first with no string", "{\"a\": {\"n\": 5}, \"n\" : " + quoted + "}"},
      {"twice", "{\"n\": " + quoted + ", \"n\": \"[2]\"}"},
      {"not in the form read as it stands", "{\"n\": \"{\\\"a\\\":\\\"x\\\\ny\\\"}\"}"},
      {"a fault before it", "{\"a\": [1,,2], \"n\": " + quoted + "}"},
      {"a fault in it", "{\"a\": 1, \"n\": \"{\\\"a\\\":01}\"}"},
      {"cut in it", "{\"a\": 1, \"n\": \"{\\\"a\\\":[1,"},
      {"its key first in a member left out", "{\"skip\": {\"n\": \"[3]\"}, \"n\": " + quoted + "}"},
  };
  constexpr std::string_view QuotedKeys[] = {"n"};
  constexpr std::string_view Kept[] = {"a", "b", "m", "n"};
  const read::ReleasePlan releases = read::Releases();
  read::Releases() = read::ReleasePlan{0, true};
  const std::size_t taken = ReadAheadsTaken();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (std::size_t depth : {0, 2}) {
      SCOPED_TRACE(depth);
      // Read in turn, then ahead.
      std::string written[2];
      std::optional<ReadError> refused[2];
      for (int ahead = 0; ahead < 2; ++ahead) {
        utils::testing::PlannedThreads threads(ahead == 1 ? utils::ThreadPlan::Small(2)
                                                          : utils::ThreadPlan::None());
        Projection projection;
        projection.top_level_keys = Kept;
        projection.quoted_texts = QuotedKeys;
        projection.canonical_depth = depth;
        projection.release_unused = true;
        projection.threads = threads.threads();
        auto buffer = MallocCopy(c.text);
        ReadResult r = ReadInPlace(std::span<char>(buffer.get(), c.text.size()), {}, projection);
        if (!r.ok()) {
          refused[ahead] = r.error();
          continue;
        }
        Value* n = r.value().root().Find("n");
        ASSERT_NE(n, nullptr);
        ReadResult held = TakeQuotedText(*n);
        written[ahead] = WriteCompact(r.value().root()) + " holds " +
                         (held.ok() ? WriteCompact(held.value().root()) : held.error().Message());
      }
      ASSERT_EQ(refused[0].has_value(), refused[1].has_value());
      if (refused[0]) {
        EXPECT_EQ(refused[1]->Message(), refused[0]->Message());
        EXPECT_EQ(refused[1]->offset, refused[0]->offset);
      } else {
        EXPECT_EQ(written[1], written[0]);
      }
    }
  }
  read::Releases() = releases;
  EXPECT_GT(ReadAheadsTaken(), taken) << "no quoted text read ahead was taken";
}

// The search for where a quoted text begins, by threads through chunks:
// the place the search of the whole text finds, for texts of pieces that
// make and break the pattern (keys, colons, whitespace, quotation marks)
// and chunks that cut it anywhere. 400 texts, a hundred to a test, so that
// they run side by side (each search by threads starts them anew).
class ChunkedSearches : public ::testing::TestWithParam<std::uint64_t> {};

TEST_P(ChunkedSearches, FindTheStringMemberWhereTheWholeSearchFindsIt) {
  const std::string_view pieces[] = {"\"n\"", "\"nn\"", " ", ":", "\"", "x", "\n", "\"n", "n\""};
  constexpr std::string_view Keys[] = {"nn", "n"};
  std::uint64_t state = GetParam();
  auto next = [&state] {
    state = state * 6364136223846793005u + 1442695040888963407u;
    return static_cast<std::size_t>(state >> 33);
  };
  std::size_t found = 0;
  for (int round = 0; round < 100; ++round) {
    std::string text;
    const std::size_t n = next() % 60;
    for (std::size_t i = 0; i < n; ++i) text += pieces[next() % std::size(pieces)];
    const char* const b = text.data();
    const char* const e = b + text.size();
    const char* const whole = FindStringMember(b, e, Keys);
    found += whole != nullptr;
    for (std::size_t chunk : {1, 2, 3, 5, 8, 13}) {
      for (unsigned searchers : {1u, 3u}) {
        utils::ThreadPlan plan = utils::ThreadPlan::Small(searchers);
        plan.search_chunk = chunk;
        utils::testing::PlannedThreads threads(plan);
        ASSERT_EQ(FindStringMember(b, e, Keys, threads.threads()), whole)
            << json::testing::Quoted(text) << " in chunks of " << chunk << " by " << searchers;
      }
    }
  }
  EXPECT_GT(found, 25u);
}

INSTANTIATE_TEST_SUITE_P(HostileJson, ChunkedSearches, ::testing::Values(7u, 8u, 9u, 10u));

// The members of a quoted text's large objects read by helpers from
// guessed places (ThreadPlan::split_bytes): the same tree and verdict as
// read by one thread, wherever the guesses fall: in a key, in a string, in
// a member deeper, at a comma. The text after the quoted one grows a few
// bytes at a time, and with it the stretch that is split, so that the
// guesses move over every part of the members. A test to a text, so that
// they run side by side.
struct SplitCase {
  const char* name;
  std::string quoted;  // the text of the quoted string
  bool unterminated = false;
};

std::vector<SplitCase> SplitCases() {
  auto members = [](std::size_t n, const auto& member, const char* between = ",") {
    std::string text;
    for (std::size_t i = 0; i < n; ++i) {
      if (i > 0) text += between;
      text += member(i);
    }
    return text;
  };
  auto key = [](std::size_t i) {
    std::string k = std::to_string(1000 + i);
    return "\"k" + k + "\"";
  };
  auto object = [](const std::string& inside) { return R"({"a":1,"o":{)" + inside + R"(},"z":"<&>"})"; };
  const std::string in_order = members(120, [&](std::size_t i) { return key(i) + ":" + std::to_string(i); });
  return {
      {"keys in order", object(in_order)},
      {"keys in order but for two",
       object(members(120, [&](std::size_t i) { return key(i == 60   ? 61
                                                           : i == 61 ? 60
                                                                     : i) +
                                                       ":0"; }))},
      {"keys falling", object(members(120, [&](std::size_t i) { return key(200 - i) + ":[1,2]"; }))},
      {"members kept as trees",
       object(members(100, [&](std::size_t i) { return key(i * 7 % 100) + R"(:{"b":1,"a":[1, "x"]})"; }))},
      {"commas deeper",
       object(members(90,
                      [&](std::size_t i) {
                        return key(i * 13 % 90) +
                               R"(:{"a":["x,y",[1,2],{"c":","}],"b":"a,b, c","d":{"e":[{},[]]}})";
                      }))},
      {"large objects deeper", object(members(90,
                                              [&](std::size_t i) {
                                                return key(i) + ":" +
                                                       (i % 30 == 7 ? "{" + in_order + ",\"k0\":1}" : "5");
                                              }))},
      {"keys repeated",
       object(members(150, [&](std::size_t i) { return key(i * 3 % 50) + ":" + std::to_string(i); }))},
      {"hex keys", object(members(100,
                                  [&](std::size_t i) {
                                    char k[48];
                                    std::snprintf(k, sizeof k, "\"0x%040zx\"", i * 7919 % 100);
                                    return std::string(k) + R"(:{"balance":"0x1"})";
                                  }))},
      {"space between members", object(members(
                                    100, [&](std::size_t i) { return key(i) + ": 1"; }, ", "))},
      {"a fault late",
       object(members(100, [&](std::size_t i) { return key(i) + (i == 90 ? ":01" : ":1"); }))},
      {"cut late", object(in_order).substr(0, 1000)},
      {"its string unterminated", object(in_order), true},
  };
}

class SplitReads : public ::testing::TestWithParam<std::size_t> {};

TEST_P(SplitReads, GiveWhatOneThreadGives) {
  const SplitCase c = SplitCases().at(GetParam());
  SCOPED_TRACE(c.name);
  constexpr std::string_view QuotedKeys[] = {"n"};
  // One thread; read ahead alone (one thread beside, which the read-ahead
  // takes); read ahead and split, with sorters.
  const utils::ThreadPlan plans[] = {utils::ThreadPlan::None(), utils::ThreadPlan::Small(1),
                                     utils::ThreadPlan::Small(3)};
  const std::size_t taken = read::MemberRunsTaken();
  const std::string quoted = json::testing::Quoted(c.quoted);
  for (std::size_t pad = 0; pad < 1300; pad += 13) {
    SCOPED_TRACE(pad);
    const std::string text = c.unterminated
                                 ? "{\"n\": " + quoted.substr(0, quoted.size() - 1) + std::string(pad, ' ')
                                 : "{\"n\": " + quoted + ", \"p\": \"" + std::string(pad, '.') + "\"}";
    std::string read[3];
    bool as_it_stands[3];
    for (int p = 0; p < 3; ++p) {
      utils::testing::PlannedThreads threads(plans[p]);
      Projection projection;
      projection.quoted_texts = QuotedKeys;
      projection.canonical_depth = 2;
      projection.threads = threads.threads();
      const std::size_t before = read::QuotedTextsRead();
      ReadResult r = Read(text, {}, projection);
      as_it_stands[p] = read::QuotedTextsRead() > before;
      if (!r.ok()) {
        read[p] = "refused at " + std::to_string(r.error().offset) + ": " + r.error().Message();
        continue;
      }
      ReadResult held = TakeQuotedText(*r.value().root().Find("n"));
      read[p] = held.ok() ? WriteCompact(held.value().root()) : "holds no text: " + held.error().Message();
    }
    // (A read refused as it stands is made again by the general reader:
    // the same bytes, but not from the helpers'.)
    ASSERT_EQ(read[1], read[0]) << "read ahead";
    ASSERT_EQ(as_it_stands[1], as_it_stands[0]) << "read ahead";
    ASSERT_EQ(read[2], read[0]) << "read ahead and split";
    ASSERT_EQ(as_it_stands[2], as_it_stands[0]) << "read ahead and split";
  }
  EXPECT_GT(read::MemberRunsTaken(), taken) << "no run read by a helper was taken";
}

INSTANTIATE_TEST_SUITE_P(HostileJson, SplitReads, ::testing::Range(std::size_t{0}, SplitCases().size()),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                           std::string name = SplitCases().at(info.param).name;
                           std::replace(name.begin(), name.end(), ' ', '_');
                           return name;
                         });

// The text {"n": QUOTED, "p": "..."} whose split helper, reading the quoted
// text of "n" (from its first byte to the end of the whole text), guesses
// the byte `delta` after the first `marker` in QUOTED: the helper's place is
// the middle of that stretch, which the padding after it moves.
std::string SplitAt(const std::string& quoted, std::string_view marker, int delta) {
  const std::string head = "{\"n\": ";
  const std::string tail_open = ", \"p\": \"";
  const std::size_t begin = head.size() + 1;  // after the string's opening mark
  const auto target = static_cast<std::ptrdiff_t>(head.size() + quoted.find(marker)) + delta;
  const std::ptrdiff_t size = 2 * target - static_cast<std::ptrdiff_t>(begin);
  const std::ptrdiff_t pad =
      size - static_cast<std::ptrdiff_t>(head.size() + quoted.size() + tail_open.size() + 2);
  EXPECT_GE(pad, 0);
  return head + quoted + tail_open +
         std::string(static_cast<std::size_t>(std::max<std::ptrdiff_t>(pad, 0)), '.') + "\"}";
}

// The verdict on `text` and the compact text of the tree "n" holds, read
// with the plan given.
std::string ReadWithPlan(const std::string& text, const utils::ThreadPlan& plan, std::size_t depth = 2) {
  constexpr std::string_view QuotedKeys[] = {"n"};
  utils::testing::PlannedThreads threads(plan);
  Projection projection;
  projection.quoted_texts = QuotedKeys;
  projection.canonical_depth = depth;
  projection.threads = threads.threads();
  ReadResult r = Read(text, {}, projection);
  if (!r.ok()) return "refused at " + std::to_string(r.error().offset) + ": " + r.error().Message();
  ReadResult held = TakeQuotedText(*r.value().root().Find("n"));
  return held.ok() ? WriteCompact(held.value().root()) : "holds no text: " + held.error().Message();
}

// Guesses of the split helper that the walk must not take, wherever they
// fall around the place each case sets them at: a comma inside a member
// one level deeper (whose objects keep their members as texts too), with
// a value after it as deep as the helper's read takes but one level too
// deep where it stands; and a key given again just after the helper's first
// comma, in an object whose keys are otherwise in order (so that it would
// be kept as its text). The read with every thread gives what the read with
// none gives.
TEST(HostileJson, SplitGuessesTheWalkMustNotTake) {
  const std::string deep = Repeat("[", MaxDepth - 2) + Repeat("]", MaxDepth - 2);
  std::string one_deeper = "{\"o\":{";
  std::string repeated = "{\"o\":{";
  for (int i = 0; i < 4000; ++i) {
    const std::string member = "\"k" + std::to_string(10000 + i) + "\":" + std::to_string(i);
    if (i > 0) one_deeper += ',';
    one_deeper += i == 3000 ? "\"k13000\":{\"a\":1,\"b\":" + deep + "}" : member;
    if (i > 0) repeated += ',';
    repeated += member;
    if (i == 2100) repeated += ",\"k12100\":\"again\"";
  }
  one_deeper += "}}";
  repeated += "}}";
  struct Case {
    const char* name;
    std::string quoted;
    std::string_view marker;  // the helper's guess lies at or just before it
  };
  const Case cases[] = {
      {"a comma one level deeper, and a value too deep after it", json::testing::Quoted(one_deeper),
       "\\\"a\\\":1"},
      {"a key given again across the helper's comma", json::testing::Quoted(repeated), ":2100,"},
  };
  const std::size_t taken = read::MemberRunsTaken();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (int delta = -2; delta <= 6; ++delta) {
      SCOPED_TRACE(delta);
      const std::string text = SplitAt(c.quoted, c.marker, delta);
      ASSERT_EQ(ReadWithPlan(text, utils::ThreadPlan::Small(3)),
                ReadWithPlan(text, utils::ThreadPlan::None()));
    }
  }
  EXPECT_GT(read::MemberRunsTaken(), taken) << "no run read by a helper was taken";
}

// A canonical depth deeper than the walk can go: the split helper reads
// nothing, and the read gives what the read with no thread gives.
TEST(HostileJson, SplitAtACanonicalDepthDeeperThanTheWalkGoes) {
  std::string object = "{\"o\":{";
  for (int i = 0; i < 3000; ++i)
    object += (i > 0 ? ",\"k" : "\"k") + std::to_string(i * 7 % 3000) + "\":[1,{\"a\":2}]";
  object += "}}";
  const std::string text = "{\"n\": " + json::testing::Quoted(object) + "}";
  for (const std::size_t depth : {MaxDepth - 1, MaxDepth, MaxDepth + 1, std::size_t{20000}}) {
    SCOPED_TRACE(depth);
    EXPECT_EQ(ReadWithPlan(text, utils::ThreadPlan::Small(3), depth),
              ReadWithPlan(text, utils::ThreadPlan::None(), depth));
  }
}

}  // namespace
}  // namespace json::threads
