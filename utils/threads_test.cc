#include "utils/threads.h"

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>
#if defined(__linux__)
#include <sched.h>
#endif

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "utils/sanitizers.h"

namespace utils {
namespace {

TEST(Beside, RunsTheWorkOnAThreadOfItsOwnAndJoinRethrowsItsFault) {
  Beside beside;
  std::thread::id ran_on;
  ASSERT_TRUE(beside.Start([&](const Stop&) {
    ran_on = std::this_thread::get_id();
    throw std::runtime_error("no room");
  }));
  EXPECT_TRUE(beside.started());
  try {
    beside.Join();
    ADD_FAILURE() << "the fault was not rethrown";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "no room");
  }
  EXPECT_FALSE(beside.started());
  EXPECT_NE(ran_on, std::this_thread::get_id());
  EXPECT_NO_THROW(beside.Join());  // once only
}

TEST(Beside, StopRaisesTheFlagWaitsAndDropsTheFault) {
  std::atomic<bool> saw_stop{false};
  {
    Beside beside;
    ASSERT_TRUE(beside.Start([&](const Stop& stop) {
      while (!stop.load()) std::this_thread::yield();
      saw_stop = true;
      throw std::bad_alloc();
    }));
    beside.Stop();
    EXPECT_TRUE(saw_stop);
    EXPECT_FALSE(beside.started());
  }
  // Destroyed while the work runs: stopped too, nothing thrown.
  saw_stop = false;
  {
    Beside beside;
    ASSERT_TRUE(beside.Start([&](const Stop& stop) {
      while (!stop.load()) std::this_thread::yield();
      saw_stop = true;
    }));
  }
  EXPECT_TRUE(saw_stop);
}

TEST(Beside, StartsAgainWithTheFlagDown) {
  Beside beside;
  ASSERT_TRUE(beside.Start([](const Stop& stop) {
    while (!stop.load()) std::this_thread::yield();
  }));
  beside.Stop();
  bool stopped_at_start = true;
  ASSERT_TRUE(beside.Start([&](const Stop& stop) { stopped_at_start = stop.load(); }));
  beside.Join();
  EXPECT_FALSE(stopped_at_start);
}

#if defined(__linux__)
// The stack a thread started by Beside has: its own size, whatever the
// process's stack limit makes the default (a child with a limit of 64 KiB
// set at its start, as `ulimit -s 64` does).
TEST(Beside, AThreadHasTheStackItAsksFor) {
  EXPECT_EXIT(([] {
                struct rlimit small = {64 << 10, 64 << 10};
                if (::setrlimit(RLIMIT_STACK, &small) != 0) std::_Exit(2);
                std::size_t size = 0;
                Beside beside;
                if (!beside.Start([&size](const Stop&) {
                      pthread_attr_t attr;
                      if (::pthread_getattr_np(::pthread_self(), &attr) != 0) return;
                      (void)::pthread_attr_getstacksize(&attr, &size);
                      ::pthread_attr_destroy(&attr);
                    })) {
                  std::_Exit(3);
                }
                beside.Join();
                std::_Exit(size >= Beside::StackBytes ? 0 : 4);
              }()),
              ::testing::ExitedWithCode(0), "");
}

// Where no thread can start (an address-space limit that leaves no room for
// a stack), Start says so and runs nothing. (Not under a sanitizer, which
// maps memory of its own for every thread.)
TEST(Beside, StartRunsNothingWhereNoThreadCanStart) {
#if defined(KOR_SANITIZED)
  GTEST_SKIP() << "a sanitizer's own mappings";
#endif
#if defined(KOR_TEST_EMULATED)
  GTEST_SKIP() << "an emulator keeps the address-space limit to itself";
#endif
  // The child is a process started afresh, not forked: one forked after
  // threads of earlier tests of this process ended could start a thread on
  // a stack kept from them.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(([] {
                std::ifstream statm("/proc/self/statm");
                std::size_t pages = 0;
                statm >> pages;
                const std::size_t used = pages * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
                struct rlimit tight = {used + (64 << 10), RLIM_INFINITY};
                if (::setrlimit(RLIMIT_AS, &tight) != 0) std::_Exit(2);
                bool ran = false;
                Beside beside;
                const bool started = beside.Start([&ran](const Stop&) { ran = true; });
                std::_Exit(!started && !ran && !beside.started() ? 0 : 3);
              }()),
              ::testing::ExitedWithCode(0), "");
}
#endif

