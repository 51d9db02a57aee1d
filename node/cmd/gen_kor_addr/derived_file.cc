#include "node/cmd/gen_kor_addr/derived_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>

#include "json/json.h"
#include "utils/fd.h"
#include "utils/memory.h"
#include "utils/quote.h"
#include "utils/threads.h"

namespace genesis {

using utils::Descriptor;
using utils::OpenRetrying;

namespace {

std::string SystemError(int err) { return std::strerror(err); }

// Takes the advisory lock on `fd`, waiting for it when another process has
// it. A file system without such locks leaves the file unlocked.
void Lock(int fd, const std::function<void()>& on_wait) {
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK) return;
  if (on_wait) on_wait();
  while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
  }
}

// Cuts the file open at `fd` to its first `size` bytes, retried while a
// signal interrupts it; 0 or the errno of the failure.
int CutTo(int fd, std::uint64_t size) {
  int r;
  do {
    r = ::ftruncate(fd, static_cast<off_t>(size));
  } while (r != 0 && errno == EINTR);
  return r == 0 ? 0 : errno;
}

// DerivedOutput
//
// The document's bytes to the derived file, through two buffers of its own
// set aside when it is made. Once the plan's write_bytes are written, a
// writer thread (utils::Beside) writes one buffer while the next is filled,
// so that the system's copy of the bytes runs beside the making of the next
// ones; before that, or where no thread may or can start, each buffer is
// written when it is full. The writes are made in the order of the bytes,
// one buffer at a time, so the file goes through the same states either way.
//
// A regular file, which may hold an older document, is written over from
// its beginning: first the document's opening byte alone, then the file is
// cut to that byte, then the rest follows. So until the first write the old
// file is whole (a write that fails there, past a file-size limit or on a
// full disk, leaves it so); between the first write and the cut, one system
// call, it differs from the old file in its first byte at most, and not at
// all when the old file begins with the same brace, as every file this
// command writes does; from the cut on it holds a prefix of the new
// document, and at the end the whole of it. The first failure is kept and
// nothing is written after it.
//
// A file that can be read is first compared with the document: the bytes
// that are the same are not written again. At the first byte that differs
// the file is cut there, so that it holds the document's bytes before it,
// and the rest is written after them (at the first byte itself: as above);
// a document that is the file's beginning, or the whole of it, cuts off
// what follows, or changes nothing but the file's times. So the states are
// those above, and a re-run over the derivation of the same source writes
// its last lines only (the start time stands near the end). Only what the
// system holds in memory is compared, where it can tell (RWF_NOWAIT): a
// file that would have to be read from its disk is written, as it is no
// slower to write than to read.
class DerivedOutput final : public json::Output {
 public:
  // Two halves of what one buffer was: the same memory, and writes of a
  // size that costs the system no more per byte.
  static constexpr std::size_t BufferSize = std::size_t{512} << 10;

  // Throws std::bad_alloc when there is no memory for the buffers.
  DerivedOutput()
      : buffers_{static_cast<char*>(utils::AllocateLarge(BufferSize)),
                 static_cast<char*>(utils::AllocateLarge(BufferSize))} {
    pos_ = buffers_[0];
    end_ = buffers_[0] + BufferSize;
  }
  ~DerivedOutput() override {
    Stop();
    std::free(buffers_[0]);
    std::free(buffers_[1]);
    std::free(old_);
  }
  DerivedOutput(const DerivedOutput&) = delete;
  DerivedOutput& operator=(const DerivedOutput&) = delete;

  // Writes go to `fd` from now on; `regular`: it is a regular file, which
  // is cut after the first byte; `old_fd`: the same file open for reading
  // (-1: none), whose first `old_size` bytes are compared; `threads`: what
  // may write beside.
  void Open(int fd, bool regular, int old_fd, std::uint64_t old_size, const utils::Threads& threads) {
    fd_ = fd;
    cut_done_ = !regular;
    touched_ = !regular;
    threads_ = threads;
    if (regular && old_fd >= 0 && old_size > 0) {
      old_ = static_cast<char*>(std::malloc(BufferSize));
      if (old_ != nullptr) {
        old_fd_ = old_fd;
        old_size_ = old_size;
        comparing_ = true;
      }
    }
  }

