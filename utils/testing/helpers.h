// File: helpers.h
//
// For tests only: small helpers that the tests of several libraries share.

#ifndef UTILS_TESTING_HELPERS_H_
#define UTILS_TESTING_HELPERS_H_

#include <cstdio>
#include <string>

#include "utils/threads.h"

namespace utils::testing {

// A plan and the budget of its threads, for one read or write in a test.
//
// Example:
//   utils::testing::PlannedThreads small(utils::ThreadPlan::Small(3));
//   projection.threads = small.threads();
class PlannedThreads {
 public:
  explicit PlannedThreads(const ThreadPlan& plan) : plan_(plan), budget_(plan.threads) {}
  PlannedThreads(const PlannedThreads&) = delete;
  PlannedThreads& operator=(const PlannedThreads&) = delete;

  Threads threads() { return Threads{plan_, &budget_}; }

 private:
  ThreadPlan plan_;
  Budget budget_;
};

// Byte `b` as a failed check names it: "0x" and two lower-case hex digits.
inline std::string ByteName(int b) {
  char name[8];
  std::snprintf(name, sizeof name, "0x%02x", b);
  return name;
}

}  // namespace utils::testing

#endif  // UTILS_TESTING_HELPERS_H_
