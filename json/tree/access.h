// File: access.h
//
// Private to the json library's reader and tree; do not include from
// elsewhere.
//
// The one door into the representation of values, arenas and documents that
// the public header keeps closed: the reader's sinks build values with it.

#ifndef JSON_TREE_ACCESS_H_
#define JSON_TREE_ACCESS_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "json/json.h"

namespace json::internal {

// QuotedDocument
//
// A document read in the same pass from a string of another text (a quoted
// text, json/projection.h), and that string's content as it stands in the
// text.
struct QuotedDocument {
  Document doc;
  // The string's content as it stands in the text, escapes and all: no
  // escapes but \", only printable ASCII.
  std::string_view escaped;
  // The arena of the document the string belongs to, and the string's
  // bytes once Bytes has decoded them there.
  Arena* arena = nullptr;
  std::optional<std::string_view> decoded;

  std::string_view Bytes();
};

// QuotedTree
//
// A string whose content is the compact text of `*tree`
// (Arena::QuotedTextOf), and those bytes once Bytes has made them in
// `arena`.
struct QuotedTree {
  const Value* tree;
  Arena* arena;
  std::optional<std::string_view> bytes;

  std::string_view Bytes();
};

struct Access {
  using Tag = Value::Tag;

  static Value Make(Tag tag, std::uint64_t size, const void* ptr, bool plain = false) {
    return Value(tag, size, ptr, plain);
  }
  static Tag TagOf(const Value& v) { return v.tag(); }
  static std::uint64_t SizeOf(const Value& v) { return v.size(); }
  static const void* PtrOf(const Value& v) { return v.ptr_; }
  // Whether the writer may copy the bytes of the string `v`, or the keys of
  // the object `v`, as they are (Value's plain bit).
  static bool PlainOf(const Value& v) { return v.plain(); }
  static void SetSize(Value& v, std::uint64_t size) { v.set_size(size); }
  // Points a string's or a number text's `v` at a copy of its bytes.
  static void SetPtr(Value& v, const void* ptr) { v.ptr_ = ptr; }
  // `v`, or for a container kept as its canonical text the tree it opens
  // into.
  static const Value& Opened(const Value& v) { return v.Opened(); }

  // Gives `block`, from malloc, to `arena`, to be freed with it.
  static void Adopt(Arena& arena, void* block);
  // Gives `other`, and so everything in it, to `arena`, to be freed with it.
  static void AdoptArena(Arena& arena, std::unique_ptr<Arena> other) {
    arena.arenas_.push_back(std::move(other));
  }
  // Room for `more` blocks, so that as many Adopt calls cannot fail.
  static void ReserveAdopted(Arena& arena, std::size_t more) {
    const std::size_t room = arena.adopted_.size() + more;
    if (room > arena.adopted_.capacity())
      arena.adopted_.reserve(std::max(room, 2 * arena.adopted_.capacity()));
  }

  static void SetText(Document& doc, std::unique_ptr<std::string> text) { doc.text_ = std::move(text); }
  static void AddQuoted(Document& doc, std::unique_ptr<QuotedDocument> q) {
    doc.quoted_.push_back(std::move(q));
  }
};

}  // namespace json::internal

#endif  // JSON_TREE_ACCESS_H_