TEST(Budget, NeverGivesMoreThanIsLeft) {
  Budget budget(3);
  EXPECT_EQ(budget.Take(2), 2u);
  EXPECT_EQ(budget.Take(2), 1u);
  EXPECT_EQ(budget.Take(1), 0u);
  budget.Give(3);
  EXPECT_EQ(budget.Take(5), 3u);
}

// Parts of a shared job, taken in turn: every part done once, by whoever
// runs.
struct Parts {
  static constexpr int Count = 4000;
  std::atomic<int> next{0};
  std::atomic<int> done[Count] = {};
  std::vector<std::thread::id> by;
  std::atomic<int> fail_at{-1};

  void operator()() {
    for (int i = next.fetch_add(1); i < Count; i = next.fetch_add(1)) {
      if (i == fail_at.load()) throw std::runtime_error("part failed");
      done[i].fetch_add(1);
    }
  }
  bool EachOnce() const {
    for (const auto& d : done) {
      if (d.load() != 1) return false;
    }
    return true;
  }
};

TEST(OnThreads, EveryPartIsDoneOnceWhateverTheBudget) {
  for (const unsigned threads : {0u, 1u, 4u}) {
    SCOPED_TRACE(threads);
    Budget budget(threads);
    Parts parts;
    OnThreads(budget, ThreadPlan::MostThreads, parts);
    EXPECT_TRUE(parts.EachOnce());
    // What was taken is given back.
    EXPECT_EQ(budget.Take(ThreadPlan::MostThreads), threads);
  }
}

TEST(OnThreads, RethrowsAFaultOnceEveryThreadIsDone) {
  Budget budget(3);
  Parts parts;
  parts.fail_at = 1000;
  EXPECT_THROW(OnThreads(budget, 3, parts), std::runtime_error);
  // The others took the rest of the parts: all but the one that failed.
  int undone = 0;
  for (const auto& d : parts.done) undone += d.load() == 0;
  EXPECT_EQ(undone, 1);
  EXPECT_EQ(budget.Take(3), 3u);
}

TEST(ThreadPlan, NoneAndSmall) {
  EXPECT_EQ(ThreadPlan::None().threads, 0u);
  const ThreadPlan small = ThreadPlan::Small(3);
  EXPECT_EQ(small.threads, 3u);
  EXPECT_EQ(small.read_bytes, 0u);
  EXPECT_EQ(small.split_bytes, 0u);
  EXPECT_EQ(small.write_bytes, 0u);
}

#if defined(__linux__)
// One processor, or a limit on the address space that the threads' memory
// could reach: no thread. (In children, which may change their own.)
TEST(ThreadPlan, NoThreadsOnOneProcessor) {
  EXPECT_EXIT(([] {
                cpu_set_t one;
                CPU_ZERO(&one);
                CPU_SET(0, &one);
                if (::sched_setaffinity(0, sizeof one, &one) != 0) std::_Exit(2);
                std::_Exit(Processors() == 1 && ThreadPlan::ForThisProcess(100 << 20).threads == 0 ? 0 : 3);
              }()),
              ::testing::ExitedWithCode(0), "");
}

TEST(ThreadPlan, ThreadsOnTwoProcessorsWhereTheyFit) {
  if (Processors() < 2) GTEST_SKIP() << "one processor";
#if defined(KOR_TEST_EMULATED)
  GTEST_SKIP() << "an emulator keeps the address-space limit to itself";
#endif
  EXPECT_EXIT(([] {
                cpu_set_t two;
                CPU_ZERO(&two);
                CPU_SET(0, &two);
                CPU_SET(1, &two);
                if (::sched_setaffinity(0, sizeof two, &two) != 0) std::_Exit(2);
                if (ThreadPlan::ForThisProcess(100 << 20).threads != 1) std::_Exit(3);
                // 100 MB under a limit of 500 MiB: 3 x 100 MB and the margin do not fit.
                struct rlimit limit = {std::size_t{500} << 20, RLIM_INFINITY};
                if (::setrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(2);
                if (ThreadPlan::ForThisProcess(100 << 20).threads != 0) std::_Exit(4);
                // 10 MB fits.
                std::_Exit(ThreadPlan::ForThisProcess(10 << 20).threads == 1 ? 0 : 5);
              }()),
              ::testing::ExitedWithCode(0), "");
}
#endif

}  // namespace
}  // namespace utils