  // Writes what is buffered and waits for every write; returns 0 or the
  // errno of the first failure.
  int Finish() {
    Hand();
    Stop();
    if (error_ == 0 && comparing_) {
      // The document is the file's first same_ bytes: what follows goes;
      // where nothing went or changed, the file is still marked as written.
      comparing_ = false;
      if (same_ < old_size_ && !CutAt(same_)) return error_;
      // Nothing was written: the times say it was. Times that cannot be
      // set leave a whole document, so not a failure.
      (void)::futimens(fd_, nullptr);
      touched_ = true;
      cut_done_ = true;
    }
    return error_;
  }

  // What the file holds (once Finish has returned): nothing of the new
  // document yet; its first byte over the old file's (the cut failed); or
  // a prefix of the new document, the whole of it where nothing failed.
  enum class Holds { Old, FirstByteOverOld, NewPrefix };
  Holds holds() const {
    if (!touched_) return Holds::Old;
    return cut_done_ ? Holds::NewPrefix : Holds::FirstByteOverOld;
  }

 private:
  void Flush(std::size_t) override { Hand(); }

  // The buffer being filled goes to be written; the other one, once it is
  // written, is filled next.
  void Hand() {
    char* const filled = buffers_[current_];
    const std::size_t n = static_cast<std::size_t>(pos_ - filled);
    handed_bytes_ += n;
    if (!writer_.started() && handed_bytes_ >= threads_.plan.write_bytes) StartWriter();
    if (!writer_.started()) {
      Drain(filled, n);
    } else if (n != 0) {
      {
        std::unique_lock<std::mutex> lock(mutex_);
        written_.wait(lock, [this] { return pending_ == nullptr; });
        pending_ = filled;
        pending_size_ = n;
      }
      // Told once the lock is let go, so that the writer, woken, finds it
      // free.
      handed_.notify_one();
      current_ ^= 1;
    }
    pos_ = buffers_[current_];
    end_ = pos_ + BufferSize;
  }

  // Starts the writer thread, where the plan and the budget allow one.
  void StartWriter() {
    if (!threads_.may_start() || threads_.budget->Take(1) == 0) {
      threads_ = utils::Threads();  // not asked again
      return;
    }
    if (!writer_.Start([this](const utils::Stop&) { WriteHanded(); })) {
      threads_.budget->Give(1);
      threads_ = utils::Threads();
    }
  }

