// File: memory.h
//
// Large buffers that the kernel may back with huge pages.

#ifndef UTILS_MEMORY_H_
#define UTILS_MEMORY_H_

#include <cstddef>
#include <cstdlib>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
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

}  // namespace utils

#endif  // UTILS_MEMORY_H_
