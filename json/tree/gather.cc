// The member texts of a large object, written by threads of their own
// (json/tree/gather.h).

#include "json/tree/gather.h"

#include "json/tree/workers.h"

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <thread>
#include <vector>

namespace json::internal {

namespace {

// Set on the workers' threads: a large object inside a block is written by
// the worker alone, so that the threads do not multiply with the nesting.
thread_local bool in_worker = false;

// The bytes of one block, in memory of its own that grows as it is
// written and is kept for the next block of its slot.
class BlockOutput final : public Output {
 public:
  BlockOutput() = default;
  ~BlockOutput() override { std::free(bytes_); }
  BlockOutput(const BlockOutput&) = delete;
  BlockOutput& operator=(const BlockOutput&) = delete;

  void Clear() { pos_ = bytes_; }
  const char* data() const { return bytes_; }
  std::size_t size() const { return static_cast<std::size_t>(pos_ - bytes_); }

 private:
  // Throws std::bad_alloc when there is no memory for more.
  void Flush(std::size_t want) override {
    const std::size_t used = size();
    const std::size_t capacity = static_cast<std::size_t>(end_ - bytes_);
    const std::size_t grown = std::max({capacity * 2, used + want, std::size_t{1} << 16});
    void* p = std::realloc(bytes_, grown);
    if (p == nullptr) throw std::bad_alloc();
    bytes_ = static_cast<char*>(p);
    pos_ = bytes_ + used;
    end_ = bytes_ + grown;
  }

  char* bytes_ = nullptr;
};

// Blocks b = 0, 1, ... of `block` members each. Workers take them in order
// and write them into slots, block b into slot b % slots once the caller
// has taken the slot's block before; the caller takes them in order.
class Gatherer {
 public:
  Gatherer(std::size_t n, std::size_t block, unsigned workers, BlockWriter write_block, void* context)
      : n_(n),
        block_(block),
        blocks_((n + block - 1) / block),
        slots_(std::size_t{workers} + 2),
        write_block_(write_block),
        context_(context) {}
  Gatherer(const Gatherer&) = delete;
  Gatherer& operator=(const Gatherer&) = delete;
  ~Gatherer() { Stop(); }

  // Starts up to `workers` threads; returns how many run.
  unsigned Start(unsigned workers) {
    return StartWorkers(threads_, workers, [this] { Work(); });
  }

  // Appends every block to `out` in order.
  void Take(Output& out) {
    for (std::size_t b = 0; b < blocks_; ++b) {
      Slot& s = slots_[b % slots_.size()];
      {
        std::unique_lock<std::mutex> lock(mutex_);
        ++waiting_for_fill_;
        filled_.wait(lock, [&s] { return s.state != State::Free; });
        --waiting_for_fill_;
      }
      if (s.state == State::Written) {
        out.Append(s.out.data(), s.out.size());
      } else {
        // The worker ran out of memory for it: written here, in the
        // caller's output, as it would have been without threads.
        write_block_(context_, First(b), Last(b), out);
      }
      const std::lock_guard<std::mutex> lock(mutex_);
      s.state = State::Free;
      ++taken_;
      if (waiting_for_room_ > 0) room_.notify_all();
    }
  }

 private:
  enum class State : unsigned char { Free, Written, Failed };
  struct Slot {
    BlockOutput out;
    State state = State::Free;
  };

  std::size_t First(std::size_t b) const { return b * block_; }
  std::size_t Last(std::size_t b) const { return std::min(n_, (b + 1) * block_); }

  void Stop() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
      room_.notify_all();
    }
    for (std::thread& t : threads_) t.join();
    threads_.clear();
  }

  void Work() {
    in_worker = true;
    for (;;) {
      std::size_t b;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        if (stopping_ || next_ == blocks_) return;
        b = next_++;
        ++waiting_for_room_;
        room_.wait(lock, [this, b] { return stopping_ || b < taken_ + slots_.size(); });
        --waiting_for_room_;
        if (stopping_) return;
      }
      Slot& s = slots_[b % slots_.size()];
      State state = State::Written;
      s.out.Clear();
      try {
        write_block_(context_, First(b), Last(b), s.out);
      } catch (...) {  // no memory: the caller writes the block
        state = State::Failed;
      }
      const std::lock_guard<std::mutex> lock(mutex_);
      s.state = state;
      if (waiting_for_fill_ > 0) filled_.notify_all();
    }
  }

  const std::size_t n_;
  const std::size_t block_;
  const std::size_t blocks_;
  std::vector<Slot> slots_;
  const BlockWriter write_block_;
  void* const context_;
  std::vector<std::thread> threads_;

  std::mutex mutex_;
  std::condition_variable filled_;  // a slot's state set by a worker
  std::condition_variable room_;    // a slot taken, or stopping_
  std::size_t next_ = 0;            // the next block a worker takes
  std::size_t taken_ = 0;           // blocks the caller has taken
  unsigned waiting_for_fill_ = 0;   // the caller, waiting on filled_
  unsigned waiting_for_room_ = 0;   // workers waiting on room_
  bool stopping_ = false;
};

}  // namespace

bool GatherBlocks(std::size_t n, Output& out, BlockWriter write_block, void* context) {
  const unsigned workers = WorkersToStart();
  const std::size_t block = Threads().block_members;
  if (workers == 0 || block == 0 || in_worker) return false;
  std::optional<Gatherer> g;
  try {
    g.emplace(n, block, workers, write_block, context);
  } catch (const std::bad_alloc&) {
    return false;  // written without threads
  }
  if (g->Start(workers) == 0) return false;
  g->Take(out);
  return true;
}

}  // namespace json::internal
