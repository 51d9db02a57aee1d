// File: kept.h
//
// Internal to the json library; do not include from elsewhere.
//
// Canonical texts: containers of a quoted text kept as they stand in the
// string that holds them, their canonical compact text with each quotation
// mark as \" (they hold no other reverse solidus), and large objects kept as
// the canonical texts of their members (json/tree/member_text.h). Such a
// value opens into a tree the first time its members or elements are asked
// for or it is changed.

#ifndef JSON_TREE_KEPT_H_
#define JSON_TREE_KEPT_H_

#include <cstddef>
#include <string_view>

#include "json/json.h"
#include "json/tree/member_text.h"

namespace json::internal {

// Kept
//
// A container kept as text: its canonical text (Tag::CanonicalText: `data`
// is the text, `size` bytes) or the sorted texts of its members
// (Tag::MemberTexts: `data` is `size` MemberText). It opens into
// `tree`, a tree in `arena`, the first time its members or elements are
// asked for or it is changed; from then on that tree is the value, and
// writing and comparing go by it.
struct Kept {
  const void* data;
  std::size_t size;
  Arena* arena;
  Value tree;
  bool opened = false;
  bool object = true;  // else an array (Tag::CanonicalText)
};

// Builds the tree of `kept` in its arena (`members`: it is kept as member
// texts).
void Open(Kept& kept, bool members);

// The tree of a canonical text, in `arena`: the text was read once already,
// and is read again as it stands, its strings views into it (they hold no
// escapes). Defined by the reader (json/reader.cc).
Value ReadCanonicalText(std::string_view text, Arena& arena);

// The value of a canonical text of `kind`, as the reader holds it: a
// container as Tag::CanonicalText with its pointer at its text, until
// KeepIn gives it its Kept in `arena`.
Value ValueOfText(TextKind kind, std::string_view text);
Value KeepIn(const Value& v, bool object, Arena& arena);

// The member that the member text `m` holds, its value kept in `arena`.
Member MemberOf(const MemberText& m, Arena& arena);

// The compact text of a canonical text: every \" as a quotation mark.
// Writes it with `append(data, size)`.
template <typename Append>
void Unescape(std::string_view quoted, Append&& append) {
  std::size_t from = 0;
  for (std::size_t i = quoted.find('\\'); i != std::string_view::npos; i = quoted.find('\\', from)) {
    append(quoted.data() + from, i - from);
    from = i + 1;  // the quotation mark after it is kept
  }
  append(quoted.data() + from, quoted.size() - from);
}

}  // namespace json::internal

#endif  // JSON_TREE_KEPT_H_
