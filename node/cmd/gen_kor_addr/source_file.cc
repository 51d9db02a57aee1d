#include "node/cmd/gen_kor_addr/source_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/vfs.h>
#elif defined(__APPLE__)
#include <sys/mount.h>
#include <sys/param.h>
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <utility>

#include "json/json.h"
#include "node/cmd/gen_kor_addr/genesis.h"
#include "utils/fd.h"
#include "utils/memory.h"
#include "utils/quote.h"
#include "utils/xxh64.h"

namespace genesis {

using utils::Descriptor;
using utils::OpenRetrying;

namespace {

std::string SystemError(int err) { return std::strerror(err); }

// Reads up to `want` bytes at `to`; returns how many, 0 at the end, or -1
// with errno set.
ssize_t ReadSome(int fd, char* to, std::size_t want) {
  // Linux reads at most 0x7ffff000 bytes a call.
  want = std::min<std::size_t>(want, std::size_t{1} << 30);
  ssize_t n;
  do {
    n = ::read(fd, to, want);
  } while (n < 0 && errno == EINTR);
  return n;
}

// How much is read before the source is first checked.
constexpr std::size_t FirstChunk = std::size_t{64} << 10;
// Regular files from this size up are mapped where that is safe.
constexpr std::size_t MapAtLeast = std::size_t{1} << 20;

SourceFile::Stamp StampOf(const struct stat& st) {
  SourceFile::Stamp s;
  s.file = utils::IDOf(st);
  s.size = static_cast<std::int64_t>(st.st_size);
  s.links = static_cast<std::uint64_t>(st.st_nlink);
#if defined(__APPLE__)
  s.mtime_sec = st.st_mtimespec.tv_sec;
  s.mtime_nsec = st.st_mtimespec.tv_nsec;
  s.ctime_sec = st.st_ctimespec.tv_sec;
  s.ctime_nsec = st.st_ctimespec.tv_nsec;
#else
  s.mtime_sec = st.st_mtim.tv_sec;
  s.mtime_nsec = st.st_mtim.tv_nsec;
  s.ctime_sec = st.st_ctim.tv_sec;
  s.ctime_nsec = st.st_ctim.tv_nsec;
#endif
  return s;
}

// Whether `size` bytes are more than the machine's memory, which could not
// hold them.
bool LargerThanMemory(std::size_t size) {
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long page = ::sysconf(_SC_PAGESIZE);
  return pages > 0 && page > 0 && size / static_cast<std::size_t>(page) > static_cast<std::size_t>(pages);
}

// Whether the pages of the file at `fd` come from this machine's own
// storage, so that a fault on them is a disk's error or the file cut short,
// which the guard below reports. On a network or FUSE file system another
// machine or a process may change the file unseen, fail a read, or make a
// page fault wait on it without end: such a file is read, not mapped.
bool OnLocalStorage(int fd) {
#if defined(__linux__)
  struct statfs fs;
  if (::fstatfs(fd, &fs) != 0) return false;
  switch (static_cast<std::uint32_t>(fs.f_type)) {
    case 0xEF53:      // ext2, ext3, ext4
    case 0x58465342:  // XFS
    case 0x9123683E:  // Btrfs
    case 0xF2F52010:  // F2FS
    case 0x2FC12FC1:  // ZFS
    case 0x01021994:  // tmpfs
    case 0x794C7630:  // overlayfs
      return true;
    default: return false;
  }
#elif defined(__APPLE__)
  struct statfs fs;
  if (::fstatfs(fd, &fs) != 0) return false;
  return std::strcmp(fs.f_fstypename, "apfs") == 0 || std::strcmp(fs.f_fstypename, "hfs") == 0;
#else
  (void)fd;
  return false;
#endif
}

// ---------------------------------------------------------------------------
// The guard of mapped sources: a SIGBUS on a mapped source's pages ends the
// run with one line. Everything the handler uses is set before a mapping is
// published in a slot and only async-signal-safe calls are made in it.

// A line the handler writes, made beforehand: "PREFIX PATH: REASON\n". A
// path of PATH_MAX bytes shown with every byte escaped fits; a longer line
// is cut, and still ends with a line feed.
struct Line {
  static constexpr std::size_t Max = 17 << 10;
  char text[Max] = {};
  std::size_t size = 0;