  // Waits for every buffer handed over to be written, and ends the thread.
  void Stop() {
    if (!writer_.started()) return;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
      handed_.notify_one();
    }
    writer_.Stop();
    threads_.budget->Give(1);
    threads_ = utils::Threads();
  }

  void WriteHanded() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      handed_.wait(lock, [this] { return pending_ != nullptr || stopping_; });
      if (pending_ == nullptr) return;  // stopping, and everything written
      const char* const p = pending_;
      const std::size_t n = pending_size_;
      lock.unlock();
      Drain(p, n);
      lock.lock();
      pending_ = nullptr;
      lock.unlock();
      written_.notify_one();
      lock.lock();
    }
  }

  void Drain(const char* p, std::size_t n) {
    if (error_ != 0 || n == 0) return;
    if (comparing_) {
      const std::size_t same = SameAsOld(p, n);
      same_ += same;
      p += same;
      n -= same;
      if (n == 0) return;
      // The first byte that differs, that could not be compared, or that
      // follows the file's end.
      comparing_ = false;
      if (same_ > 0) {
        if (!CutAt(same_)) return;
        touched_ = true;
        cut_done_ = true;
        if (::lseek(fd_, static_cast<off_t>(same_), SEEK_SET) < 0) {
          error_ = errno;
          return;
        }
      }
    }
    if (!cut_done_) {
      if (!Write(p, 1)) return;
      touched_ = true;
      ++p;
      --n;
      if (!CutAt(1)) return;
      cut_done_ = true;
    }
    (void)Write(p, n);
  }

  bool Write(const char* p, std::size_t n) {
    error_ = utils::WriteAll(fd_, p, n);
    return error_ == 0;
  }

  // How many of p[0, n) are the file's bytes from same_ on: up to the first
  // that differs, the file's end, or the first that cannot be read at once.
  std::size_t SameAsOld(const char* p, std::size_t n) {
    std::size_t done = 0;
    while (done < n && same_ + done < old_size_) {
      const std::size_t want = static_cast<std::size_t>(
          std::min<std::uint64_t>({n - done, old_size_ - (same_ + done), BufferSize}));
      const ssize_t r = ReadOld(old_, want, same_ + done);
      if (r <= 0) return done;
      const std::size_t got = static_cast<std::size_t>(r);
      const std::size_t alike = SamePrefix(old_, p + done, got);
      done += alike;
      if (alike < got) return done;
    }
    return done;
  }

  // pread(2) of what the system has in memory, where it can say so.
  ssize_t ReadOld(char* to, std::size_t n, std::uint64_t at) const {
    ssize_t r;
    do {
#if defined(__linux__) && defined(RWF_NOWAIT)
      struct iovec v = {to, n};
      r = ::preadv2(old_fd_, &v, 1, static_cast<off_t>(at), RWF_NOWAIT);
#else
      r = ::pread(old_fd_, to, n, static_cast<off_t>(at));
#endif
    } while (r < 0 && errno == EINTR);
    return r;
  }

  // The length of the longest common prefix of a[0, n) and b[0, n).
  static std::size_t SamePrefix(const char* a, const char* b, std::size_t n) {
    constexpr std::size_t Block = 4096;
    std::size_t i = 0;
    while (i < n) {
      const std::size_t k = std::min(Block, n - i);
      if (std::memcmp(a + i, b + i, k) != 0) {
        while (a[i] == b[i]) ++i;
        return i;
      }
      i += k;
    }
    return n;
  }

  // Cuts the file to its first `size` bytes; false (and error_ set) when
  // that fails, the file then as it was.
  bool CutAt(std::uint64_t size) {
    error_ = CutTo(fd_, size);
    return error_ == 0;
  }

  char* buffers_[2];
  int current_ = 0;  // the buffer being filled
  int fd_ = -1;
  std::size_t handed_bytes_ = 0;
  utils::Threads threads_;
  // Set and read by the writer thread while it runs, by the output's own
  // thread before and after.
  bool cut_done_ = true;
  bool touched_ = false;  // a byte of the new document written
  int error_ = 0;
  // While comparing_, the file's bytes [0, old_size_) are compared with the
  // document's, of which [0, same_) are the same; old_ holds what is read
  // of them.
  bool comparing_ = false;
  char* old_ = nullptr;
  int old_fd_ = -1;
  std::uint64_t old_size_ = 0;
  std::uint64_t same_ = 0;

  std::mutex mutex_;
  std::condition_variable handed_;   // a buffer handed over, or stopping_
  std::condition_variable written_;  // pending_ written
  const char* pending_ = nullptr;    // the buffer handed over, until written
  std::size_t pending_size_ = 0;
  bool stopping_ = false;
  utils::Beside writer_;  // last: stopped before the rest goes
};

// Counts the bytes written to it, and keeps none.
class CountingOutput final : public json::Output {
 public:
  CountingOutput() {
    pos_ = buffer_;
    end_ = buffer_ + sizeof buffer_;
  }
  std::uint64_t count() const { return count_ + static_cast<std::uint64_t>(pos_ - buffer_); }

 private:
  void Flush(std::size_t) override {
    count_ += static_cast<std::uint64_t>(pos_ - buffer_);
    pos_ = buffer_;
    end_ = buffer_ + sizeof buffer_;
  }
  char buffer_[4096] = {};
  std::uint64_t count_ = 0;
};

