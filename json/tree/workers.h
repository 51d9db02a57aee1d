// File: workers.h
//
// Private to the json library; do not include from elsewhere.
//
// Threads that the writer and the sort start for a large object: how many,
// and how they are started.

#ifndef JSON_TREE_WORKERS_H_
#define JSON_TREE_WORKERS_H_

#if defined(__linux__)
#include <sched.h>
#endif

#include <algorithm>
#include <cstddef>
#include <thread>
#include <utility>
#include <vector>

#include "utils/signals.h"

namespace json::internal {

// ThreadPlan
//
// When a large object gets threads of its own, and how many; when a
// quoted text is read ahead on a thread (json/read/read_ahead.h); and when
// the members of its large objects are read by more threads
// (json/read/keeper.h). Tests and fuzzers make it small, so that small
// objects and texts get them too.
struct ThreadPlan {
  std::size_t min_members = std::size_t{1} << 16;  // objects of fewer get none
  std::size_t block_members = 1024;                // the writer's blocks
  unsigned workers = 0;  // 0: one for each processor this process may run on but one, at most 4
  std::size_t read_ahead_bytes = std::size_t{1} << 20;  // texts of fewer read their quoted texts in turn
  std::size_t split_bytes = std::size_t{8} << 20;       // quoted texts of fewer are read by one thread
  unsigned helpers = 1;  // threads beside it that read a larger one's members, where the workers allow
  // Where a quoted text begins is searched for by the workers in chunks of
  // this size.
  std::size_t search_chunk = std::size_t{4} << 20;
};

// The plan in use. Not to be changed while anything is sorted or written.
ThreadPlan& Threads();

// The threads to start by the plan: none on a single processor.
inline unsigned WorkersToStart() {
  constexpr unsigned MostWorkers = 4;
  const unsigned planned = Threads().workers;
  if (planned != 0) return planned;
  unsigned processors = 0;
#if defined(__linux__)
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) processors = static_cast<unsigned>(CPU_COUNT(&set));
#endif
  if (processors == 0) processors = std::thread::hardware_concurrency();
  return processors > 1 ? std::min(MostWorkers, processors - 1) : 0;
}

// Starts up to `n` threads running `work` into `threads`; returns how many
// run (fewer when the system has no more). They take no asynchronous
// signal: those stay with the thread that started them.
template <typename Work>
unsigned StartWorkers(std::vector<std::thread>& threads, unsigned n, Work work) {
  const utils::AsyncSignalsBlocked blocked;
  if (!blocked.ok()) return 0;
  unsigned started = 0;
  try {
    for (; started < n; ++started) threads.emplace_back(work);
  } catch (...) {  // no thread, or no memory for one
  }
  return started;
}

}  // namespace json::internal

#endif  // JSON_TREE_WORKERS_H_
