// File: check.h
//
// Private to the json library's reader; do not include from elsewhere.
//
// The canonical check: a sink of the walk (json/read/walk.h) over a quoted
// text that builds nothing and stops at the first byte that is not in
// canonical compact form (whitespace, keys out of order or repeated, a
// string written otherwise, a number written otherwise). What lies deep in
// a large quoted text mostly passes it, and is then kept as its canonical
// text.

#ifndef JSON_READ_CHECK_H_
#define JSON_READ_CHECK_H_

#include <cstddef>
#include <string_view>

#include "json/internal/number.h"
#include "json/json.h"
#include "json/read/quoted_view.h"
#include "json/read/sort.h"
#include "json/read/walk.h"

namespace json::read {

// Whether the number `text` is written as it stands.
inline bool CanonicalNumberText(std::string_view text) {
  if (internal::IsShortInteger(text)) return true;
  char buf[internal::CanonicalRoom];
  const std::size_t n = internal::CanonicalNumber(text, buf);
  return n == 0 || std::string_view(buf, n) == text;
}

class CanonicalCheck {
 public:
  // At most `levels_left` levels (and a few dozen: deeper containers are
  // left to the keeper, so that no byte is looked at by many checks).
  explicit CanonicalCheck(std::size_t levels_left) : deepest_(levels_left < Most ? levels_left : Most) {}

  static Take Before(const QuotedView& /*in*/, char /*c*/) { return Take::Walk; }
  bool Open(const QuotedView& /*in*/, bool object) {
    if (depth_ == deepest_) return false;
    levels_[depth_++] = Level{object, nullptr, 0};
    return true;
  }
  bool Key(const QuotedView& in, std::string_view key, const char* /*open*/, const char* /*close*/) {
    if (!in.verbatim) return false;
    Level& l = levels_[depth_ - 1];
    if (l.last_key != nullptr &&
        !(internal::CompareKeys(std::string_view(l.last_key, l.last_key_size), key) < 0)) {
      return false;
    }
    l.last_key = key.data();  // (never null: it points into the text)
    l.last_key_size = key.size();
    return true;
  }
  static bool String(const QuotedView& in, std::string_view /*s*/, const char* /*open*/) {
    return in.verbatim;
  }
  static bool Number(const QuotedView& /*in*/, std::string_view text) { return CanonicalNumberText(text); }
  static bool Literal(const QuotedView& /*in*/, char /*c*/, const char* /*at*/) { return true; }
  bool Close(const QuotedView& /*in*/) {
    --depth_;
    return true;
  }
  static constexpr bool TakesSpace = false;
  static bool Space() { return false; }
  std::size_t depth() const { return depth_; }
  bool in_object() const { return levels_[depth_ - 1].object; }

 private:
  static constexpr std::size_t Most = 48;
  // Trivial, and left uninitialized: a level is set when it is entered.
  struct Level {
    bool object;
    const char* last_key;  // null before the first key
    std::size_t last_key_size;
  };
  const std::size_t deepest_;
  std::size_t depth_ = 0;
  Level levels_[Most];
};

// Where the container at `p` ends, when its text is valid and already in
// canonical compact form; nullptr otherwise.
const char* CanonicalEnd(const char* p, const char* end, std::size_t levels_left);

}  // namespace json::read

#endif  // JSON_READ_CHECK_H_
