#include "json/tree/gather.h"

#include <atomic>
#include <new>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "json/json.h"
#include "json/tree/workers.h"

namespace json::internal {
namespace {

// The plan of a test: blocks of 4 members, three workers.
class GatherPlan {
 public:
  GatherPlan() : saved_(Threads()) { Threads() = ThreadPlan{2, 4, 3, 0}; }
  ~GatherPlan() { Threads() = saved_; }
  GatherPlan(const GatherPlan&) = delete;
  GatherPlan& operator=(const GatherPlan&) = delete;

 private:
  const ThreadPlan saved_;
};

// Members [first, last) as "<i>" each but the first after a comma.
void Members(std::size_t first, std::size_t last, Output& o) {
  for (std::size_t i = first; i < last; ++i) {
    if (i > 0) o.Put(',');
    o.Append(std::to_string(i));
  }
}

std::string InTurn(std::size_t n) {
  StringOutput out;
  Members(0, n, out);
  return out.Take();
}

// Blocks that a worker could not write (it ran out of memory for them) are
// written by the caller in their places; the bytes are those written in
// turn, whichever blocks fail and however many members there are.
TEST(JsonGather, BlocksAWorkerCannotWriteAreWrittenByTheCaller) {
  const GatherPlan plan;
  const std::thread::id caller = std::this_thread::get_id();
  struct Case {
    const char* name;
    std::size_t n;
    bool (*fails)(std::size_t first);
  };
  const Case cases[] = {
      {"none fails", 101, [](std::size_t) { return false; }},
      {"every third block fails", 101, [](std::size_t first) { return first / 4 % 3 == 1; }},
      {"the first and the last fail", 40, [](std::size_t first) { return first == 0 || first == 36; }},
      {"every block fails", 33, [](std::size_t) { return true; }},
      {"one member", 1, [](std::size_t) { return true; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::atomic<int> by_workers{0};
    std::atomic<int> by_caller{0};
    auto write_block = [&](std::size_t first, std::size_t last, Output& o) {
      if (std::this_thread::get_id() != caller) {
        if (c.fails(first)) throw std::bad_alloc();
        ++by_workers;
      } else {
        ++by_caller;
      }
      o.Append("<");  // the caller's writes stand out from the workers'
      Members(first, last, o);
      o.Append(">");
    };
    StringOutput out;
    ASSERT_TRUE(Gather(c.n, out, write_block));
    std::string expected;
    for (std::size_t first = 0; first < c.n; first += 4) {
      StringOutput block;
      Members(first, std::min(c.n, first + 4), block);
      expected.append("<").append(block.Take()).append(">");
    }
    EXPECT_EQ(out.Take(), expected);
    std::size_t failing = 0;
    for (std::size_t first = 0; first < c.n; first += 4) failing += c.fails(first);
    EXPECT_EQ(static_cast<std::size_t>(by_caller.load()), failing);
    EXPECT_EQ(static_cast<std::size_t>(by_workers.load()), (c.n + 3) / 4 - failing);
  }
  EXPECT_EQ(InTurn(3), "0,1,2");
}

// A large object inside a block is written by the worker alone: no
// workers of workers, however deep the nesting.
TEST(JsonGather, WorkersGatherNothingThemselves) {
  const GatherPlan plan;
  const std::thread::id caller = std::this_thread::get_id();
  std::atomic<int> nested_gathered{0};
  std::atomic<int> nested_in_turn{0};
  auto write_block = [&](std::size_t first, std::size_t last, Output& o) {
    ASSERT_NE(std::this_thread::get_id(), caller);
    auto inner = [](std::size_t f, std::size_t l, Output& io) { Members(f, l, io); };
    if (Gather(10, o, inner)) {
      ++nested_gathered;
    } else {
      ++nested_in_turn;
      Members(0, 10, o);
    }
    o.Put(';');
    Members(first, last, o);
  };
  StringOutput out;
  ASSERT_TRUE(Gather(12, out, write_block));
  EXPECT_EQ(nested_gathered.load(), 0);
  EXPECT_EQ(nested_in_turn.load(), 3);
  const std::string inner = InTurn(10);
  std::string expected;
  for (const char* block : {";0,1,2,3", ";,4,5,6,7", ";,8,9,10,11"}) expected.append(inner).append(block);
  EXPECT_EQ(out.Take(), expected);
}

}  // namespace
}  // namespace json::internal
