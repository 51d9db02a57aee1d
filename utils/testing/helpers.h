// File: helpers.h
//
// For tests only: small helpers that the tests of several libraries share.

#ifndef UTILS_TESTING_HELPERS_H_
#define UTILS_TESTING_HELPERS_H_

#include <cstdio>
#include <string>

namespace utils::testing {

// Byte `b` as a failed check names it: "0x" and two lower-case hex digits.
inline std::string ByteName(int b) {
  char name[8];
  std::snprintf(name, sizeof name, "0x%02x", b);
  return name;
}

}  // namespace utils::testing

#endif  // UTILS_TESTING_HELPERS_H_