  void Set(std::string_view prefix, std::string_view a, std::string_view b, std::string_view c) {
    size = 0;
    for (std::string_view part : {prefix, a, b, c}) {
      const std::size_t n = std::min(part.size(), Max - 1 - size);
      if (n == 0) continue;  // an empty view may have no bytes to copy from
      std::memcpy(text + size, part.data(), n);
      size += n;
    }
    text[size++] = '\n';
  }
};

// Every member starts at zero (the slots are constant-initialized, and so
// take no page before a source is mapped); the rest is set before `start`.
struct Guard {
  std::atomic<std::uintptr_t> start{0};
  std::size_t size = 0;
  int fd = 0;
  SourceFile::Stamp at_open;
  Line changed_line;  // "PREFIX PATH: changed while it was being read"
  Line failed_line;   // "PREFIX cannot read PATH: Input/output error"
};

// The handler reads `start` without a lock.
static_assert(std::atomic<std::uintptr_t>::is_always_lock_free);
static_assert(std::atomic<bool>::is_always_lock_free);

constexpr int GuardSlots = 4;
constinit Guard guards[GuardSlots];
bool guard_taken[GuardSlots];
std::mutex guard_mutex;
struct sigaction bus_before;
// Whether OnBusError is SIGBUS's action; the handler clears it when it
// puts the action before back.
std::atomic<bool> bus_installed{false};
// Whether a thread has begun to tell of a fault on a mapped source.
std::atomic<bool> bus_reported{false};

extern "C" void OnBusError(int sig, siginfo_t* info, void* context) {
  (void)context;
  const int saved_errno = errno;
  // si_code > 0: raised by a fault, not sent by a process.
  if (info != nullptr && info->si_code > 0) {
    const auto at = reinterpret_cast<std::uintptr_t>(info->si_addr);
    for (const Guard& g : guards) {
      const std::uintptr_t start = g.start.load(std::memory_order_acquire);
      if (start == 0 || at - start >= g.size) continue;
      // One thread tells and ends the run; another that faults meanwhile
      // waits for that end.
      if (bus_reported.exchange(true)) {
        for (;;) ::pause();
      }
      struct stat st;
      const bool changed = ::fstat(g.fd, &st) != 0 || !g.at_open.SameVersionAs(StampOf(st));
      const Line& line = changed ? g.changed_line : g.failed_line;
      (void)utils::WriteAll(STDERR_FILENO, line.text, line.size);
      ::_exit(1);
    }
  }
  // Not a mapped source's: the action there was before. A fault happens
  // again when the handler returns; a signal sent is sent again.
  ::sigaction(SIGBUS, &bus_before, nullptr);
  bus_installed.store(false);
  if (info == nullptr || info->si_code <= 0) ::raise(sig);
  errno = saved_errno;
}

// Watches `size` bytes at `start`, mapped from `file`; returns the slot, or
// -1 when every slot is in use or the handler cannot be set.
int TakeGuard(char* start, std::size_t size, const SourceFile& file, std::string_view prefix) {
  const std::lock_guard<std::mutex> lock(guard_mutex);
  if (!bus_installed.load()) {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_sigaction = OnBusError;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    if (::sigaction(SIGBUS, &action, &bus_before) != 0) return -1;
    bus_installed.store(true);
  }
  for (int i = 0; i < GuardSlots; ++i) {
    if (guard_taken[i]) continue;
    Guard& g = guards[i];
    g.size = size;
    g.fd = file.fd();
    g.at_open = file.at_open();
    g.changed_line.Set(prefix, file.shown(), ": changed while it was being read", {});
    g.failed_line.Set(prefix, "cannot read ", file.shown(), ": " + SystemError(EIO));
    guard_taken[i] = true;
    g.start.store(reinterpret_cast<std::uintptr_t>(start), std::memory_order_release);
    return i;
  }
  return -1;
}

void ReleaseGuard(int slot) {
  if (slot < 0) return;
  const std::lock_guard<std::mutex> lock(guard_mutex);
  guards[slot].start.store(0, std::memory_order_release);
  guard_taken[slot] = false;
}

// Gives a mapped source back (utils::Bytes::Free).
void ReleaseMapping(char* data, std::size_t mapped, int slot) {
  ReleaseGuard(slot);
  ::munmap(data, mapped);
}

// A mapped source, or why there is none.
struct Mapping {
  char* data = nullptr;
  int guard = -1;
  int err = 0;  // the error to report; 0 when the file is to be read instead
};

// Maps the `size` bytes of `file` privately: reading its pages takes no
// copy and no fresh memory, and writing one copies that page alone. Every
// page is read in before this returns: where the system can say so
// (MADV_POPULATE_READ), an I/O error or a file shorter than its size is an
// error here (EIO, EFAULT), not a fault later; elsewhere it is advice.
Mapping MapFile(const SourceFile& file, std::size_t size, std::string_view prefix) {
  Mapping m;
  // Read-only at first: reading the pages of a writable private mapping in
  // would copy every one.
  void* p = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, file.fd(), 0);
  if (p == MAP_FAILED) return m;  // a file system that cannot map: read it
  char* data = static_cast<char*>(p);
  m.guard = TakeGuard(data, size, file, prefix);
  auto give_up = [&m, p, size](int err) {
    if (m.guard >= 0) ReleaseGuard(m.guard);
    ::munmap(p, size);
    m.guard = -1;
    m.err = err;
    return m;
  };
  if (m.guard < 0) return give_up(0);
  bool populated = false;
#if defined(MADV_POPULATE_READ)
  int r;
  do {
    r = ::madvise(p, size, MADV_POPULATE_READ);
  } while (r != 0 && errno == EINTR);
  if (r == 0) {
    populated = true;
  } else if (errno != EINVAL) {  // EINVAL: a kernel before 5.14
    return give_up(errno);
  }
#endif
  if (!populated) ::madvise(p, size, MADV_WILLNEED);
  if (::mprotect(p, size, PROT_READ | PROT_WRITE) != 0) return give_up(0);
  m.data = data;
  return m;
}

// Whether the file open at `fd` is still the version `at_open` tells of.
utils::Result<std::monostate> StillAsOpened(int fd, const SourceFile::Stamp& at_open,
                                            const std::string& shown) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return utils::Error("cannot read " + shown + ": " + SystemError(errno));
  if (!at_open.SameVersionAs(StampOf(st))) return utils::Error(shown + ": changed while it was being read");
  return std::monostate();
}

