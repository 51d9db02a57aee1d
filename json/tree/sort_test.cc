#include "json/tree/sort.h"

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

#include "json/json.h"
#include "json/projection.h"
#include "json/testing/helpers.h"
#include "json/testing/round_trip.h"
#include "json/tree/member_text.h"

namespace json {
namespace {

using testing::CompactOf;
using testing::Describe;
using testing::Hex;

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
    std::vector<internal::MemberText> texts;
    std::size_t hex = 0;
    for (std::size_t j = 0; j < c.keys.size(); ++j) {
      const std::size_t end = j + 1 < c.keys.size() ? at[j + 1] : text.size();
      std::uint64_t prefix;
      const std::uint32_t flag = internal::SortPrefix(c.keys[j], prefix);
      hex += flag != 0;
      texts.push_back({prefix, text.data() + at[j], flag | static_cast<std::uint32_t>(c.keys[j].size()),
                       static_cast<std::uint32_t>(end - at[j])});
    }
    const std::size_t kept = internal::SortMemberTexts(texts.data(), texts.size(), hex == texts.size());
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
TEST(JsonSort, MemberTextsLikeAnOrderedMap) {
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
    std::vector<MemberText> members;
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
    const std::size_t n = SortMemberTexts(members.data(), members.size(), hex == members.size());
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

namespace json {
namespace {

// The compact text of an object with `keys` in the order given, member i
// being i, as std::map orders it: each key once, with the last index given.
std::string MapOrderedObject(const std::vector<std::string>& keys) {
  std::map<std::string, std::size_t> by_key;
  for (std::size_t i = 0; i < keys.size(); ++i) by_key[keys[i]] = i;
  std::string out = "{";
  for (const auto& [key, index] : by_key) {
    if (out.size() > 1) out += ',';
    out += "\"" + key + "\":" + std::to_string(index);
  }
  return out + "}";
}

// Large objects one level down in a text held in a string are kept as the
// texts of their members and sorted as such; the same objects read as trees
// are sorted as members. Either way they come out in the order std::map
// gives, each key once, the later of repeated keys winning. Keys are
// printable ASCII with nothing to escape, as the held texts that are read
// in the same pass have them.
TEST(JsonSort, HeldLargeObjectsLikeAnOrderedMap) {
  auto hex = [](std::size_t v, int digits) {
    std::string s;
    for (int d = digits - 1; d >= 0; --d) s += "0123456789abcdef"[(v >> (4 * d)) & 15];
    return s;
  };
  auto shuffled = [](std::vector<std::string> keys) {
    // A fixed permutation: i * 7919 modulo a prime above the size, the
    // indices past the end left out.
    std::vector<std::string> out;
    const std::size_t prime = 7927;
    for (std::size_t i = 0; i < prime; ++i) {
      const std::size_t k = i * 7919 % prime;
      if (k < keys.size()) out.push_back(keys[k]);
    }
    return out;
  };
  auto numbered = [](std::string_view head, std::size_t n) {
    std::vector<std::string> keys;
    for (std::size_t i = 0; i < n; ++i) keys.push_back(std::string(head) + std::to_string(i));
    return keys;
  };
  struct Case {
    const char* name;
    std::vector<std::string> keys;
  };
  std::vector<Case> cases;
  {
    // "0" and two hexadecimal digits: no "x", so no packed prefix.
    std::vector<std::string> keys;
    for (std::size_t i = 0; i <= 0xf3; ++i) keys.push_back(hex(i, 3));  // a leading 0
    cases.push_back({"000 to 0f3", shuffled(keys)});
  }
  {
    // After "0x", the bytes from W to ` (but the reverse solidus), which are
    // no hexadecimal digits, among keys that are.
    std::vector<std::string> keys;
    for (std::size_t i = 0; i < 0x100; ++i) keys.push_back(std::string("0x").append(hex(i, 2)));
    for (char c : std::string_view("WXYZ[]^_`")) {
      keys.push_back(std::string("0x1") + c);
      keys.push_back(std::string("0x") + c + "1");
      keys.push_back(std::string("0x1") + c + "0");
    }
    cases.push_back({"0x1X, 0x1_ among hex keys", shuffled(keys)});
  }
  {
    // Only hexadecimal digits and the bytes just below "a" after "0x".
    std::vector<std::string> keys;
    const std::string_view digits = "0123456789abcfWX_`";
    for (char a : digits) {
      for (char b : digits) keys.push_back(std::string("0x") + a + b);
    }
    cases.push_back({"0x and hex digits or W to `", shuffled(keys)});
  }
  {
    // Keys of 8 bytes and more, equal in their first eight bytes or not.
    std::vector<std::string> keys;
    std::uint32_t r = 88172645u;
    for (std::size_t i = 0; i < 2000; ++i) {
      r ^= r << 13;
      r ^= r >> 17;
      r ^= r << 5;
      std::string k = i % 3 == 0 ? "abcdefgh" : "abcdefg";
      const std::size_t more = 1 + r % 17;
      for (std::size_t j = 0; j < more; ++j) k += "a~!Z0"[(r >> (j % 24)) % 5];
      keys.push_back(k);
    }
    cases.push_back({"keys of 8 bytes and more", keys});
  }
  for (std::size_t times : {17, 40}) {
    // One key given `times` times among others, each copy far from the
    // others and the last one not at the end.
    std::vector<std::string> keys = numbered("key", 300);
    for (std::size_t i = 0; i < times; ++i)
      keys.insert(keys.begin() + static_cast<std::ptrdiff_t>(i * 7), "key77");
    keys.push_back("key0");
    cases.push_back({times == 17 ? "a key 17 times" : "a key 40 times", shuffled(keys)});
  }
  {
    std::vector<std::string> keys(40, "same");
    for (std::string& k : numbered("other", 30)) keys.push_back(k);
    keys.push_back("same");
    cases.push_back({"a key 41 times, most of them first", keys});
  }
  {
    // All keys but one or three share their first byte, which a pass on that byte
    // must still sort by.
    std::vector<std::string> keys = numbered("m", 100);
    keys.insert(keys.begin() + 50, "n");
    keys.push_back("M");
    keys.insert(keys.begin() + 20, "L");
    cases.push_back({"all keys but three share the first byte", keys});
    std::vector<std::string> one_less = numbered("m", 100);
    one_less.insert(one_less.begin() + 30, "L~");  // first, and last by its second byte
    cases.push_back({"all keys but the one in the middle share the first byte", one_less});
  }
  for (std::size_t n : {1023, 1024, 1025}) {
    cases.push_back({n == 1023   ? "1023 members"
                     : n == 1024 ? "1024 members"
                                 : "1025 members",
                     shuffled(numbered("m", n))});
  }

  constexpr std::string_view Held[] = {"n"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string object = "{";
    for (std::size_t i = 0; i < c.keys.size(); ++i) {
      if (i > 0) object += ',';
      object += "\"" + c.keys[i] + "\":" + std::to_string(i);
    }
    object += "}";
    const std::string expected = "{\"o\":" + MapOrderedObject(c.keys) + "}";
    const std::string text = "{\"o\":" + object + "}";
    // As a tree.
    EXPECT_EQ(CompactOf(text), expected);
    // As member texts, held in a string.
    std::string outer = "{\"n\":\"";
    for (char ch : text) {
      if (ch == '"') outer += '\\';
      outer += ch;
    }
    outer += "\"}";
    for (std::size_t depth : {1, 2}) {
      SCOPED_TRACE(depth);
      Projection projection;
      projection.quoted_texts = Held;
      projection.canonical_depth = depth;
      ReadResult r = Read(outer, {}, projection);
      ASSERT_TRUE(r.ok()) << r.error().Message();
      ReadResult held = TakeQuotedText(*r.value().root().Find("n"));
      ASSERT_TRUE(held.ok()) << held.error().Message();
      EXPECT_EQ(WriteCompact(held.value().root()), expected);
    }
  }
}

}  // namespace
}  // namespace json

namespace json::internal {
namespace {

// No members: nothing to read, nothing written.
TEST(JsonSort, NoMembers) {
  EXPECT_EQ(SortMemberTexts(nullptr, 0, false), 0u);
  EXPECT_EQ(SortMemberTexts(nullptr, 0, true), 0u);
  EXPECT_EQ(SortMembers(nullptr, 0, nullptr), 0u);
}

}  // namespace
}  // namespace json::internal
