// The member texts of a large object, fetched by threads of their own
// (json/tree/gather.h).

#include "json/tree/gather.h"

#include "json/tree/workers.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <thread>
#include <vector>

namespace json::internal {

namespace {

constexpr std::size_t FetchAhead = 16;

// Blocks b = 0, 1, ... of `block` members each. Workers take them in order
// and fill them in slots, block b in slot b % slots once the caller has
// taken the slot's block before; the caller takes them in order.
class Gatherer {
 public:
  // Sets aside the slots, here, so that the workers allocate nothing: as
  // many as the blocks a worker may fill ahead, each of the largest block's
  // size. Throws std::bad_alloc when there is no memory for them.
  Gatherer(const MemberText* m, std::size_t n, std::size_t block, unsigned workers)
      : m_(m), n_(n), block_(block), blocks_((n + block - 1) / block), slots_(std::size_t{workers} + 2) {
    std::size_t largest = 0;
    for (std::size_t b = 0; b < blocks_; ++b) {
      std::size_t size = 0;
      for (std::size_t i = First(b); i < Last(b); ++i) {
        if (!m_[i].in_tree()) size += m_[i].size + (i > 0 ? 1 : 0);
      }
      largest = std::max(largest, size);
    }
    for (Slot& s : slots_) {
      s.bytes.reset(new char[largest == 0 ? 1 : largest]);
      s.holes.reserve(Last(0) - First(0));
    }
  }
  Gatherer(const Gatherer&) = delete;
  Gatherer& operator=(const Gatherer&) = delete;
  ~Gatherer() { Stop(); }

  // Starts up to `workers` threads; returns how many run.
  unsigned Start(unsigned workers) {
    return StartWorkers(threads_, workers, [this] { Work(); });
  }

  // Appends every block to `out` in order.
  void Take(Output& out, BlockWriter write_block, void* context) {
    for (std::size_t b = 0; b < blocks_; ++b) {
      Slot& s = slots_[b % slots_.size()];
      {
        std::unique_lock<std::mutex> lock(mutex_);
        filled_.wait(lock, [&s] { return s.state != State::Free; });
      }
      // The block's bytes, with the members kept as trees written here in
      // their places.
      std::size_t at = 0;
      for (const Hole& h : s.holes) {
        out.Append(s.bytes.get() + at, h.at - at);
        write_block(context, h.member, h.member + 1);
        at = h.at;
      }
      out.Append(s.bytes.get() + at, s.size - at);
      const std::lock_guard<std::mutex> lock(mutex_);
      s.state = State::Free;
      ++taken_;
      room_.notify_all();
    }
  }

 private:
  enum class State : unsigned char { Free, Filled };
  // Where a member kept as a tree goes: before byte `at` of the block.
  struct Hole {
    std::size_t at;
    std::size_t member;
  };
  struct Slot {
    std::unique_ptr<char[]> bytes;  // of the largest block's size
    std::size_t size = 0;
    std::vector<Hole> holes;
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
    for (;;) {
      std::size_t b;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        if (stopping_ || next_ == blocks_) return;
        b = next_++;
        room_.wait(lock, [this, b] { return stopping_ || b < taken_ + slots_.size(); });
        if (stopping_) return;
      }
      Slot& s = slots_[b % slots_.size()];
      Fill(b, s);
      const std::lock_guard<std::mutex> lock(mutex_);
      s.state = State::Filled;
      filled_.notify_all();
    }
  }

  // The bytes of block b but its members kept as trees, and where those go.
  void Fill(std::size_t b, Slot& s) {
    const std::size_t first = First(b);
    const std::size_t last = Last(b);
    s.holes.clear();
    char* const start = s.bytes.get();
    char* p = start;
    for (std::size_t i = first; i < last; ++i) {
      if (i + FetchAhead < last) {
        __builtin_prefetch(m_[i + FetchAhead].text);
        __builtin_prefetch(m_[i + FetchAhead].text + 64);
      }
      if (m_[i].in_tree()) {
        s.holes.push_back({static_cast<std::size_t>(p - start), i});
        continue;
      }
      if (i > 0) *p++ = ',';
      std::memcpy(p, m_[i].text, m_[i].size);
      p += m_[i].size;
    }
    s.size = static_cast<std::size_t>(p - start);
  }

  const MemberText* const m_;
  const std::size_t n_;
  const std::size_t block_;
  const std::size_t blocks_;
  std::vector<Slot> slots_;
  std::vector<std::thread> threads_;

  std::mutex mutex_;
  std::condition_variable filled_;  // a slot's state set by a worker
  std::condition_variable room_;    // a slot taken, or stopping_
  std::size_t next_ = 0;            // the next block a worker takes
  std::size_t taken_ = 0;           // blocks the caller has taken
  bool stopping_ = false;
};

}  // namespace

bool GatherBlocks(const MemberText* m, std::size_t n, Output& out, BlockWriter write_block, void* context) {
  const unsigned workers = WorkersToStart();
  const std::size_t block = Threads().block_members;
  if (workers == 0 || block == 0) return false;
  std::optional<Gatherer> g;
  try {
    g.emplace(m, n, block, workers);
  } catch (const std::bad_alloc&) {
    return false;  // written without threads, in less memory
  }
  if (g->Start(workers) == 0) return false;
  g->Take(out, write_block, context);
  return true;
}

}  // namespace json::internal
