#include "node/cmd/gen_kor_addr/derived_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <string>

#include "json/json.h"
#include "utils/fd.h"
#include "utils/memory.h"
#include "utils/quote.h"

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

// DerivedOutput
//
// The document's bytes to the derived file, through a buffer of its own
// set aside when it is made. A regular file, which may hold an older
// document, is written over from its beginning: first the document's
// opening byte alone, then the file is cut to that byte, then the rest
// follows. So until the first write the old file is whole (a write that
// fails there, past a file-size limit or on a full disk, leaves it so);
// between the first write and the cut, one system call, it differs from the
// old file in its first byte at most, and not at all when the old file
// begins with the same brace, as every file this command writes does; from
// the cut on it holds a prefix of the new document, and at the end the
// whole of it. The first failure is kept and nothing is written after it.
class DerivedOutput final : public json::Output {
 public:
  static constexpr std::size_t BufferSize = std::size_t{1} << 20;

  // Throws std::bad_alloc when there is no memory for the buffer.
  DerivedOutput() : buffer_(static_cast<char*>(utils::AllocateLarge(BufferSize))) {
    pos_ = buffer_;
    end_ = buffer_ + BufferSize;
  }
  ~DerivedOutput() override { std::free(buffer_); }
  DerivedOutput(const DerivedOutput&) = delete;
  DerivedOutput& operator=(const DerivedOutput&) = delete;

  // Writes go to `fd` from now on; `regular`: it is a regular file, which
  // is cut after the first byte.
  void Open(int fd, bool regular) {
    fd_ = fd;
    cut_done_ = !regular;
  }

  // Writes what is buffered; returns 0 or the errno of the first failure.
  int Finish() {
    Drain();
    return error_;
  }

 private:
  void Flush(std::size_t) override { Drain(); }

  void Drain() {
    const char* p = buffer_;
    std::size_t n = static_cast<std::size_t>(pos_ - buffer_);
    pos_ = buffer_;
    if (error_ != 0 || n == 0) return;
    if (!cut_done_) {
      if (!Write(p, 1)) return;
      ++p;
      --n;
      int r;
      do {
        r = ::ftruncate(fd_, 1);
      } while (r != 0 && errno == EINTR);
      if (r != 0) {
        error_ = errno;
        return;
      }
      cut_done_ = true;
    }
    (void)Write(p, n);
  }

  bool Write(const char* p, std::size_t n) {
    error_ = utils::WriteAll(fd_, p, n);
    return error_ == 0;
  }

  char* buffer_;
  int fd_ = -1;
  bool cut_done_ = true;
  int error_ = 0;
};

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

  out->Open(fd.get(), S_ISREG(st.st_mode));

  bool no_memory = false;
  try {
    doc.WriteTo(*out);
  } catch (const std::bad_alloc&) {
    no_memory = true;
  }
  const int err = out->Finish();
  if (no_memory) return fail("not enough memory");
  const int closed = fd.Close();
  if (err != 0) return fail(SystemError(err));
  if (closed != 0) return fail(SystemError(closed));
  return std::monostate();
}

}  // namespace genesis
