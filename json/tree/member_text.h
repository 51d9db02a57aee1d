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

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "json/json.h"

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

// The packing of sort keys, eight bytes at a time in a 64-bit word, the
// first byte of the key in the lowest byte of the word.
namespace sort_key {

inline constexpr std::uint64_t Ones = 0x0101010101010101ULL;

inline std::uint64_t Load8(const char* p) {
  std::uint64_t x;
  std::memcpy(&x, p, 8);
  if constexpr (std::endian::native == std::endian::big) x = __builtin_bswap64(x);
  return x;
}

// The eight bytes of `x` as eight hexadecimal digits, four bits each, the
// first byte's the highest. `bad` gets a bit set unless every byte is a
// lower-case digit: each byte's value v (its low four bits, plus 9 for a
// byte with bit 6 set, as 'a'-'f' have and '0'-'9' do not, modulo 16) is
// written back as the digit '0' + v or 'a' + v - 10, which gives the byte
// again only where it was that digit.
inline std::uint32_t HexDigits8(std::uint64_t x, std::uint64_t& bad) {
  constexpr std::uint64_t Low = 0x0f * Ones;
  const std::uint64_t v = ((x & Low) + (x >> 6 & Ones) * 9) & Low;
  const std::uint64_t letter = (v + 0x76 * Ones) >> 7 & Ones;  // v >= 10
  bad |= (v + '0' * Ones + letter * ('a' - 10 - '0')) ^ x;
  // Pairs of digits into bytes, pairs of bytes into 16 bits, then 32.
  std::uint64_t t = (v << 4 | v >> 8) & 0x00ff00ff00ff00ffULL;
  t = (t << 8 | t >> 16) & 0x0000ffff0000ffffULL;
  return static_cast<std::uint32_t>(t << 16 | t >> 32);
}

// The sixteen bytes at `digits` as hexadecimal digits into `prefix`, or
// false when one of them is not a lower-case digit.
inline bool HexDigits16(const char* digits, std::uint64_t& prefix) {
  std::uint64_t bad = 0;
  const std::uint32_t high = HexDigits8(Load8(digits), bad);
  const std::uint32_t low = HexDigits8(Load8(digits + 8), bad);
  prefix = std::uint64_t{high} << 32 | low;
  return bad == 0;
}

}  // namespace sort_key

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
  if (!hex) {
    unsigned char b[8] = {};
    if (!rest.empty()) std::memcpy(b, rest.data(), rest.size() < 8 ? rest.size() : 8);
    std::uint64_t p;
    std::memcpy(&p, b, 8);
    prefix = std::endian::native == std::endian::little ? __builtin_bswap64(p) : p;
    return true;
  }
  if (rest.size() >= 16) return sort_key::HexDigits16(rest.data(), prefix);
  // Past the end of a shorter key, the digit 0.
  char padded[16];
  std::memset(padded, '0', 16);
  if (!rest.empty()) std::memcpy(padded, rest.data(), rest.size());
  return sort_key::HexDigits16(padded, prefix);
}

// The prefix of `key` and its flag: HexPrefix for "0x" and hexadecimal
// digits.
inline std::uint32_t SortPrefix(std::string_view key, std::uint64_t& prefix) {
  if (key.size() >= 2 && key[0] == '0' && key[1] == 'x') {
    // (Addresses and storage slots have all sixteen digits.)
    if (key.size() >= 18 ? sort_key::HexDigits16(key.data() + 2, prefix) : SortKey(key, 2, true, prefix)) {
      return MemberText::HexPrefix;
    }
  }
  SortKey(key, 0, false, prefix);
  return 0;
}

}  // namespace json::internal

#endif  // JSON_TREE_MEMBER_TEXT_H_
