// File: threads.h
//
// The threads of this program: the one way its work runs beside the thread
// that asks for it (Beside, OnThreads), the budget they draw from (Budget),
// and the plan that says which of them start, and from what size
// (ThreadPlan). Nothing else starts a thread.
//
// Every thread the command may start, beside its own (the sizes are the
// plan's; on one processor, or under a tight memory limit, the plan is
// ThreadPlan::None and none starts):
//
// - read-ahead (json/threads/read_ahead.cc): for a source of read_bytes and
//   more, reads the quoted C-chain genesis from the first member of its key
//   found by its bytes, while the command's own thread reads what stands
//   before it. Owns the text from that string on and the document it reads;
//   hands the document over where the walk comes to that very string
//   (json/read/gate.h). Cannot start: nothing is read ahead. Fails: its
//   read is dropped and the walk reads the string itself. Stopped, and its
//   memory freed, once the walk is past its place or fails.
// - searchers (json/threads/read_ahead.cc): search for that key, in chunks
//   of search_chunk taken in turn; own nothing; hand over the least place
//   found. Cannot start: the caller searches every chunk.
// - split helper (json/threads/split.cc): for a quoted text of split_bytes
//   and more, reads the members of its large objects from a comma at its
//   middle on. Owns what it reads; hands over the run of members that
//   begins where the walk comes to the comma before it. Cannot start, or
//   fails: the walk reads those members itself. Stopped and freed once the
//   walk is past its place.
// - sorters (json/tree/sort.cc): for an object of sort_members members and
//   more out of key order, sort parts of its records in place, taken in
//   turn. Cannot start: the caller sorts every part. A fault is rethrown to
//   the caller.
// - writer (node/cmd/gen_kor_addr/derived_file.cc): once write_bytes of the
//   derived file are written, writes one of two buffers while the other is
//   filled, in the order of the bytes. Cannot start: the caller writes each
//   buffer. A failed write is the run's error.
//
// Each starts through Beside, with a stack of its own size whatever the
// process's stack limit, and takes no asynchronous signal. What a thread's
// work throws is rethrown where it is joined; speculative work (the
// read-ahead, the split helper) drops it instead, and the caller does the
// work itself. A SIGBUS on the mapped source, on any thread, ends the run
// with its one line (node/cmd/gen_kor_addr/source_file.cc).

#ifndef UTILS_THREADS_H_
#define UTILS_THREADS_H_

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <memory>
#include <new>
#include <utility>

namespace utils {

// ThreadPlan
//
// Which threads may start, and from what size. The thresholds are where a
// part was measured to pay (paired runs of the command on sources of 2 MB to
// 1 GB, one to five processors); None starts nothing, Small starts every
// part at every size, so that tests and fuzzers reach them with small
// inputs.
struct ThreadPlan {
  // The most threads beside the caller's at once, on any machine.
  static constexpr unsigned MostThreads = 4;

  // Threads beside the caller's at once, at most: 0 starts none.
  unsigned threads = 0;
  // Sources of fewer bytes are read by the caller alone.
  std::size_t read_bytes = std::size_t{16} << 20;
  // Quoted texts of fewer bytes get no split helper.
  std::size_t split_bytes = std::size_t{8} << 20;
  // Objects of fewer members are sorted by one thread.
  std::size_t sort_members = std::size_t{1} << 16;
  // The place of a quoted text is searched for in chunks of this size.
  std::size_t search_chunk = std::size_t{4} << 20;
  // The derived file's writer thread starts once this many bytes are
  // written.
  std::size_t write_bytes = std::size_t{32} << 20;

  // No thread at all.
  static ThreadPlan None() { return ThreadPlan{}; }
  // The plan for this process reading a source of `source_bytes`: one
  // thread for each processor it may run on but one, at most MostThreads;
  // none on one processor, and none where an address-space or data limit
  // leaves less room than three times the source and a margin for the
  // threads' stacks and memory.
  static ThreadPlan ForThisProcess(std::size_t source_bytes);
  // `threads` threads and every part from the first byte, member or chunk
  // of a few bytes: for tests and fuzzers.
  static ThreadPlan Small(unsigned threads) {
    ThreadPlan p;
    p.threads = threads;
    p.read_bytes = 0;
    p.split_bytes = 0;
    p.sort_members = 2;
    p.search_chunk = 16;
    p.write_bytes = 0;
    return p;
  }
};

// The processors this process may run on (at least 1).
unsigned Processors();

// Budget
//
// The threads that may still start beside the caller's: every site takes
// what it starts and gives it back when they end, so that together they
// never run more than the plan allows.
class Budget {
 public:
  explicit Budget(unsigned threads) : left_(threads) {}
  Budget(const Budget&) = delete;
  Budget& operator=(const Budget&) = delete;

