// File: builder.h
//
// Private to the json library's reader; do not include from elsewhere.
//
// How the sinks that build a tree (json/read/tree_sink.h,
// json/read/keeper.h) put values together: the members and elements of the
// open containers on scratch stacks, and each container made in the arena
// when it closes.

#ifndef JSON_READ_BUILDER_H_
#define JSON_READ_BUILDER_H_

#include <algorithm>
#include <cstddef>
#include <string_view>
#include <vector>

#include "json/json.h"
#include "json/tree/access.h"
#include "json/tree/sort.h"

namespace json::read {

class Builder {
 public:
  explicit Builder(Arena& arena) : arena_(arena) {}

  Arena& arena() const { return arena_; }

  // Where a container of `kind` that opens now starts on the stacks.
  std::size_t Start(Kind kind) const { return kind == Kind::Object ? members_.size() : items_.size(); }

  // A member of the innermost object, its value to come (Put).
  void Key(std::string_view key) { members_.push_back(Member{key, Value()}); }
  // A member with its value.
  void Add(std::string_view key, const Value& v) { members_.push_back(Member{key, v}); }
  // The value of the last Key, or (not `in_object`) an element.
  void Put(bool in_object, const Value& v) {
    if (in_object) {
      members_.back().value = v;
    } else {
      items_.push_back(v);
    }
  }

  // The container of `kind` whose members or elements begin at `start`,
  // taken off the stacks: an object in key order, each key once, marked
  // plain (Value's plain bit) when `plain_keys` tells that the writer
  // escapes nothing in any of its keys.
  Value Close(Kind kind, std::size_t start, bool plain_keys = false) {
    using internal::Access;
    using Tag = Access::Tag;
    if (kind == Kind::Object) {
      const std::size_t n = members_.size() - start;
      if (n == 0) return Access::Make(Tag::Object, 0, nullptr);
      Member* out = static_cast<Member*>(arena_.Allocate(n * sizeof(Member)));
      const std::size_t count = internal::SortMembers(members_.data() + start, n, out);
      members_.resize(start);
      return Access::Make(Tag::Object, count, out, plain_keys);
    }
    const std::size_t n = items_.size() - start;
    if (n == 0) return Access::Make(Tag::Array, 0, nullptr);
    Value* out = static_cast<Value*>(arena_.Allocate(n * sizeof(Value)));
    std::copy(items_.begin() + static_cast<std::ptrdiff_t>(start), items_.end(), out);
    items_.resize(start);
    return Access::Make(Tag::Array, n, out);
  }
  // Takes them off the stacks, making nothing.
  void Drop(Kind kind, std::size_t start) {
    if (kind == Kind::Object) {
      members_.resize(start);
    } else {
      items_.resize(start);
    }
  }

 private:
  Arena& arena_;
  std::vector<Value> items_;
  std::vector<Member> members_;
};

}  // namespace json::read

#endif  // JSON_READ_BUILDER_H_