// Seconds and nanoseconds since 1970, as file times are kept.
struct Instant {
  std::int64_t sec = 0;
  std::int64_t nsec = 0;
};

Instant Now() {
  struct timespec ts;
  ::clock_gettime(CLOCK_REALTIME, &ts);
  return Instant{static_cast<std::int64_t>(ts.tv_sec), static_cast<std::int64_t>(ts.tv_nsec)};
}

// The seconds within which a file time of `nsec` nanoseconds proves
// nothing (see TimeMayHideAChange): three for a time in whole seconds.
std::int64_t MarginSeconds(std::int64_t nsec) { return nsec == 0 ? 3 : 1; }

// Whether a write made after `opened` could leave a file time of `sec` and
// `nsec` as it is. A write sets the times from the kernel's clock, which
// lags this process's by up to a tick, in the file system's grain (a time
// with no nanoseconds is taken to be kept in whole seconds, or FAT's two),
// and a write under way sets them when it begins: a time less than a second
// (plus the grain) older than the open, or later, proves nothing. So, as
// for "racily clean" entries of git's index, such a file's bytes are
// compared.
bool TimeMayHideAChange(std::int64_t sec, std::int64_t nsec, Instant opened) {
  const std::int64_t margin = MarginSeconds(nsec);
  return sec > opened.sec - margin || (sec == opened.sec - margin && nsec >= opened.nsec);
}

bool TimesMayHideAChange(const SourceFile::Stamp& s, Instant opened) {
  return TimeMayHideAChange(s.mtime_sec, s.mtime_nsec, opened) ||
         TimeMayHideAChange(s.ctime_sec, s.ctime_nsec, opened);
}

