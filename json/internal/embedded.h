// File: embedded.h
//
// Internal to the json library; do not include from elsewhere.
//
// Values kept as the text they were read from, inside a string of another
// text (ReadOptions::text_depth): their canonical compact text escaped as a
// string holds it, each quotation mark as \" (they hold no reverse solidus).

#ifndef JSON_INTERNAL_EMBEDDED_H_
#define JSON_INTERNAL_EMBEDDED_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "json/json.h"

namespace json::internal {

// EmbeddedMember
//
// A member of an object kept as member texts: `\"key\":value`, `size` bytes
// at `text`, the key's `key_size` bytes at text + 2. A member whose text is
// not canonical is kept as a tree instead: InTree is set in `key_size`, and
// `text` points to its Member in the arena. `prefix` is the key's first
// eight bytes, big-endian, zeros after a shorter key: the sort key.
struct EmbeddedMember {
  static constexpr std::uint32_t InTree = std::uint32_t{1} << 31;

  std::uint64_t prefix;
  const char* text;
  std::uint32_t key_size;
  std::uint32_t size;

  bool in_tree() const { return (key_size & InTree) != 0; }
  const Member& member() const { return *reinterpret_cast<const Member*>(text); }
  std::string_view key() const { return in_tree() ? member().key : std::string_view(text + 2, key_size); }
};

inline std::uint64_t KeyPrefix(std::string_view key) {
  unsigned char b[8] = {};
  std::memcpy(b, key.data(), key.size() < 8 ? key.size() : 8);
  std::uint64_t p = 0;
  for (unsigned char c : b) p = p << 8 | c;
  return p;
}

// The compact text of an embedded text: every \" as a quotation mark.
// Writes it with `append(data, size)`.
template <typename Append>
void Unescape(std::string_view embedded, Append&& append) {
  std::size_t from = 0;
  for (std::size_t i = embedded.find('\\'); i != std::string_view::npos; i = embedded.find('\\', from)) {
    append(embedded.data() + from, i - from);
    from = i + 1;  // the quotation mark after it is kept
  }
  append(embedded.data() + from, embedded.size() - from);
}

}  // namespace json::internal

#endif  // JSON_INTERNAL_EMBEDDED_H_
