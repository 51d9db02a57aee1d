// File: source_file.h
//
// The source genesis: which file it is, and its bytes, read or mapped once,
// with what the command promises when another program changes, cuts or
// fails the file while they are used.

#ifndef NODE_CMD_GEN_KOR_ADDR_SOURCE_FILE_H_
#define NODE_CMD_GEN_KOR_ADDR_SOURCE_FILE_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "utils/fd.h"
#include "utils/memory.h"
#include "utils/result.h"

struct stat;

namespace genesis {

// SourceFile
//
// The regular file a source was read from, kept open, with what the system
// said of it when it was opened: its file number, size, and modification
// and status-change times. Another program may replace the path (`mv`) or
// remove it meanwhile; the descriptor keeps the file that was read.
class SourceFile {
 public:
  struct Stamp {
    utils::FileID file;
    std::int64_t size = 0;
    std::int64_t mtime_sec = 0, mtime_nsec = 0;
    std::int64_t ctime_sec = 0, ctime_nsec = 0;
    std::uint64_t links = 0;

    // Whether `later` is the same version of the file: the same file
    // number, size and modification time, and the same status-change time
    // unless the number of links changed (a `mv` over the path or an `rm`
    // of it sets that time too, and leaves the bytes as they were).
    bool SameVersionAs(const Stamp& later) const {
      return file == later.file && size == later.size && mtime_sec == later.mtime_sec &&
             mtime_nsec == later.mtime_nsec &&
             (links != later.links || (ctime_sec == later.ctime_sec && ctime_nsec == later.ctime_nsec));
    }
  };

  // What was read of a file whose times could not show a change made while
  // it was used (see ReadSource): the number of bytes and their XXH64.
  struct Read {
    std::uint64_t size = 0;
    std::uint64_t xxh64 = 0;
  };

  // Takes `fd` over; `shown` is the path as messages show it. With `read`,
  // StillAsRead also compares the file's bytes with it. Throws
  // std::bad_alloc when there is no memory for what that takes.
  SourceFile(int fd, const Stamp& at_open, std::string shown, std::optional<Read> read = std::nullopt);
  ~SourceFile();
  SourceFile(const SourceFile&) = delete;
  SourceFile& operator=(const SourceFile&) = delete;

  int fd() const { return fd_; }
  const Stamp& at_open() const { return at_open_; }
  const std::string& shown() const { return shown_; }

  // Whether the file is still the version it was when it was opened
  // (Stamp::SameVersionAs). A write to it sets its times, so what was
  // written into it since, even the same bytes with the old modification
  // time put back, shows, unless the times it sets are those the file
  // already had: within the tick of a file system that keeps whole seconds
  // (or coarser), or when the write began before the open (its times are
  // set when it begins).
  // Errors:
  //   "PATH: changed while it was being read"
  //   "cannot read PATH: REASON" (the file could not be looked at)
  utils::Result<std::monostate> Unchanged() const;

  // For the last look, after the last use of the bytes: Unchanged, and for
  // a file opened with `read` (one whose times could not show a change),
  // the whole file read again and compared with what was read, by length
  // and XXH64, once its times are old enough that a write would change
  // them: for a file written just before the run, that is a wait of up to
  // a second (three where the file system keeps whole seconds). The errors
  // of Unchanged.
  utils::Result<std::monostate> StillAsRead() const;

 private:
  int fd_;
  Stamp at_open_;
  std::string shown_;
  std::optional<Read> read_;
  std::unique_ptr<char[]> read_back_;  // with read_: where the file is read again
};

// SourceText
//
// The bytes of a source genesis, owned; the derivation decodes in them:
// a private mapping of the file (its pages stay the system's cache of the
// file until written; `keep` holds the file while the mapping lives, which
// is watched, see ReadSource) or memory from malloc.
struct SourceText : utils::Bytes {
  // The file the bytes come from, for the checks after their use; null for
  // bytes that are a copy of one version of their own (a pipe, a file read
  // whose times prove it unchanged, SourceText::Copy).
  std::shared_ptr<const SourceFile> file;
};

// ReadSource
//
// The whole content of the file at `path`, read once.
//
// A regular file of a megabyte or more on a local file system whose pages
// come from this machine's own storage (ext2/3/4, XFS, Btrfs, F2FS, ZFS,
// tmpfs, overlayfs; APFS and HFS+ on macOS) is mapped privately, not
// copied (up to four at a time; more are read), and its pages are read in
// at once: an I/O error then is an error of this call. While the mapping
// lives, a fault on its pages (the file cut short by another program, a
// failing disk) ends the process with one line on standard error,
// `line_prefix` followed by "PATH: changed while it was being read" or
// "cannot read PATH: Input/output error", and exit status 1, never death by
// SIGBUS. Other signals and faults elsewhere go on to the action there was
// before. What another program writes into the file shows through the
// mapping: the caller checks `file->StillAsRead()` after the last use of
// the bytes.
//
// Any other file (a network or FUSE file system, a pipe, a device, a small
// file) is read with read(2) into memory of its own, and a regular one is
// checked to be unchanged once its end is reached: the copy then is one
// version of it. The size a regular file reports is a hint (a /proc file
// says 0) except that reads that end before it are an error.
//
// A regular file whose modification or status-change time is less than a
// second older than the open (three for a time in whole seconds: a file
// system that keeps no more, or FAT's two), or later, may be changed
// without its times showing it: a write within the same tick, or one that
// was under way at the open. Such a file is read, not mapped, whatever its
// size, and `file` is set with the XXH64 of the copy, for StillAsRead to
// read the file again and compare.
//
// A source whose first 64 KiB already show that it is not JSON is refused
// after them, whatever its length (an endless device, a large file of NUL
// bytes). A regular file larger than the machine's memory is refused from
// its size, before more than those 64 KiB are set aside or mapped.
// Errors (PATH as utils::ShownPath gives it):
//   "cannot read PATH: REASON" (REASON from the system, e.g. "No such file
//     or directory", "Input/output error")
//   "cannot read PATH: it ends after N of its M bytes"
//   "PATH: changed while it was being read"
//   "PATH: not enough memory to read it (N bytes)"
//   "PATH: not valid JSON: line 1, column 1: expected a value"
utils::Result<SourceText> ReadSource(const std::string& path, std::string_view line_prefix = {});

}  // namespace genesis

#endif  // NODE_CMD_GEN_KOR_ADDR_SOURCE_FILE_H_
