// File: member_text.h
//
// Private to the json library's reader and tree; do not include from
// elsewhere.
//
// Member texts: the members of a large object of a quoted text, each kept
// as its canonical text as it stands in the string (json/read/kept.h), and
// the sort keys by which they are ordered.

#ifndef JSON_READ_MEMBER_TEXT_H_
#define JSON_READ_MEMBER_TEXT_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "json/json.h"
#include "utils/hex.h"

namespace json::internal {

// EmbeddedMember
//
// A member of an object kept as member texts: `\"key\":value`, `size` bytes
// at `text`, the key's bytes at text + 2. A member whose text is not
// canonical is kept as a tree instead: InTree is set in `flags_and_key_size`,
// and `text` points to its Member in the arena.
//
// `prefix` is the sort key: the key's first eight bytes, big-endian, zeros
// after a shorter key; or, with HexPrefix, for a key of "0x" and lower-case
// hexadecimal digits (as addresses and storage slots are), its first 16
// digits after "0x", four bits each, which tell many more keys apart.
struct EmbeddedMember {
  static constexpr std::uint32_t InTree = std::uint32_t{1} << 31;
  static constexpr std::uint32_t HexPrefix = std::uint32_t{1} << 30;
  static constexpr std::uint32_t MaxKeySize = HexPrefix - 1;

  std::uint64_t prefix;
  const char* text;
  std::uint32_t flags_and_key_size;
  std::uint32_t size;

  bool in_tree() const { return (flags_and_key_size & InTree) != 0; }
  bool hex_prefix() const { return (flags_and_key_size & HexPrefix) != 0; }
  std::uint32_t key_size() const { return flags_and_key_size & MaxKeySize; }
  const Member& member() const { return *reinterpret_cast<const Member*>(text); }
  std::string_view key() const { return in_tree() ? member().key : std::string_view(text + 2, key_size()); }
};

// The 16 bytes of `key` from `at` as lower-case hexadecimal digits, four bits
// each (0 past the end of the key); false when one of them is not such a
// digit (upper case or none). Among keys that are digits there, packed
// prefixes are in the order of the keys' bytes.
inline bool PackedHexPrefix(std::string_view key, std::size_t at, std::uint64_t& prefix) {
  std::uint64_t p = 0;
  unsigned char bad = 0;
  for (std::size_t i = 0; i < 16; ++i) {
    const unsigned char d =
        at + i < key.size() ? utils::HexDigits[static_cast<unsigned char>(key[at + i])] : 0;
    bad |= d;
    p = p << 4 | (d & 0xf);
  }
  prefix = p;
  return bad < utils::HexUpperCase;
}

// The eight bytes of `key`, big-endian, zeros past its end.
inline std::uint64_t KeyPrefix(std::string_view key) {
  unsigned char b[8] = {};
  std::memcpy(b, key.data(), key.size() < 8 ? key.size() : 8);
  std::uint64_t p = 0;
  for (unsigned char c : b) p = p << 8 | c;
  return p;
}

// The prefix of `key` and its flag: HexPrefix for "0x" and hexadecimal
// digits.
inline std::uint32_t SortPrefix(std::string_view key, std::uint64_t& prefix) {
  if (key.size() >= 2 && key[0] == '0' && key[1] == 'x' && PackedHexPrefix(key, 2, prefix)) {
    return EmbeddedMember::HexPrefix;
  }
  prefix = KeyPrefix(key);
  return 0;
}

}  // namespace json::internal

#endif  // JSON_READ_MEMBER_TEXT_H_