  // Takes up to `wanted`; returns how many were taken.
  unsigned Take(unsigned wanted) {
    unsigned left = left_.load(std::memory_order_relaxed);
    unsigned taken;
    do {
      taken = std::min(left, wanted);
    } while (taken > 0 && !left_.compare_exchange_weak(left, left - taken, std::memory_order_relaxed));
    return taken;
  }
  void Give(unsigned n) { left_.fetch_add(n, std::memory_order_relaxed); }

 private:
  std::atomic<unsigned> left_;
};

// Stop
//
// Asked of long work by whoever waits for it; the work reads it at
// boundaries of its own (between members) and returns early.
using Stop = std::atomic<bool>;

// Threads
//
// What a piece of work may start beside itself: the plan, the budget its
// threads are taken from (none: it starts no thread), and the stop flag
// that whoever waits for it may raise (none: it is never asked to stop).
//
// Example:
//   utils::Budget budget(plan.threads);
//   json::Projection projection;
//   projection.threads = utils::Threads{plan, &budget};
struct Threads {
  ThreadPlan plan;
  Budget* budget = nullptr;
  const Stop* stop = nullptr;

  // Whether any thread may start.
  bool may_start() const { return budget != nullptr && plan.threads > 0; }
  // Whether the work is asked to stop.
  bool stopping() const { return stop != nullptr && stop->load(std::memory_order_relaxed); }
  // The same, stopped by `s` (which stops what it starts too).
  Threads StoppedBy(const Stop& s) const {
    Threads t = *this;
    t.stop = &s;
    return t;
  }
};

// Beside
//
// Work on a thread of its own: started with a stack of StackBytes (the
// process's stack limit would otherwise set it), with every asynchronous
// signal blocked (those stay with the threads that were there before).
// Join waits for it and rethrows what it threw; Stop asks it to stop, waits
// for it, and drops what it threw. Destroying a Beside stops it.
//
// Example:
//   utils::Beside reader;
//   if (!reader.Start([&](const utils::Stop& stop) { Read(stop); })) Read(none);
//   ...
//   reader.Join();  // rethrows a fault of Read
class Beside {
 public:
  static constexpr std::size_t StackBytes = std::size_t{512} << 10;

  Beside() = default;
  ~Beside() { Stop(); }
  Beside(const Beside&) = delete;
  Beside& operator=(const Beside&) = delete;

  // Starts `work(stop)` on a thread of its own; returns false, having run
  // nothing, when no thread can start (no memory for it, a limit on
  // threads or on the address space). A work started before is stopped
  // first.
  template <typename Work>
  bool Start(Work work) {
    Stop();
    stop_.store(false, std::memory_order_relaxed);
    try {
      body_ = std::make_unique<Of<Work>>(std::move(work), stop_);
    } catch (const std::bad_alloc&) {
      return false;
    }
    if (Launch()) return true;
    body_.reset();
    return false;
  }

  // Whether a work is started and not yet joined or stopped.
  bool started() const { return body_ != nullptr; }

  // Waits for the work; rethrows what it threw.
  void Join();

  // Asks the work to stop, waits for it, and drops what it threw.
  void Stop() noexcept;

 private:
  struct Body {
    explicit Body(const utils::Stop& s) : stop(s) {}
    virtual ~Body() = default;
    virtual void Run() noexcept = 0;
    const utils::Stop& stop;
    std::exception_ptr fault;
  };
  template <typename Work>
  struct Of final : Body {
    Of(Work w, const utils::Stop& s) : Body(s), work(std::move(w)) {}
    void Run() noexcept override {
      try {
        work(stop);
      } catch (...) {
        fault = std::current_exception();
      }
    }
    Work work;
  };

  bool Launch();
  static void* Enter(void* body);

  utils::Stop stop_{false};
  std::unique_ptr<Body> body_;
  pthread_t thread_{};
};

// OnThreads
//
// Runs `work()` at once on the caller's thread and on up to `wanted`
// threads of its own taken from `budget`, and returns when every one is
// done; the work takes its parts of a shared job in turn until none is left
// (so that it is done whoever runs it). Where no thread can start, the
// caller's run does it all. Rethrows the first fault of any of them.
template <typename Work>
void OnThreads(Budget& budget, unsigned wanted, Work& work) {
  Beside threads[ThreadPlan::MostThreads];
  const unsigned taken = budget.Take(std::min(wanted, ThreadPlan::MostThreads));
  unsigned started = 0;
  while (started < taken && threads[started].Start([&work](const Stop&) { work(); })) ++started;
  budget.Give(taken - started);
  std::exception_ptr fault;
  try {
    work();
  } catch (...) {
    fault = std::current_exception();
  }
  for (unsigned i = 0; i < started; ++i) {
    try {
      threads[i].Join();
    } catch (...) {
      if (fault == nullptr) fault = std::current_exception();
    }
  }
  budget.Give(started);
  if (fault != nullptr) std::rethrow_exception(fault);
}

}  // namespace utils

#endif  // UTILS_THREADS_H_
