// File: member_text.h
//
// Private to the json library's reader and tree; do not include from
// elsewhere.
//
// Member texts: the members of a large object of a quoted text, each kept
// as its canonical text as it stands in the string (json/tree/kept.h), and
// the sort keys by which they are ordered.

#ifndef JSON_TREE_MEMBER_TEXT_H_
#define JSON_TREE_MEMBER_TEXT_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "json/json.h"
#include "utils/hex.h"

namespace json::internal {

// How a string and a member stand in a quoted text (json/read/quoted_view.h):
// \"content\" and \"key\":value.
inline constexpr std::size_t QuotedMarkSize = 2;  // \"
inline std::string_view QuotedContent(std::string_view raw) {
  return raw.substr(QuotedMarkSize, raw.size() - 2 * QuotedMarkSize);
}
inline constexpr std::size_t QuotedValueAt(std::size_t key_size) { return key_size + 2 * QuotedMarkSize + 1; }

// What a canonical text holds, as it was kept.
enum class TextKind : std::uint8_t { Null, False, True, Number, String, Array, Object };

// MemberText
//
// A member of an object kept as member texts: `\"key\":value`, `size` bytes
// at `text`, the key's bytes at text + QuotedMarkSize, and the kind of its
// value in `flags_and_key_size`. A member whose text is not
// canonical is kept as a tree instead: InTree is set in `flags_and_key_size`,
// and `text` points to its Member in the arena.
//
// `prefix` is the sort key: the key's first eight bytes, big-endian, zeros
// after a shorter key; or, with HexPrefix, for a key of "0x" and lower-case
// hexadecimal digits (as addresses and storage slots are), its first 16
// digits after "0x", four bits each, which tell many more keys apart.
struct MemberText {
  static constexpr std::uint32_t InTree = std::uint32_t{1} << 31;
  static constexpr std::uint32_t HexPrefix = std::uint32_t{1} << 30;
  static constexpr int KindShift = 27;  // TextKind, three bits
  static constexpr std::uint32_t MaxKeySize = (std::uint32_t{1} << KindShift) - 1;

  std::uint64_t prefix;
  const char* text;
  std::uint32_t flags_and_key_size;
  std::uint32_t size;

  bool in_tree() const { return (flags_and_key_size & InTree) != 0; }
  bool hex_prefix() const { return (flags_and_key_size & HexPrefix) != 0; }
  std::uint32_t key_size() const { return flags_and_key_size & MaxKeySize; }
  TextKind kind() const { return static_cast<TextKind>(flags_and_key_size >> KindShift & 7); }
  static std::uint32_t KindFlags(TextKind kind) { return static_cast<std::uint32_t>(kind) << KindShift; }
  const Member& member() const { return *reinterpret_cast<const Member*>(text); }
  std::string_view key() const {
    return in_tree() ? member().key : std::string_view(text + QuotedMarkSize, key_size());
  }
};

// SortKey
//
// The sort key of `key` after its first `head` bytes, which it must have:
// with `hex`, the 16 bytes there as lower-case hexadecimal digits, four bits
// each, or false when one of them is not such a digit (upper case or none);
// without, the eight bytes there, big-endian. Both count zeros past the end
// of the key. Among keys that share the head, sort keys of one kind are in
// the order of the keys' bytes, and equal where those bytes are.
inline bool SortKey(std::string_view key, std::size_t head, bool hex, std::uint64_t& prefix) {
  const std::string_view rest = key.substr(head);
  std::uint64_t p = 0;
  if (!hex) {
    unsigned char b[8] = {};
    if (!rest.empty()) std::memcpy(b, rest.data(), rest.size() < 8 ? rest.size() : 8);
    for (unsigned char c : b) p = p << 8 | c;
    prefix = p;
    return true;
  }
  unsigned char bad = 0;
  const std::size_t digits = rest.size() < 16 ? rest.size() : 16;
  for (std::size_t i = 0; i < digits; ++i) {
    const unsigned char d = utils::HexDigits[static_cast<unsigned char>(rest[i])];
    bad |= d;
    p = p << 4 | (d & 0xf);
  }
  for (std::size_t i = digits; i < 16; ++i) p <<= 4;
  prefix = p;
  return bad < utils::HexUpperCase;
}

// The prefix of `key` and its flag: HexPrefix for "0x" and hexadecimal
// digits.
inline std::uint32_t SortPrefix(std::string_view key, std::uint64_t& prefix) {
  if (key.size() >= 2 && key[0] == '0' && key[1] == 'x' && SortKey(key, 2, true, prefix)) {
    return MemberText::HexPrefix;
  }
  SortKey(key, 0, false, prefix);
  return 0;
}

}  // namespace json::internal

#endif  // JSON_TREE_MEMBER_TEXT_H_
