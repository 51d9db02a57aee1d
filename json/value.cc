/*
 * Makes, reads and compares JSON values, each held as a tag with a size and a pointer, or with an
 * integer. The accessors go by the tag and give nullopt, an empty span or null when the value is
 * of another kind. Some forms are worked out late: containers kept as text become a tree in
 * Opened(), and quoted strings get their bytes in Bytes(), both at the first request, with the
 * result kept for later ones. Find() and Equal() reach containers through these same accessors,
 * and both count on members being in key order.
 */
#include "json/json.h"

#include <charconv>
#include <cstring>
#include <system_error>
#include <utility>
#include <vector>

#include "json/internal/number.h"
#include "json/tree/access.h"
#include "json/tree/kept.h"
#include "json/tree/sort.h"

namespace json {

using internal::Access;

std::string_view KindName(Kind kind) {
  switch (kind) {
    case Kind::Null: return "null";
    case Kind::Boolean: return "a boolean";
    case Kind::Number: return "a number";
    case Kind::String: return "a text";
    case Kind::Array: return "an array";
    case Kind::Object: return "an object";
  }
  return "an unknown value";
}

Value Value::Boolean(bool b) { return Value(b ? Tag::True : Tag::False, 0, nullptr); }

// The text is not checked to be a number, and its pointer is passed on without a copy here, so the
// bytes must outlast the value.
Value Value::NumberText(std::string_view text) { return Value(Tag::NumberText, text.size(), text.data()); }

Value Value::Integer(std::int64_t i) {
  Value v(Tag::Integer, 0, nullptr);
  v.int_ = i;
  return v;
}

Value Value::String(std::string_view utf8) { return Value(Tag::String, utf8.size(), utf8.data()); }

// Unescapes in two passes: the first only adds up the decoded size, the second fills a block of
// exactly that size.
std::string_view internal::QuotedDocument::Bytes() {
  if (!decoded) {
    std::size_t size = 0;
    Unescape(escaped, [&size](const char* /*p*/, std::size_t n) { size += n; });
    // An escape is longer than what it stands for, so equal sizes mean there was none and the
    // source bytes serve as they are. The 9 bytes {\"a\":1} decode to 7 and need the block.
    if (size == escaped.size()) {
      decoded = escaped;
    } else {
      char* out = static_cast<char*>(arena->Allocate(size));
      // The view is taken before the second pass, which moves `out` to the end of the block.
      decoded = std::string_view(out, size);
      Unescape(escaped, [&out](const char* p, std::size_t n) {
        std::memcpy(out, p, n);
        out += n;
      });
    }
  }
  return *decoded;
}

// The tree is written out once, so changes made to it after the first call do not show in these
// bytes.
std::string_view internal::QuotedTree::Bytes() {
  if (!bytes) bytes = arena->Copy(WriteCompact(*tree));
  return *bytes;
}

Kind Value::kind() const {
  switch (tag()) {
    case Tag::Null: return Kind::Null;
    case Tag::False:
    case Tag::True: return Kind::Boolean;
    case Tag::NumberText:
    case Tag::Integer: return Kind::Number;
    case Tag::String:
    case Tag::ReadString:
    case Tag::QuotedTree:
    case Tag::QuotedDocument: return Kind::String;
    case Tag::Array: return Kind::Array;
    case Tag::Object:
    case Tag::MemberTexts: return Kind::Object;
    // This tag covers arrays and objects alike; the flag tells them apart without opening the
    // text.
    case Tag::CanonicalText:
      return static_cast<const internal::Kept*>(ptr_)->object ? Kind::Object : Kind::Array;
  }
  return Kind::Null;
}

Document::Document() = default;
Document::~Document() = default;
// A document moved from has no tree left, not a handle to one it lost.
Document::Document(Document&& other) noexcept
    : text_(std::move(other.text_)),
      arena_(std::move(other.arena_)),
      quoted_(std::move(other.quoted_)),
      root_(std::exchange(other.root_, Value())) {}

Document& Document::operator=(Document&& other) noexcept {
  text_ = std::move(other.text_);
  arena_ = std::move(other.arena_);
  quoted_ = std::move(other.quoted_);
  root_ = std::exchange(other.root_, Value());
  return *this;
}

std::optional<bool> Value::AsBoolean() const {
  if (tag() == Tag::True) return true;
  if (tag() == Tag::False) return false;
  return std::nullopt;
}

// A number held as Tag::Integer gives nullopt too, so callers must then try AsInteger(), as
// NumberDecimal() does.
std::optional<std::string_view> Value::AsNumberText() const {
  if (tag() != Tag::NumberText) return std::nullopt;
  return std::string_view(static_cast<const char*>(ptr_), size());
}

std::optional<std::int64_t> Value::AsInteger() const {
  if (tag() == Tag::Integer) return int_;
  if (tag() != Tag::NumberText) return std::nullopt;
  const char* p = static_cast<const char*>(ptr_);
  std::int64_t i;
  const auto r = std::from_chars(p, p + size(), i);
  // The whole text must be used up: "12" gives 12, but "1.0" stops at the point and
  // 9223372036854775808 is out of range, so both give nullopt.
  if (r.ec != std::errc() || r.ptr != p + size()) return std::nullopt;
  return i;
}

std::optional<std::string_view> Value::AsString() const {
  switch (tag()) {
    case Tag::String:
    case Tag::ReadString: return std::string_view(static_cast<const char*>(ptr_), size());
    // The const is cast away because Bytes() stores its result on the first call, so even this
    // read can write.
    case Tag::QuotedTree: return static_cast<internal::QuotedTree*>(const_cast<void*>(ptr_))->Bytes();
    case Tag::QuotedDocument: return static_cast<internal::QuotedDocument*>(const_cast<void*>(ptr_))->Bytes();
    default: return std::nullopt;
  }
}

const Value& Value::Opened() const {
  if (tag() != Tag::CanonicalText && tag() != Tag::MemberTexts) return *this;
  auto* kept = static_cast<internal::Kept*>(const_cast<void*>(ptr_));
  if (!kept->opened) internal::Open(*kept, tag() == Tag::MemberTexts);
  return kept->tree;
}

// An empty span means either an empty array or no array at all; kind() tells which.
std::span<Value> Value::items() const {
  const Value& v = Opened();
  if (v.tag() != Tag::Array) return {};
  return {static_cast<Value*>(const_cast<void*>(v.ptr_)), v.size()};
}

std::span<Member> Value::members() const {
  const Value& v = Opened();
  if (v.tag() != Tag::Object) return {};
  return {static_cast<Member*>(const_cast<void*>(v.ptr_)), v.size()};
}

Value* Value::Find(std::string_view key) const {
  const std::span<Member> m = members();
  // The search stops at the first key not below the wanted one, which may be another key: looking
  // for "b" among "a" and "c" lands on "c", hence the check that follows.
  const auto it = internal::LowerBound(m, key);
  if (it == m.end() || it->key != key) return nullptr;
  return &it->value;
}

// ---------------------------------------------------------------------------
// Equal

namespace {

// The value must be a number, since AsInteger() is dereferenced unchecked. The longest int64 takes
// 20 characters, so the buffer always suffices.
internal::Decimal NumberDecimal(const Value& v) {
  if (auto t = v.AsNumberText()) return internal::ToDecimal(*t);
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, *v.AsInteger());
  return internal::ToDecimal(std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)));
}

}  // namespace

