// The one way this program starts threads (utils/threads.h).

#include "utils/threads.h"

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>
#if defined(__linux__)
#include <sched.h>
#endif

#include <cstdint>
#include <thread>

namespace utils {

unsigned Processors() {
  unsigned n = 0;
#if defined(__linux__)
  cpu_set_t set;
  if (::sched_getaffinity(0, sizeof set, &set) == 0) n = static_cast<unsigned>(CPU_COUNT(&set));
#endif
  if (n == 0) n = std::thread::hardware_concurrency();
  return n == 0 ? 1 : n;
}

namespace {

// The room a limit leaves, or SIZE_MAX where there is none.
std::size_t Room(int resource) {
  struct rlimit r;
  if (::getrlimit(resource, &r) != 0 || r.rlim_cur == RLIM_INFINITY) return SIZE_MAX;
  return static_cast<std::size_t>(r.rlim_cur);
}

}  // namespace

ThreadPlan ThreadPlan::ForThisProcess(std::size_t source_bytes) {
  ThreadPlan plan;
  const unsigned processors = Processors();
  plan.threads = std::min(processors - 1, MostThreads);
  // A thread's stack and the memory of what it reads ahead come on top of
  // what one thread needs (about the source's size and a third): where a
  // limit could be reached by them, one thread does it all, so that any
  // processor count derives what one derives.
  constexpr std::size_t Margin = std::size_t{256} << 20;
  std::size_t room = Room(RLIMIT_AS);
#if defined(RLIMIT_DATA)
  room = std::min(room, Room(RLIMIT_DATA));
#endif
  if (room != SIZE_MAX && (source_bytes > (room - std::min(room, Margin)) / 3)) plan.threads = 0;
  return plan;
}

void* Beside::Enter(void* body) {
  static_cast<Body*>(body)->Run();
  return nullptr;
}

bool Beside::Launch() {
  // Every asynchronous signal blocked while the thread starts, so that it
  // starts with them blocked; the signals a thread's own fault raises
  // (SIGBUS, SIGSEGV and the like) are left to it.
  sigset_t all, before;
  sigfillset(&all);
  for (int sig : {SIGBUS, SIGSEGV, SIGFPE, SIGILL, SIGTRAP, SIGABRT, SIGSYS}) sigdelset(&all, sig);
  if (::pthread_sigmask(SIG_BLOCK, &all, &before) != 0) return false;
  pthread_attr_t attr;
  bool started = false;
  if (::pthread_attr_init(&attr) == 0) {
    // A size the system refuses (below its least, or not whole pages)
    // leaves its default.
    (void)::pthread_attr_setstacksize(&attr, StackBytes);
    started = ::pthread_create(&thread_, &attr, &Beside::Enter, body_.get()) == 0;
    ::pthread_attr_destroy(&attr);
  }
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return started;
}

void Beside::Join() {
  if (body_ == nullptr) return;
  ::pthread_join(thread_, nullptr);
  const std::exception_ptr fault = body_->fault;
  body_.reset();
  if (fault != nullptr) std::rethrow_exception(fault);
}

void Beside::Stop() noexcept {
  if (body_ == nullptr) return;
  stop_.store(true, std::memory_order_relaxed);
  ::pthread_join(thread_, nullptr);
  body_.reset();
}

}  // namespace utils
