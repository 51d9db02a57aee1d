// File: memory.h
//
// Large buffers that the kernel may back with huge pages, and bytes owned
// with what gives them back.

#ifndef UTILS_MEMORY_H_
#define UTILS_MEMORY_H_

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>

#if defined(__linux__) || defined(__APPLE__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace utils {

inline constexpr std::size_t HugePage = std::size_t{2} << 20;

// AllocateLarge
//
// At least `bytes` bytes (one byte for zero), to be released with
// std::free. From 2 MiB up the memory sits on huge-page boundaries and is
// advised for huge pages where the system has them, so that filling it
// takes a few hundred times fewer page faults.
//
// Throws std::bad_alloc when there is no memory.
inline void* AllocateLarge(std::size_t bytes) {
  void* p = nullptr;
  if (bytes >= HugePage) {
    p = std::aligned_alloc(HugePage, (bytes + HugePage - 1) / HugePage * HugePage);
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    if (p != nullptr) madvise(p, bytes, MADV_HUGEPAGE);
#endif
  } else {
    p = std::malloc(bytes == 0 ? 1 : bytes);
  }
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

// The system's page size (16 KiB on Apple's Arm machines).
inline std::size_t PageSize() {
#if defined(__linux__) || defined(__APPLE__)
  static const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  return page;
#else
  return 4096;
#endif
}

// GiveBackPages
//
// Gives the whole pages at `start`, `length` bytes, to the system while
// the memory stays mapped. What they hold afterwards differs between
// systems (zeros on Linux, the old bytes or zeros on macOS), so nothing may
// read them again before writing them. Returns false where the system has
// no way to (the pages are then kept).
inline bool GiveBackPages(void* start, std::size_t length) {
#if defined(__APPLE__) && defined(MADV_FREE_REUSABLE)
  // MADV_DONTNEED neither frees nor clears pages on macOS; this is what its
  // own allocator uses to give pages back.
  (void)madvise(start, length, MADV_FREE_REUSABLE);
  return true;
#elif defined(__APPLE__)
  (void)madvise(start, length, MADV_FREE);
  return true;
#elif defined(__linux__)
  (void)madvise(start, length, MADV_DONTNEED);
  return true;
#else
  (void)start;
  (void)length;
  return false;
#endif
}

// Bytes
//
// `size` bytes owned, and how they are given back: with std::free (memory
// from AllocateLarge), or by a release of their own (a mapping:
// `release(data, mapped, slot)`), after which `keep`, what that release
// needs (the file mapped, say), is let go.
struct BytesFree {
  void (*release)(char* data, std::size_t mapped, int slot) = nullptr;
  std::size_t mapped = 0;
  int slot = -1;
  void operator()(char* p) const {
    if (release != nullptr) {
      release(p, mapped, slot);
    } else {
      std::free(p);
    }
  }
};

struct Bytes {
  using Free = BytesFree;
  std::shared_ptr<const void> keep;  // let go after `data`
  std::unique_ptr<char[], Free> data;
  std::size_t size = 0;

  // A copy of `text` in memory from AllocateLarge. Throws std::bad_alloc.
  static Bytes Copy(std::string_view text) {
    Bytes b;
    b.data.reset(static_cast<char*>(AllocateLarge(text.size())));
    if (!text.empty()) std::memcpy(b.data.get(), text.data(), text.size());
    b.size = text.size();
    return b;
  }
};

}  // namespace utils

#endif  // UTILS_MEMORY_H_