// The nanoseconds from `now` until a write could no longer leave the file
// time `sec`, `nsec` as it is; 0 for a time already that old, or one so far
// ahead of the clock that no write before it is reached can set it.
std::int64_t NanosecondsTillShown(std::int64_t sec, std::int64_t nsec, Instant now) {
  if (!TimeMayHideAChange(sec, nsec, now)) return 0;
  const std::int64_t margin = MarginSeconds(nsec);
  if (sec > now.sec + margin) return 0;
  return (sec + margin - now.sec) * 1'000'000'000 + (nsec - now.nsec) + 1'000'000;
}

// Waits until a write to the file could not leave its times `s` as they
// are. Two reads that agree prove nothing while a write may go unseen: a
// file rewritten over and over within the second its times keep can be
// caught twice in the same mix of two versions, one it never held. Once
// the wait is over, the file read again is one version, or its times show
// the change. At most twice the margin: for a file written just before.
void WaitTillAWriteWouldShow(const SourceFile::Stamp& s) {
  for (;;) {
    const Instant now = Now();
    const std::int64_t ns = std::max(NanosecondsTillShown(s.mtime_sec, s.mtime_nsec, now),
                                     NanosecondsTillShown(s.ctime_sec, s.ctime_nsec, now));
    if (ns <= 0) return;
    struct timespec left = {static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
    while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
  }
}

// The length and XXH64 of the whole file at `fd`, read from its start to
// its end, or the errno of a read that failed.
// `buffer` holds ReadBackPiece bytes.
constexpr std::size_t ReadBackPiece = std::size_t{64} << 10;
int ReadBack(int fd, char* buffer, SourceFile::Read& got) {
  utils::Xxh64 h;
  got.size = 0;
  for (;;) {
    const ssize_t n = ::pread(fd, buffer, ReadBackPiece, static_cast<off_t>(got.size));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) break;
    h.Update(buffer, static_cast<std::size_t>(n));
    got.size += static_cast<std::uint64_t>(n);
  }
  got.xxh64 = h.Digest();
  return 0;
}

}  // namespace

// The buffer of the last look is set aside now (on the heap: the command
// runs under a small stack limit too), so that the look cannot fail for
// memory.
SourceFile::SourceFile(int fd, const Stamp& at_open, std::string shown, std::optional<Read> read)
    : fd_(fd),
      at_open_(at_open),
      shown_(std::move(shown)),
      read_(read),
      read_back_(read ? std::make_unique<char[]>(ReadBackPiece) : nullptr) {}

SourceFile::~SourceFile() { ::close(fd_); }

utils::Result<std::monostate> SourceFile::Unchanged() const { return StillAsOpened(fd_, at_open_, shown_); }

utils::Result<std::monostate> SourceFile::StillAsRead() const {
  if (read_) {
    WaitTillAWriteWouldShow(at_open_);
    SourceFile::Read now;
    if (int err = ReadBack(fd_, read_back_.get(), now)) {
      return utils::Error("cannot read " + shown_ + ": " + SystemError(err));
    }
    if (now.size != read_->size || now.xxh64 != read_->xxh64) {
      return utils::Error(shown_ + ": changed while it was being read");
    }
  }
  return Unchanged();
}

