// File: check.h
//
// Private to the json library's reader; do not include from elsewhere.
//
// Canonical compact form, written once: the rule that one container follows
// as its text is read (Canonical), which the keeper (json/read/keeper.h)
// applies to each container it builds, and the canonical check, a sink of
// the walk (json/read/walk.h) over a quoted text that builds nothing and
// stops at the first byte the rule refuses. What lies deep in a large quoted
// text mostly passes the check, and is then kept as its canonical text.

#ifndef JSON_READ_CHECK_H_
#define JSON_READ_CHECK_H_

#include <cstddef>
#include <string_view>

#include "json/internal/number.h"
#include "json/json.h"
#include "json/read/quoted_view.h"
#include "json/read/walk.h"
#include "json/tree/sort.h"

namespace json::read {

// Canonical
//
// Whether a container's text is in canonical compact form, so far: no
// whitespace, keys strictly rising in byte order (each key once), keys and
// strings verbatim, numbers in canonical notation, and every value in it
// canonical. Trivial, and left uninitialized until Start.
class Canonical {
 public:
  void Start() {
    ok_ = true;
    last_key_ = nullptr;
  }
  // Each returns whether the container is still canonical.
  bool Key(const StringToken& key) {
    // (Once out of order, an object stays so: no more comparing.)
    ok_ = ok_ && key.verbatim &&
          (last_key_ == nullptr ||
           internal::CompareKeys(std::string_view(last_key_, last_key_size_), key.value) < 0);
    last_key_ = key.value.data();  // (never null: it points into the text)
    last_key_size_ = key.value.size();
    return ok_;
  }
  bool Value(bool canonical) { return ok_ = ok_ && canonical; }
  bool Space() { return ok_ = false; }
  bool ok() const { return ok_; }
  // The rule as it is once the members that `after` saw (from its Start,
  // `first` the first of their keys) have followed those seen here.
  void Follow(const Canonical& after, std::string_view first) {
    ok_ = ok_ && after.ok_ &&
          (last_key_ == nullptr ||
           internal::CompareKeys(std::string_view(last_key_, last_key_size_), first) < 0);
    if (after.last_key_ != nullptr) {
      last_key_ = after.last_key_;
      last_key_size_ = after.last_key_size_;
    }
  }

  // Whether a scalar is written as it stands.
  static bool String(const StringToken& s) { return s.verbatim; }
  static bool Number(std::string_view text) {
    if (internal::IsShortInteger(text)) return true;
    char buf[internal::CanonicalRoom];
    const std::size_t n = internal::CanonicalNumber(text, buf);
    return n == 0 || std::string_view(buf, n) == text;
  }

 private:
  bool ok_;
  const char* last_key_;  // null before the first key
  std::size_t last_key_size_;
};

class CanonicalCheck : public SinkBase {
 public:
  // At most `levels_left` levels (and a few dozen: deeper containers are
  // left to the keeper, so that no byte is looked at by many checks).
  explicit CanonicalCheck(std::size_t levels_left)
      : deepest_(levels_left < Deepest ? levels_left : Deepest) {}

  bool Open(const QuotedView& /*in*/, Kind /*kind*/, const Nesting& at) {
    if (at.depth == deepest_) return false;
    levels_[at.depth].Start();
    return true;
  }
  bool Key(const QuotedView& /*in*/, const StringToken& key, const Nesting& at) {
    return levels_[at.depth - 1].Key(key);
  }
  static bool String(const QuotedView& /*in*/, const StringToken& s, const Nesting& /*at*/) {
    return Canonical::String(s);
  }
  static bool Number(const QuotedView& /*in*/, std::string_view text, const Nesting& /*at*/) {
    return Canonical::Number(text);
  }
  static constexpr bool TakesSpace = false;
  static constexpr std::size_t Deepest = 48;

  // Reads the container at in.p when it is valid and canonical, then past
  // it; otherwise in.p is anywhere in it. Returns whether it was. (One
  // function with the walk's parts in it: most containers checked are
  // small, and calls would cost them more than their bytes do.)
  __attribute__((flatten)) static bool Passes(QuotedView& in, std::size_t levels_left) {
    CanonicalCheck check(levels_left);
    return Walk<false>(in, check);
  }

 private:
  const std::size_t deepest_;
  Canonical levels_[Deepest];
};

}  // namespace json::read

#endif  // JSON_READ_CHECK_H_
