// File: stack_limit.h
//
// A stack limit too small for a program (`ulimit -s` of a few KiB) ends it
// with a line on standard error and exit status 1, not with SIGSEGV.

#ifndef UTILS_STACK_LIMIT_H_
#define UTILS_STACK_LIMIT_H_

#include <string_view>

namespace utils {

// ReportStackExhaustion
//
// From now on, a fault of the calling thread (the program's first) on the
// stack below what its limit allows writes `prefix` and "the stack limit
// (ulimit -s) of N KiB is too small for this run" and a line feed to
// standard error, and ends the process with status 1. Other faults go on
// as before. Call it once, from main, before the work begins; it sets an
// alternate stack for the handler. Does nothing where the stack has no
// limit, or the handler cannot be set.
//
// Example:
//   int main() {
//     utils::ReportStackExhaustion("gen_kor_addr: ");
//     ...
//   }
void ReportStackExhaustion(std::string_view prefix);

}  // namespace utils

#endif  // UTILS_STACK_LIMIT_H_
