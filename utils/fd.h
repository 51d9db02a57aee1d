// File: fd.h
//
// Writing to file descriptors.

#ifndef UTILS_FD_H_
#define UTILS_FD_H_

#include <unistd.h>

#include <cerrno>
#include <cstddef>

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

}  // namespace utils

#endif  // UTILS_FD_H_
