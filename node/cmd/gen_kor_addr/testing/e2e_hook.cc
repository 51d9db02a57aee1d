// File: e2e_hook.cc
//
// A library the end-to-end cases preload into the command to hold it at a
// known moment: it stops the process with SIGSTOP, and the case changes the
// source and sends SIGCONT. Set by the environment:
//
//   E2E_HOOK_STOP=mapped   after the first mprotect(2) that makes a region
//                          of a megabyte or more writable (the source is
//                          mapped and its pages read in; nothing is derived
//                          yet)
//   E2E_HOOK_STOP=write:K  before the K-th write(2) to a descriptor above
//                          2 (the derived file), counted from 1
//   E2E_HOOK_STOP=read:K   before the K-th read(2) from a descriptor above
//                          2 (the source, when it is read, not mapped)
//   E2E_HOOK_STOP=pread:K  before the K-th pread(2) from a descriptor above
//                          2 (the source read again, at the end)
//   E2E_HOOK_STOP=dontneed:K  before the K-th madvise(2) that gives pages
//                          back (MADV_DONTNEED), from any thread
//   E2E_HOOK_STOP=thread:K  just after the K-th thread is started, in the
//                          thread that started it
//   E2E_HOOK_STOP=ftruncate  before the first ftruncate(2)
//   E2E_HOOK_STOP=close    before the close(2) of the descriptor written
//                          last (the derived file)
//
// Each stop happens once. With E2E_HOOK_POPULATE_EIO set, madvise(2) with
// MADV_POPULATE_READ fails with EIO, as it does when the storage under a
// mapped file fails a read; with E2E_HOOK_POPULATE_EINVAL, with EINVAL, as
// on a kernel before 5.14, which does not know it. With E2E_HOOK_NOLCK set,
// flock(2) fails with ENOLCK, as on a file system without such locks; with
// E2E_HOOK_NOTHREAD, pthread_create(3) fails with EAGAIN, as past a limit
// of threads. Nothing else is changed.

#include <dlfcn.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace {

// The K of "NAME:K" (NAME "write", "read", "pread", "dontneed" or "thread"),
// or 0.
long CallToStopAt(const char* name) {
  const char* stop = std::getenv("E2E_HOOK_STOP");
  const std::size_t n = std::strlen(name);
  if (stop == nullptr || std::strncmp(stop, name, n) != 0 || stop[n] != ':') return 0;
  return std::strtol(stop + n + 1, nullptr, 10);
}

bool StopAt(const char* name) {
  const char* stop = std::getenv("E2E_HOOK_STOP");
  return stop != nullptr && std::strcmp(stop, name) == 0;
}

std::atomic<long> dontneeds{0};
std::atomic<long> threads{0};
long writes = 0;
long reads = 0;
long preads = 0;
int written_last = -1;
bool stopped_mapped = false;
bool stopped_ftruncate = false;
bool stopped_close = false;

}  // namespace

extern "C" {

int mprotect(void* addr, std::size_t len, int prot) {
  using Real = int (*)(void*, std::size_t, int);
  static Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "mprotect"));
  const int r = real(addr, len, prot);
  if (r == 0 && (prot & PROT_WRITE) != 0 && len >= (std::size_t{1} << 20) && !stopped_mapped &&
      StopAt("mapped")) {
    stopped_mapped = true;
    raise(SIGSTOP);
  }
  return r;
}

int madvise(void* addr, std::size_t len, int advice) {
  using Real = int (*)(void*, std::size_t, int);
  static Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "madvise"));
#if defined(MADV_POPULATE_READ)
  if (advice == MADV_POPULATE_READ && std::getenv("E2E_HOOK_POPULATE_EIO") != nullptr) {
    errno = EIO;
    return -1;
  }
  if (advice == MADV_POPULATE_READ && std::getenv("E2E_HOOK_POPULATE_EINVAL") != nullptr) {
    errno = EINVAL;
    return -1;
  }
#endif
  if (advice == MADV_DONTNEED && ++dontneeds == CallToStopAt("dontneed")) raise(SIGSTOP);
  return real(addr, len, advice);
}

ssize_t write(int fd, const void* data, std::size_t n) {
  using Real = ssize_t (*)(int, const void*, std::size_t);
  static Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "write"));
  if (fd > 2) {
    ++writes;
    written_last = fd;
    if (writes == CallToStopAt("write")) raise(SIGSTOP);
  }
  return real(fd, data, n);
}

ssize_t read(int fd, void* data, std::size_t n) {
  using Real = ssize_t (*)(int, void*, std::size_t);
  static Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "read"));
  if (fd > 2) {
    ++reads;
    if (reads == CallToStopAt("read")) raise(SIGSTOP);
  }
  return real(fd, data, n);
}

ssize_t pread(int fd, void* data, std::size_t n, off_t at) {
  using Real = ssize_t (*)(int, void*, std::size_t, off_t);
  static Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "pread"));
  if (fd > 2 && ++preads == CallToStopAt("pread")) raise(SIGSTOP);
  return real(fd, data, n, at);
}

int flock(int fd, int operation) {
  using Real = int (*)(int, int);
  static Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "flock"));
  if (std::getenv("E2E_HOOK_NOLCK") != nullptr) {
    errno = ENOLCK;
    return -1;
  }
  return real(fd, operation);
}

int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*), void* arg) {
  using Real = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
  static Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "pthread_create"));
  if (std::getenv("E2E_HOOK_NOTHREAD") != nullptr) return EAGAIN;
  const int r = real(thread, attr, start, arg);
  if (r == 0 && ++threads == CallToStopAt("thread")) raise(SIGSTOP);
  return r;
}

int ftruncate(int fd, off_t length) {
  using Real = int (*)(int, off_t);
  static Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "ftruncate"));
  if (!stopped_ftruncate && StopAt("ftruncate")) {
    stopped_ftruncate = true;
    raise(SIGSTOP);
  }
  return real(fd, length);
}

int close(int fd) {
  using Real = int (*)(int);
  static Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "close"));
  if (fd == written_last && !stopped_close && StopAt("close")) {
    stopped_close = true;
    raise(SIGSTOP);
  }
  return real(fd);
}

}  // extern "C"
