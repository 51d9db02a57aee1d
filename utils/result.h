// File: result.h
//
// A value or an error, for operations that can fail. C++20 has no
// std::expected, so this is the small subset of it the project uses.

#ifndef UTILS_RESULT_H_
#define UTILS_RESULT_H_

#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace utils {

// Error
//
// An error with a fixed message. Package-level error values are compared by
// their message, so a test can write `EXPECT_EQ(r.error(), errBits8To5)`.
class Error {
 public:
  explicit Error(std::string message) : message_(std::move(message)) {}
  // A message that lives as long as the program (a literal): nothing is
  // set aside for it, so that a package-level error made before main
  // cannot fail, even where memory is short.
  struct Fixed {
    const char* text;
  };
  explicit Error(Fixed fixed) : fixed_(fixed.text) {}

  std::string message() const { return fixed_ != nullptr ? std::string(fixed_) : message_; }

  friend bool operator==(const Error& a, const Error& b) { return a.message() == b.message(); }

 private:
  std::string message_;
  const char* fixed_ = nullptr;
};

// Result<T, E>
//
// Holds either a `T` or an `E`. There is no default constructor, so a
// function cannot `return {};` by mistake; the caller tests `ok()` first.
//
// Example:
//   Result<std::string> r = address::Format("P", "kor", bytes);
//   if (!r.ok()) return Fail(r.error());
//   Use(r.value());
template <typename T, typename E = Error>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Result(E error) : v_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return v_.index() == 0; }

  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }

  const E& error() const { return std::get<1>(v_); }

 private:
  std::variant<T, E> v_;
};

}  // namespace utils

#endif  // UTILS_RESULT_H_
