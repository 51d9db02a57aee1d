// File: sanitizers.h
//
// Which sanitizer a build runs under, for the code and tests that must
// behave otherwise there. GCC says so by macros, clang by __has_feature.
//
//   KOR_ASAN       under AddressSanitizer
//   KOR_SANITIZED  under AddressSanitizer or ThreadSanitizer: both take
//                  SIGSEGV for themselves and map memory of their own for
//                  every thread

#ifndef UTILS_SANITIZERS_H_
#define UTILS_SANITIZERS_H_

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KOR_ASAN 1
#endif
#if __has_feature(thread_sanitizer)
#define KOR_TSAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define KOR_ASAN 1
#endif
#if defined(__SANITIZE_THREAD__)
#define KOR_TSAN 1
#endif
#if defined(KOR_ASAN) || defined(KOR_TSAN)
#define KOR_SANITIZED 1
#endif

#endif  // UTILS_SANITIZERS_H_
