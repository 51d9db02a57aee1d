#include "node/cmd/gen_kor_addr/derived_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <optional>
#include <string>

#include "json/json.h"
#include "utils/fd.h"
#include "utils/quote.h"

namespace genesis {

using utils::Descriptor;
using utils::OpenRetrying;

namespace {

std::string SystemError(int err) { return std::strerror(err); }

}  // namespace

namespace {

// Takes the advisory lock on `fd`, waiting for it when another process has
// it. A file system without such locks leaves the file unlocked.
void Lock(int fd, const std::function<void()>& on_wait) {
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK) return;
  if (on_wait) on_wait();
  while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
  }
}

}  // namespace

utils::Result<std::monostate> WriteDerived(const Derived& doc, const std::string& path,
                                           const WriteOptions& options) {
  const std::string shown = utils::ShownPath(path);
  auto fail = [&shown](std::string_view reason) {
    return utils::Error("cannot write " + shown + ": " + std::string(reason));
  };
  std::optional<json::FdOutput> out;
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
  const FileID file = IDOf(st);
  for (const WriteOptions::Forbidden& f : options.forbidden) {
    if (file == f.file) return fail(f.reason);
  }
  Lock(fd.get(), options.on_wait);

  // The document is written over the old file's beginning, and what is
  // left of the old file after it is cut off at the end: so nothing of an
  // existing file changes before the first bytes of the new one are in it
  // (a write that fails at once, on a full disk or past a file-size limit,
  // leaves it whole), and a write that fails later leaves what was written
  // and nothing old. Devices and pipes have nothing to cut.
  out->Open(fd.get());
  bool no_memory = false;
  try {
    doc.WriteTo(*out);
  } catch (const std::bad_alloc&) {
    no_memory = true;
  }
  int err = out->Finish();
  if (S_ISREG(st.st_mode) && out->written() > 0 &&
      ::ftruncate(fd.get(), static_cast<off_t>(out->written())) != 0 && err == 0) {
    err = errno;
  }
  if (no_memory) return fail("not enough memory");
  const int closed = fd.Close();
  if (err != 0) return fail(SystemError(err));
  if (closed != 0) return fail(SystemError(closed));
  return std::monostate();
}

}  // namespace genesis
