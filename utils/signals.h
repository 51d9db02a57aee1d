// File: signals.h
//
// Threads that a command starts for its own work, and the signals they take.

#ifndef UTILS_SIGNALS_H_
#define UTILS_SIGNALS_H_

#include <pthread.h>
#include <signal.h>

namespace utils {

// AsyncSignalsBlocked
//
// While it lives, the calling thread blocks every asynchronous signal, so
// that a thread started meanwhile takes none: those stay with the threads
// that were there before. The signals a thread's own fault raises (SIGBUS,
// SIGSEGV and the like) are left to it. The caller's mask is put back when
// it ends.
//
// Example:
//   {
//     const utils::AsyncSignalsBlocked blocked;
//     std::thread helper(work);
//   }
class AsyncSignalsBlocked {
 public:
  AsyncSignalsBlocked() {
    sigset_t all;
    sigfillset(&all);
    for (int sig : {SIGBUS, SIGSEGV, SIGFPE, SIGILL, SIGTRAP, SIGABRT, SIGSYS}) sigdelset(&all, sig);
    ok_ = ::pthread_sigmask(SIG_BLOCK, &all, &before_) == 0;
  }
  ~AsyncSignalsBlocked() {
    if (ok_) ::pthread_sigmask(SIG_SETMASK, &before_, nullptr);
  }
  AsyncSignalsBlocked(const AsyncSignalsBlocked&) = delete;
  AsyncSignalsBlocked& operator=(const AsyncSignalsBlocked&) = delete;

  // Whether the signals are blocked.
  bool ok() const { return ok_; }

 private:
  sigset_t before_;
  bool ok_;
};

}  // namespace utils

#endif  // UTILS_SIGNALS_H_
