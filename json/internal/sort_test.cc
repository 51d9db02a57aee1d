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
      {"one key thrice", {"k", "k", "k"}, {"k"}, {2}},
      {"a key that is the shared head",
       {"0xabc1", "0xabc0", "0xabc"},
       {"0xabc", "0xabc0", "0xabc1"},
       {2, 1, 0}},
      {"hex digits padded with zeros", {"0x00", "0x", "0x0"}, {"0x", "0x0", "0x00"}, {1, 2, 0}},
      {"hex and upper case after 0x", {"0xb", "0xA", "0xa", "0x"}, {"0x", "0xA", "0xa", "0xb"}, {3, 1, 2, 0}},
      {"repeats among hex keys", {"0x1f", "0x0f", "0x1f", "0x0f0"}, {"0x0f", "0x0f0", "0x1f"}, {1, 3, 2}},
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

// The two sorts of members, of a tree and of member texts, on the same
// keys: in ascending byte order (std::map's), each key once, the one given
// later (later in the text) kept. Sets small and empty, and sets of more
// than the few that are sorted by insertion alone.
TEST(JsonSort, TreesAndMemberTextsLikeAnOrderedMap) {
  struct Case {
    const char* name;
    std::vector<std::string> keys;
  };
  std::vector<Case> cases = {
      {"empty", {}},
      {"one", {"0x"}},
      {"two, reversed", {"b", "a"}},
      {"one key, given twice", {"0xab", "0xab"}},
      {"an empty key", {"a", "", "b", ""}},
  };
  const auto add = [&cases](const char* name, std::size_t n, std::string (*key)(std::size_t)) {
    Case c{name, {}};
    for (std::size_t i = 0; i < n; ++i) c.keys.push_back(key(i));
    cases.push_back(std::move(c));
  };
  add("repeats in runs", 200, [](std::size_t i) { return "0x" + std::to_string(i / 3 * 37 % 50); });
  add("a head of 32 bytes and more", 300,
      [](std::size_t i) { return std::string(32 + i % 3, 'h') + std::to_string(i * 7 % 90); });
  add("hex keys equal in 16 digits", 300,
      [](std::size_t i) { return "0x00000000000000000" + std::to_string(i * 13 % 100); });
  add("hex keys and one that is not", 300, [](std::size_t i) {
    return i == 150 ? std::string("0xg") : "0x" + std::string(1, "0123456789abcdef"[i * 7 % 16]) + "e";
  });
  add("keys differing only in the head", 300, [](std::size_t i) {
    return std::string(1, static_cast<char>('a' + i * 7 % 26)) + "-same-tail-" + std::to_string(i % 4);
  });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::map<std::string, std::size_t> expected;
    for (std::size_t i = 0; i < c.keys.size(); ++i) expected[c.keys[i]] = i;

    std::vector<Member> members;
    for (std::size_t i = 0; i < c.keys.size(); ++i) {
      members.push_back({c.keys[i], Value::Integer(static_cast<std::int64_t>(i))});
    }
    std::vector<Member> out(members.size());
    const std::size_t n = internal::SortMembers(members.data(), members.size(), out.data());
    ASSERT_EQ(n, expected.size());
    std::size_t i = 0;
    for (const auto& [key, index] : expected) {
      EXPECT_EQ(out[i].key, key) << i;
      EXPECT_EQ(out[i].value.AsInteger(), static_cast<std::int64_t>(index)) << Hex(key);
      ++i;
    }

    // The texts \"key\":i in the order given, as the reader keeps them.
    std::string text;
    std::vector<std::size_t> at;
    for (std::size_t j = 0; j < c.keys.size(); ++j) {
      at.push_back(text.size());
      text += "\\\"" + c.keys[j] + "\\\":" + std::to_string(j);
    }
    std::vector<internal::EmbeddedMember> texts;
    std::size_t hex = 0;
    for (std::size_t j = 0; j < c.keys.size(); ++j) {
      const std::size_t end = j + 1 < c.keys.size() ? at[j + 1] : text.size();
      std::uint64_t prefix;
      const std::uint32_t flag = internal::SortPrefix(c.keys[j], prefix);
      hex += flag != 0;
      texts.push_back({prefix, text.data() + at[j], flag | static_cast<std::uint32_t>(c.keys[j].size()),
                       static_cast<std::uint32_t>(end - at[j])});
    }
    const std::size_t kept = internal::SortEmbeddedMembers(texts.data(), texts.size(), hex == texts.size());
    ASSERT_EQ(kept, expected.size());
    i = 0;
    for (const auto& [key, index] : expected) {
      EXPECT_EQ(texts[i].key(), key) << i;
      EXPECT_EQ(texts[i].text, text.data() + at[index]) << Hex(key);
      ++i;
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
      {"few keys, each many times",
       [](std::uint32_t r, std::size_t) { return "0x" + std::string(r % 3, '0') + "abcdef"[r % 6]; }},
      {"hex keys and others after one head",
       [](std::uint32_t r, std::size_t i) {
         return "0x" + std::to_string(r % 9000) + (i % 2 != 0 ? "f" : "g");
       }},
      {"a head longer than 32 bytes",
       [](std::uint32_t r, std::size_t) { return std::string(40, 'k') + std::to_string(r % 3000); }},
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