// Pairs still to be compared wait in a vector instead of on the call stack, so deep nesting cannot
// overflow it.
bool Equal(const Value& a, const Value& b) {
  std::vector<std::pair<const Value*, const Value*>> todo{{&a, &b}};
  while (!todo.empty()) {
    auto [x, y] = todo.back();
    todo.pop_back();
    // A container kept as its text is compared as the tree it opens into.
    x = &x->Opened();
    y = &y->Opened();
    if (x->kind() != y->kind()) return false;
    switch (x->kind()) {
      case Kind::Null: break;
      case Kind::Boolean:
        if (x->AsBoolean() != y->AsBoolean()) return false;
        break;
      case Kind::Number:
        // Both sides become decimals first, so an Integer 5 can match the text "5".
        if (!internal::SameDecimal(NumberDecimal(*x), NumberDecimal(*y))) return false;
        break;
      case Kind::String:
        if (x->AsString() != y->AsString()) return false;
        break;
      case Kind::Array: {
        auto xs = x->items(), ys = y->items();
        if (xs.size() != ys.size()) return false;
        for (std::size_t i = 0; i < xs.size(); ++i) todo.push_back({&xs[i], &ys[i]});
        break;
      }
      case Kind::Object: {
        auto xs = x->members(), ys = y->members();
        if (xs.size() != ys.size()) return false;
        // Members are paired by position, which works only because both objects hold their keys in
        // the same order.
        for (std::size_t i = 0; i < xs.size(); ++i) {
          if (xs[i].key != ys[i].key) return false;
          todo.push_back({&xs[i].value, &ys[i].value});
        }
        break;
      }
    }
  }
  return true;
}

}  // namespace json