// The size of the document, for a failure that wants room: where there is
// no memory to tell it, nothing.
std::optional<std::uint64_t> SizeOf(const Derived& doc) {
  try {
    const auto counting = std::make_unique<CountingOutput>();
    doc.WriteTo(*counting);
    return counting->count();
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

// Cuts the file open at `fd` to its first byte, which no reader takes for
// a document; returns whether it did.
bool CutToFirstByte(int fd) { return CutTo(fd, 1) == 0; }

}  // namespace

utils::Result<std::monostate> WriteDerived(const Derived& doc, const std::string& path,
                                           const WriteOptions& options) {
  const std::string shown = utils::ShownPath(path);
  auto fail = [&shown](std::string_view reason) {
    return utils::Error("cannot write " + shown + ": " + std::string(reason));
  };
  std::optional<DerivedOutput> out;
  try {
    out.emplace();
  } catch (const std::bad_alloc&) {
    return fail("not enough memory");
  }

  // Whether a failure leaves an old file or one this run made (a hint in
  // the message: another program may make or remove one meanwhile).
  struct stat before;
  const bool existed = ::stat(path.c_str(), &before) == 0;
  // Opened without O_TRUNC: the file is cut only once it is known to be
  // neither the source nor the command's own output, and is locked.
  Descriptor fd(OpenRetrying(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
  if (fd.get() < 0) return fail(SystemError(errno));
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) return fail(SystemError(errno));
  const utils::FileID file = utils::IDOf(st);
  for (const WriteOptions::Forbidden& f : options.forbidden) {
    if (file == f.file) return fail(f.reason);
  }
  Lock(fd.get(), options.on_wait);

  // A regular file that holds bytes is opened again for reading, where it
  // may be, to compare them (without blocking, should the path lead to a
  // pipe by now; used only where it leads to the same file). Its size is
  // the one it has now that it is locked: another run may have written it
  // while this one waited.
  Descriptor old(-1);
  struct stat os {};
  if (S_ISREG(st.st_mode) && ::fstat(fd.get(), &os) == 0 && os.st_size > 0) {
    old.Reset(OpenRetrying(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat rs;
    if (old.get() >= 0 && (::fstat(old.get(), &rs) != 0 || !(utils::IDOf(rs) == file))) old.Reset(-1);
  }
  out->Open(fd.get(), S_ISREG(st.st_mode), old.get(),
            old.get() >= 0 ? static_cast<std::uint64_t>(os.st_size) : 0, options.threads);

  bool no_memory = false;
  try {
    doc.WriteTo(*out);
  } catch (const std::bad_alloc&) {
    no_memory = true;
  }
  int err = out->Finish();
  const bool all_written = !no_memory && err == 0;
  // Every byte is written: the last look at what they were made from.
  std::optional<std::string> later;
  if (all_written && options.after_write) later = options.after_write();
  if (all_written && !later) {
    err = fd.Close();
    if (err == 0) return std::monostate();
    // The file may hold the whole document: it is opened again to be cut.
    fd.Reset(::open(path.c_str(), O_WRONLY | O_CLOEXEC));
    if (fd.get() >= 0 && (::fstat(fd.get(), &st) != 0 || !(utils::IDOf(st) == file))) fd.Reset(-1);
  }

  // What the failure leaves, in the file and in the line.
  std::string reason = no_memory ? "not enough memory" : err != 0 ? SystemError(err) : std::string();
  if (err == ENOSPC || err == EFBIG
#if defined(EDQUOT)
      || err == EDQUOT
#endif
  ) {
    if (const std::optional<std::uint64_t> size = SizeOf(doc)) {
      reason += " (the document needs " + std::to_string(*size) + " bytes)";
    }
  }
  // A file that changed under a whole document is named; otherwise the
  // line is already of the file.
  const std::string subject = later ? "the derived file " + shown : "the file";
  std::string left;
  if (!S_ISREG(st.st_mode)) {
    // A device or a pipe: nothing is left to tell of.
  } else if (out->holds() == DerivedOutput::Holds::Old) {
    left = existed ? "the old file is as it was" : "the file, made by this run, is empty";
  } else if (out->holds() == DerivedOutput::Holds::FirstByteOverOld) {
    left = subject + " holds its old bytes but for the first";
  } else if (fd.get() >= 0 && CutToFirstByte(fd.get())) {
    left = subject + " is cut to its first byte, so that it does not parse";
  } else {
    left = subject + (all_written ? " could not be cut and may hold the whole document"
                                  : " holds the part of the document written, which does not parse");
  }
  if (later) return utils::Error(*later + (left.empty() ? "" : "; " + left));
  return fail(reason + (left.empty() ? "" : "; " + left));
}

}  // namespace genesis