utils::Result<SourceText> ReadSource(const std::string& path, std::string_view line_prefix) {
  const std::string shown = utils::ShownPath(path);
  auto fail = [&shown](int err) { return utils::Error("cannot read " + shown + ": " + SystemError(err)); };
  auto no_memory = [&shown](std::string_view what) {
    return utils::Error(shown + ": not enough memory to read it (" + std::string(what) + " bytes)");
  };
  // Before the open: a write after it sets no earlier time than this.
  const Instant opened = Now();
  Descriptor fd(OpenRetrying(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return fail(errno);

  struct stat st;
  if (::fstat(fd.get(), &st) != 0) return fail(errno);
  if (S_ISDIR(st.st_mode)) return fail(EISDIR);
  // The size of a regular file is a hint: the loop reads to the end,
  // whatever it is by then; but a file that changes meanwhile is refused.
  const bool sized = S_ISREG(st.st_mode);
  const std::size_t file_size = sized ? static_cast<std::size_t>(st.st_size) : 0;
  const SourceFile::Stamp at_open = StampOf(st);
  // A file whose times cannot show a change is read, and its bytes
  // compared at the end.
  const bool racy = sized && TimesMayHideAChange(at_open, opened);

  SourceText s;
  std::size_t capacity = 0;
  // Moves what was read into a buffer of `grown` bytes.
  auto grow = [&s, &capacity](std::size_t grown) {
    SourceText bigger;
    bigger.data.reset(static_cast<char*>(utils::AllocateLarge(grown)));
    if (s.size != 0) std::memcpy(bigger.data.get(), s.data.get(), s.size);
    bigger.size = s.size;
    s = std::move(bigger);
    capacity = grown;
  };

  // The first chunk alone first, so that a source that is plainly not JSON
  // is refused before the rest of it is read, or memory is set aside for it.
  try {
    grow(sized && file_size < FirstChunk ? file_size + 1 : FirstChunk);
  } catch (const std::bad_alloc&) {
    return no_memory(std::to_string(FirstChunk));
  }
  bool checked = false;
  for (;;) {
    if (s.size == capacity) {
      if (!checked) {
        checked = true;
        const std::string_view prefix(s.data.get(), s.size);
        if (auto e = json::RefutePrefix(prefix)) {
          return utils::Error(shown + ": " + NotValidJson(*e, s.size, prefix.substr(0, 3) == "\xEF\xBB\xBF"));
        }
        if (sized && LargerThanMemory(file_size)) return no_memory(std::to_string(file_size));
        if (sized && !racy && file_size >= MapAtLeast && OnLocalStorage(fd.get())) {
          std::shared_ptr<const SourceFile> file;
          try {
            file = std::make_shared<const SourceFile>(fd.get(), at_open, shown);
          } catch (const std::bad_alloc&) {
            return no_memory(std::to_string(file_size));
          }
          (void)fd.Release();
          const Mapping m = MapFile(*file, file_size, line_prefix);
          if (m.data != nullptr) {
            SourceText whole;
            whole.data = std::unique_ptr<char[], utils::Bytes::Free>(
                m.data, utils::Bytes::Free{ReleaseMapping, file_size, m.guard});
            whole.size = file_size;
            whole.keep = file;
            whole.file = std::move(file);
            return whole;
          }
          if (m.err == ENOMEM) return no_memory(std::to_string(file_size));
          if (m.err != 0) {
            // EFAULT: pages past the end of the file as it is now.
            utils::Result<std::monostate> same = file->Unchanged();
            if (!same.ok()) return same.error();
            return fail(m.err == EFAULT ? EIO : m.err);
          }
          // Read it: on a descriptor of its own, as `file` keeps this one.
          fd.Reset(::dup(file->fd()));
          if (fd.get() < 0) return fail(errno);
        }
      }
      // To the size the file has, then by doubling.
      const std::size_t grown = sized && file_size >= capacity ? file_size + 1 : capacity * 2;
      try {
        grow(grown);
      } catch (const std::bad_alloc&) {
        return no_memory(sized && file_size >= s.size ? std::to_string(file_size)
                                                      : "more than " + std::to_string(s.size));
      }
    }
    const ssize_t n = ReadSome(fd.get(), s.data.get() + s.size, capacity - s.size);
    if (n < 0) return fail(errno);
    if (n == 0) break;
    s.size += static_cast<std::size_t>(n);
  }
  if (sized) {
    // The copy is one version of the file only if the file did not change
    // while it was read.
    if (s.size < file_size) {
      return utils::Error("cannot read " + shown + ": it ends after " + std::to_string(s.size) + " of its " +
                          std::to_string(file_size) + " bytes");
    }
    utils::Result<std::monostate> same = StillAsOpened(fd.get(), at_open, shown);
    if (!same.ok()) return same.error();
    if (racy) {
      utils::Xxh64 h;
      h.Update(s.data.get(), s.size);
      const SourceFile::Read read{s.size, h.Digest()};
      try {
        s.file = std::make_shared<const SourceFile>(fd.get(), at_open, shown, read);
      } catch (const std::bad_alloc&) {
        return no_memory(std::to_string(s.size));
      }
      (void)fd.Release();
    }
  }
  return s;
}

}  // namespace genesis
