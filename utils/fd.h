// File: fd.h
//
// Writing to file descriptors, opening and closing them, and which file
// they lead to.

#ifndef UTILS_FD_H_
#define UTILS_FD_H_

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace utils {

// WriteAll
//
// Hands all `n` bytes at `data` to the system, retrying short and
// interrupted writes. Returns 0, or the errno of the write that failed
// (EIO for a write that took nothing).
//
// Example:
//   if (int err = utils::WriteAll(STDOUT_FILENO, line.data(), line.size())) ...
inline int WriteAll(int fd, const char* data, std::size_t n) {
  while (n > 0) {
    const ssize_t k = ::write(fd, data, n);
    if (k < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (k == 0) return EIO;
    data += k;
    n -= static_cast<std::size_t>(k);
  }
  return 0;
}

// Descriptor
//
// Closes a descriptor when it goes out of scope.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;

  int get() const { return fd_; }
  // Gives the descriptor up without closing it.
  int Release() { return std::exchange(fd_, -1); }
  // Closes the descriptor held and holds `fd`.
  void Reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }
  // Closes it; returns 0 or the error. A close can report a write that
  // failed late (on NFS, say); EINTR leaves it closed on Linux and macOS.
  int Close() {
    const int r = ::close(std::exchange(fd_, -1));
    return r == 0 || errno == EINTR ? 0 : errno;
  }

 private:
  int fd_;
};

// OpenRetrying
//
// open(2), retried while a signal interrupts it.
inline int OpenRetrying(const char* path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::open(path, flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// FileID
//
// Which file a path or a descriptor leads to, whatever links lead there.
struct FileID {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  friend bool operator==(const FileID&, const FileID&) = default;
};

// The file that `st` tells of.
inline FileID IDOf(const struct stat& st) {
  return FileID{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

// The regular file open at `fd`, or std::nullopt when `fd` is not open or
// open on something else (a terminal, a pipe, a device).
inline std::optional<FileID> RegularFileOf(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return IDOf(st);
}

// The file that `path` leads to, or std::nullopt when there is none.
inline std::optional<FileID> FileAt(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return IDOf(st);
}

}  // namespace utils

#endif  // UTILS_FD_H_
