#include "json/internal/sort.h"

#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "json/internal/embedded.h"
#include "json/json.h"
#include "json/testing/helpers.h"
#include "json/testing/round_trip.h"

namespace json {
namespace {

using namespace std::literals;
using testing::Cat;
using testing::CompactOf;
using testing::Describe;
using testing::Hex;
using testing::IndentedOf;
using testing::WriteCase;

// Small sets go through insertion, large ones through the radix sort; an
// already sorted set is copied. Of repeated keys the one given last stays.
TEST(JsonSort, SortsAndKeepsTheLastOfRepeatedKeys) {
  struct Case {
    const char* name;
    std::vector<std::string_view> keys;
    std::vector<std::string_view> sorted;
    std::vector<int> from;  // the index given of each kept member
  };
  const std::vector<Case> cases = {
      {"empty", {}, {}, {}},
      {"one", {"a"}, {"a"}, {0}},
      {"sorted", {"a", "ab", "b"}, {"a", "ab", "b"}, {0, 1, 2}},
      {"sorted but a repeat", {"a", "a", "b"}, {"a", "b"}, {1, 2}},
      {"reversed", {"c", "b", "a"}, {"a", "b", "c"}, {2, 1, 0}},
      {"repeats far apart", {"b", "a", "b", "c", "a"}, {"a", "b", "c"}, {4, 2, 3}},
      {"unsigned bytes", {"\xC3\xA9", "z", "Z", "\x7F"}, {"Z", "z", "\x7F", "\xC3\xA9"}, {2, 1, 3, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Member> members;
    for (std::size_t i = 0; i < c.keys.size(); ++i) {
      members.push_back({c.keys[i], Value::Integer(static_cast<std::int64_t>(i))});
    }
    std::vector<Member> out(members.size() + 1);
    const std::size_t n = internal::SortMembers(members.data(), members.size(), out.data());
    ASSERT_EQ(n, c.sorted.size());
    for (std::size_t i = 0; i < n; ++i) {
      EXPECT_EQ(out[i].key, c.sorted[i]);
      EXPECT_EQ(out[i].value.AsInteger(), c.from[i]);
    }
  }
}

// Objects of more than a few members are sorted by their keys' first eight
// bytes before whole keys are compared: keys that share those bytes, keys
// shorter than eight bytes (padded with zeros in the prefix), and repeats
// far apart must still come out in byte order, each key once, the last
// value winning. std::map, which orders std::string by unsigned bytes, is
// the reference.
TEST(JsonWrite, SortsLargeObjectsLikeAnOrderedMap) {
  std::vector<std::string> keys;
  for (int i = 0; i < 300; ++i) {
    keys.push_back("sharedprefix" + std::to_string((i * 7919) % 300));
    keys.push_back(std::string("short").substr(0, i % 6));
    keys.push_back(std::string("ab\0", 3).substr(0, 1 + i % 3));
    keys.push_back("\xC3\xA9" + std::to_string(i % 17));
    keys.push_back("12345678" + std::string(1, static_cast<char>('a' + i % 26)));
  }
  // Keys of 0 to 11 bytes over a small alphabet, so that every byte of the
  // prefix tells some keys apart, and many repeat.
  std::uint32_t seed = 12345;
  for (int i = 0; i < 3000; ++i) {
    seed = seed * 1103515245 + 12345;
    std::string key(seed >> 28 & 0xf ? (seed >> 24 & 0xf) % 12 : 0, 'a');
    for (char& c : key) {
      seed = seed * 1103515245 + 12345;
      c = "ab~\x7f"[seed >> 30];
    }
    keys.push_back(key);
  }
  std::map<std::string, int> expected;
  std::string text = "{";
  for (std::size_t i = 0; i < keys.size(); ++i) {
    expected[keys[i]] = static_cast<int>(i);
    if (i > 0) text += ',';
    text += '"';
    for (unsigned char c : keys[i]) {
      if (c == 0) {
        text += "\\u0000";
      } else {
        text += static_cast<char>(c);
      }
    }
    text += "\":" + std::to_string(i);
  }
  text += '}';

  ReadResult r = Read(std::string_view(text));
  ASSERT_TRUE(r.ok()) << Describe(r.error());
  const std::span<Member> members = r.value().root().members();
  ASSERT_EQ(members.size(), expected.size());
  std::size_t i = 0;
  for (const auto& [key, value] : expected) {
    SCOPED_TRACE(Hex(key));
    EXPECT_EQ(members[i].key, key);
    EXPECT_EQ(members[i].value.AsInteger(), value);
    ++i;
  }
}

}  // namespace
}  // namespace json

namespace json::internal {
namespace {

// Members kept as texts, sorted in place against std::map (which orders
// std::string by unsigned bytes): keys of "0x" and hexadecimal digits, which
// get packed prefixes when parsing; keys sharing a long head, or of any
// bytes, whose prefixes are taken again after the head; keys equal in their
// first 16 digits; keys given twice, of which the later stays.
TEST(JsonSort, EmbeddedMembersLikeAnOrderedMap) {
  struct Shape {
    const char* name;
    std::string (*key)(std::uint32_t r, std::size_t i);
  };
  const Shape shapes[] = {
      {"0x and 40 hex digits",
       [](std::uint32_t r, std::size_t) {
         std::string k = "0x";
         for (int j = 0; j < 40; ++j) k += "0123456789abcdef"[(r >> (j % 28)) % 16 ^ (j * 5 % 16)];
         return k;
       }},
      {"equal in the first 16 digits",
       [](std::uint32_t r, std::size_t) { return "0x0123456789abcdef" + std::to_string(r % 5000); }},
      {"upper-case hex is not packed",
       [](std::uint32_t r, std::size_t) {
         return "0x" + std::to_string(r % 100000) + (r % 3 ? "ABC" : "abc");
       }},
      {"upper and lower case after the same digits",
       [](std::uint32_t r, std::size_t) {
         std::string k = "0x" + std::to_string(r % 1000);
         k += "aAbBfF"[(r >> 12) % 6];
         return k + std::to_string(r % 97);
       }},
      {"a long shared head",
       [](std::uint32_t r, std::size_t) { return "storage-slot-key-" + std::to_string(r % 70000); }},
      {"any bytes, short ones too",
       [](std::uint32_t r, std::size_t) {
         std::string k(r % 6, 'a');
         for (std::size_t j = 0; j < k.size(); ++j)
           k[j] = static_cast<char>("a~\x7f\xc3\x80"[(r >> (3 * j)) % 5]);
         return k;
       }},
  };
  for (const Shape& shape : shapes) {
    SCOPED_TRACE(shape.name);
    std::vector<std::string> keys;
    std::uint32_t r = 2463534242u;
    for (std::size_t i = 0; i < 5000; ++i) {
      r ^= r << 13;
      r ^= r >> 17;
      r ^= r << 5;
      keys.push_back(shape.key(r, i));
    }
    keys.push_back(keys[10]);  // far apart from its first
    // The texts \"key\":i, in the order given, as the reader keeps them.
    std::string text;
    std::vector<std::size_t> at;
    for (std::size_t i = 0; i < keys.size(); ++i) {
      at.push_back(text.size());
      text += "\\\"" + keys[i] + "\\\":" + std::to_string(i);
    }
    std::vector<EmbeddedMember> members;
    std::size_t hex = 0;
    for (std::size_t i = 0; i < keys.size(); ++i) {
      const char* t = text.data() + at[i];
      const std::size_t end = i + 1 < keys.size() ? at[i + 1] : text.size();
      std::uint64_t prefix;
      const std::uint32_t flag = SortPrefix(keys[i], prefix);
      hex += flag != 0;
      members.push_back({prefix, t, flag | static_cast<std::uint32_t>(keys[i].size()),
                         static_cast<std::uint32_t>(end - at[i])});
    }
    std::map<std::string, std::size_t> expected;
    for (std::size_t i = 0; i < keys.size(); ++i) expected[keys[i]] = i;
    const std::size_t n = SortEmbeddedMembers(members.data(), members.size(), hex == members.size());
    ASSERT_EQ(n, expected.size());
    std::size_t i = 0;
    for (const auto& [key, index] : expected) {
      ASSERT_EQ(members[i].key(), key) << i;
      EXPECT_EQ(members[i].text, text.data() + at[index]) << key;  // the later of two
      ++i;
    }
  }
}

}  // namespace
}  // namespace json::internal
