/*
 * Collects bytes between pos_ and end_ and calls Flush when that room is used up. One output grows
 * a string, which Take cuts to the bytes written. The other drains a fixed buffer to a descriptor
 * and keeps the first error for Finish.
 */
#include "json/json.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "utils/fd.h"
#include "utils/memory.h"

namespace json {

void Output::AppendSlow(const char* data, std::size_t n) {
  while (n > 0) {
    // Flush must leave some room or this loop never ends, but less than n will do.
    if (pos_ == end_) Flush(n);
    const std::size_t k = std::min(n, static_cast<std::size_t>(end_ - pos_));
    std::memcpy(pos_, data, k);
    pos_ += k;
    data += k;
    n -= k;
  }
}

// ---------------------------------------------------------------------------
// StringOutput

StringOutput::StringOutput() = default;

void StringOutput::Flush(std::size_t want) {
  const std::size_t used = s_.empty() ? 0 : static_cast<std::size_t>(pos_ - s_.data());
  // The size of s_ is room, not content: with 256 bytes full and 300 wanted, it becomes max(512,
  // 556, 256) = 556.
  s_.resize(std::max({s_.size() * 2, used + want, std::size_t{256}}));
  pos_ = s_.data() + used;
  end_ = s_.data() + s_.size();
}

std::string StringOutput::Take() {
  const std::size_t used = s_.empty() ? 0 : static_cast<std::size_t>(pos_ - s_.data());
  s_.resize(used);
  std::string out = std::move(s_);
  s_.clear();
  pos_ = end_ = nullptr;
  return out;
}

// ---------------------------------------------------------------------------
// FdOutput

FdOutput::FdOutput(std::size_t buffer_size)
    : buffer_(static_cast<char*>(utils::AllocateLarge(buffer_size))), size_(buffer_size) {
  pos_ = buffer_;
  end_ = buffer_ + size_;
}

FdOutput::~FdOutput() { std::free(buffer_); }

void FdOutput::Open(int fd) { fd_ = fd; }

int FdOutput::Finish() {
  Drain();
  return error_;
}

void FdOutput::Flush(std::size_t) { Drain(); }

void FdOutput::Drain() {
  const char* p = buffer_;
  std::size_t n = static_cast<std::size_t>(pos_ - buffer_);
  // Reset even if writing fails: after an error, bytes are dropped and appending still finds room.
  pos_ = buffer_;
  while (error_ == 0 && n > 0) {
    const ssize_t k = ::write(fd_, p, n);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) {
      error_ = k < 0 ? errno : EIO;
      break;
    }
    p += k;
    n -= static_cast<std::size_t>(k);
    written_ += static_cast<std::uint64_t>(k);
  }
}

}  // namespace json
