// A line in place of SIGSEGV when the stack limit is reached
// (utils/stack_limit.h).

#include "utils/stack_limit.h"

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "utils/fd.h"
#include "utils/sanitizers.h"

namespace utils {

namespace {

// Set before the handler is, and only read in it.
char line[256];
std::size_t line_size = 0;
std::uintptr_t stack_top = 0;    // near the top of the first thread's stack
std::uintptr_t stack_limit = 0;  // its limit in bytes
struct sigaction segv_before;
// The handler's own stack: the one that overflowed has no room left.
alignas(16) char handler_stack[64 << 10];

extern "C" void OnSegv(int sig, siginfo_t* info, void* context) {
  (void)context;
  const auto at = reinterpret_cast<std::uintptr_t>(info != nullptr ? info->si_addr : nullptr);
  // Below the top by no more than the limit and the gap the kernel keeps
  // below a stack, where nothing else is mapped: the stack could not grow.
  constexpr std::uintptr_t Gap = std::uintptr_t{1} << 20;
  if (info != nullptr && info->si_code > 0 && at < stack_top && stack_top - at <= stack_limit + Gap) {
    (void)WriteAll(STDERR_FILENO, line, line_size);
    ::_exit(1);
  }
  // Any other fault: as before (it happens again when this returns).
  ::sigaction(sig, &segv_before, nullptr);
}

}  // namespace

void ReportStackExhaustion(std::string_view prefix) {
#if defined(KOR_SANITIZED)
  // A sanitizer reports the fault itself.
  (void)prefix;
  return;
#endif
  struct rlimit r;
  if (::getrlimit(RLIMIT_STACK, &r) != 0 || r.rlim_cur == RLIM_INFINITY) return;
  int here = 0;
  stack_top = reinterpret_cast<std::uintptr_t>(&here);
  stack_limit = static_cast<std::uintptr_t>(r.rlim_cur);
  const std::string text = std::string(prefix) + "the stack limit (ulimit -s) of " +
                           std::to_string(r.rlim_cur / 1024) + " KiB is too small for this run\n";
  line_size = std::min(text.size(), sizeof line);
  std::memcpy(line, text.data(), line_size);
  stack_t alt;
  std::memset(&alt, 0, sizeof alt);
  alt.ss_sp = handler_stack;
  alt.ss_size = sizeof handler_stack;
  if (::sigaltstack(&alt, nullptr) != 0) return;
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_sigaction = OnSegv;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  (void)::sigaction(SIGSEGV, &action, &segv_before);
}

}  // namespace utils
