#include "json/tree/sort.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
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
#include "utils/testing/helpers.h"
#include "utils/threads.h"

namespace json {
namespace {

using testing::CompactOf;
using testing::Describe;
using testing::Hex;
using testing::Quoted;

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

// Every sequence of up to six keys from a few that share heads, differ in
// their first byte as signed and unsigned chars, or are empty, and
// scattered longer ones across the size where objects stop being sorted
// in place: the members come out as std::map, which orders std::string by
// unsigned bytes and keeps the last of repeated keys, has them.
TEST(JsonSort, SmallObjectsAsAnOrderedMap) {
  const std::vector<std::string_view> alphabet = {"b", "", "ab", "\xC3\xA9", "a"};
  const auto check = [](const std::vector<std::string_view>& keys) {
    std::map<std::string, std::int64_t> expected;
    std::vector<Member> members;
    for (std::size_t i = 0; i < keys.size(); ++i) {
      expected[std::string(keys[i])] = static_cast<std::int64_t>(i);
      members.push_back({keys[i], Value::Integer(static_cast<std::int64_t>(i))});
    }
    std::vector<Member> out(members.size());
    out.resize(internal::SortMembers(members.data(), members.size(), out.data()));
    std::vector<std::pair<std::string, std::int64_t>> got;
    got.reserve(out.size());
    for (const Member& m : out) got.emplace_back(std::string(m.key), *m.value.AsInteger());
    return got == std::vector<std::pair<std::string, std::int64_t>>(expected.begin(), expected.end());
  };
  std::vector<std::string_view> keys;
  // Odometer over the alphabet, for each length.
  for (std::size_t len = 0; len <= 6; ++len) {
    std::vector<std::size_t> digit(len, 0);
    for (;;) {
      keys.clear();
      for (std::size_t d : digit) keys.push_back(alphabet[d]);
      ASSERT_TRUE(check(keys)) << "length " << len;
      std::size_t i = 0;
      while (i < len && ++digit[i] == alphabet.size()) digit[i++] = 0;
      if (i == len) break;
    }
  }
  const std::vector<std::string_view> more = {"a", "aa", "ab", "b", "ba", "\x7F", "\x80", "\xFF", "", "z"};
  std::uint32_t r = 2463534242u;
  for (int round = 0; round < 3000; ++round) {
    r ^= r << 13;
    r ^= r >> 17;
    r ^= r << 5;
    keys.clear();
    const std::size_t len = 6 + r % 7;  // 6 to 12
    std::uint32_t q = r;
    for (std::size_t i = 0; i < len; ++i) {
      q = q * 1664525u + 1013904223u;
      keys.push_back(more[(q >> 24) % more.size()]);
    }
    ASSERT_TRUE(check(keys)) << "round " << round;
  }
}

// A set of keys, in the order given; `in_text`: each is well-formed UTF-8,
// so a text can hold it.
struct KeySet {
  std::string name;
  std::vector<std::string> keys;
  bool in_text = true;
};

std::vector<std::string> Generated(std::size_t n, const std::function<std::string(std::size_t)>& key) {
  std::vector<std::string> keys;
  for (std::size_t i = 0; i < n; ++i) keys.push_back(key(i));
  return keys;
}

// `n` keys from `key(r, i)`, r a xorshift sequence, and one of them again
// far from its first.
std::vector<std::string> Scattered(std::size_t n, std::uint32_t r,
                                   const std::function<std::string(std::uint32_t, std::size_t)>& key) {
  std::vector<std::string> keys;
  for (std::size_t i = 0; i < n; ++i) {
    r ^= r << 13;
    r ^= r >> 17;
    r ^= r << 5;
    keys.push_back(key(r, i));
  }
  keys.push_back(keys[10]);
  return keys;
}

// A fixed permutation: i * 7919 modulo a prime above the size, the indices
// past the end left out.
std::vector<std::string> Shuffled(const std::vector<std::string>& keys) {
  std::vector<std::string> out;
  const std::size_t prime = 7927;
  for (std::size_t i = 0; i < prime; ++i) {
    const std::size_t k = i * 7919 % prime;
    if (k < keys.size()) out.push_back(keys[k]);
  }
  return out;
}

std::vector<std::string> Numbered(std::string_view head, std::size_t n) {
  return Generated(n, [head](std::size_t i) { return std::string(head) + std::to_string(i); });
}

std::string HexDigits(std::size_t v, int digits) {
  std::string s;
  for (int d = digits - 1; d >= 0; --d) s += "0123456789abcdef"[(v >> (4 * d)) & 15];
  return s;
}

// Sets small and empty; sets of more than the few that are sorted by
// insertion alone; keys of "0x" and hexadecimal digits, whose prefixes are
// packed, equal in their first 16 digits or in upper case; keys sharing a
// long head, whose prefixes are taken after it; keys shorter than the
// eight bytes of a prefix; bytes above 0x7F; keys given many times, far
// apart.
std::vector<KeySet> KeySets() {
  std::vector<KeySet> sets = {
      {"empty", {}},
      {"one", {"0x"}},
      {"two, reversed", {"b", "a"}},
      {"one key, given twice", {"0xab", "0xab"}},
      {"an empty key", {"a", "", "b", ""}},
      {"repeats in runs",
       Generated(200, [](std::size_t i) { return "0x" + std::to_string(i / 3 * 37 % 50); })},
      {"a head of 32 bytes and more",
       Generated(300,
                 [](std::size_t i) { return std::string(32 + i % 3, 'h') + std::to_string(i * 7 % 90); })},
      {"hex keys equal in 16 digits",
       Generated(300, [](std::size_t i) { return "0x00000000000000000" + std::to_string(i * 13 % 100); })},
      {"hex keys and one that is not",
       Generated(300,
                 [](std::size_t i) {
                   return i == 150 ? std::string("0xg")
                                   : "0x" + std::string(1, "0123456789abcdef"[i * 7 % 16]) + "e";
                 })},
      {"keys differing only in the head", Generated(300,
                                                    [](std::size_t i) {
                                                      return std::string(
                                                                 1, static_cast<char>('a' + i * 7 % 26)) +
                                                             "-same-tail-" + std::to_string(i % 4);
                                                    })},
  };
  {
    std::vector<std::string> keys;
    for (int i = 0; i < 300; ++i) {
      keys.push_back("sharedprefix" + std::to_string((i * 7919) % 300));
      keys.push_back(std::string("short").substr(0, i % 6));
      keys.push_back(std::string("ab\0", 3).substr(0, 1 + i % 3));
      keys.push_back("\xC3\xA9" + std::to_string(i % 17));
      keys.push_back("12345678" + std::string(1, static_cast<char>('a' + i % 26)));
    }
    // Keys of 0 to 11 bytes over a small alphabet, so that every byte of
    // the prefix tells some keys apart, and many repeat.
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
    sets.push_back({"shared heads, short keys, NUL, DEL and UTF-8", keys});
  }
  const std::uint32_t seed = 2463534242u;
  sets.push_back({"0x and 40 hex digits", Scattered(5000, seed, [](std::uint32_t r, std::size_t) {
                    std::string k = "0x";
                    for (int j = 0; j < 40; ++j) k += "0123456789abcdef"[(r >> (j % 28)) % 16 ^ (j * 5 % 16)];
                    return k;
                  })});
  sets.push_back({"equal in the first 16 digits", Scattered(5000, seed, [](std::uint32_t r, std::size_t) {
                    return "0x0123456789abcdef" + std::to_string(r % 5000);
                  })});
  sets.push_back({"upper-case hex is not packed", Scattered(5000, seed, [](std::uint32_t r, std::size_t) {
                    return "0x" + std::to_string(r % 100000) + (r % 3 ? "ABC" : "abc");
                  })});
  sets.push_back(
      {"upper and lower case after the same digits", Scattered(5000, seed, [](std::uint32_t r, std::size_t) {
         std::string k = "0x" + std::to_string(r % 1000);
         k += "aAbBfF"[(r >> 12) % 6];
         return k + std::to_string(r % 97);
       })});
  sets.push_back({"a long shared head", Scattered(5000, seed, [](std::uint32_t r, std::size_t) {
                    return "storage-slot-key-" + std::to_string(r % 70000);
                  })});
  sets.push_back({"any bytes, short ones too",
                  Scattered(5000, seed,
                            [](std::uint32_t r, std::size_t) {
                              std::string k(r % 6, 'a');
                              for (std::size_t j = 0; j < k.size(); ++j)
                                k[j] = static_cast<char>("a~\x7f\xc3\x80"[(r >> (3 * j)) % 5]);
                              return k;
                            }),
                  false});
  sets.push_back({"few keys, each many times", Scattered(5000, seed, [](std::uint32_t r, std::size_t) {
                    return "0x" + std::string(r % 3, '0') + "abcdef"[r % 6];
                  })});
  sets.push_back(
      {"hex keys and others after one head", Scattered(5000, seed, [](std::uint32_t r, std::size_t i) {
         return "0x" + std::to_string(r % 9000) + (i % 2 != 0 ? "f" : "g");
       })});
  sets.push_back({"a head longer than 32 bytes", Scattered(5000, seed, [](std::uint32_t r, std::size_t) {
                    return std::string(40, 'k') + std::to_string(r % 3000);
                  })});
  // "0" and two hexadecimal digits: no "x", so no packed prefix.
  sets.push_back({"000 to 0f3", Shuffled(Generated(0xf4, [](std::size_t i) { return HexDigits(i, 3); }))});
  {
    // After "0x", the bytes from W to ` (but the reverse solidus), which are
    // no hexadecimal digits, among keys that are.
    std::vector<std::string> keys = Generated(0x100, [](std::size_t i) { return "0x" + HexDigits(i, 2); });
    for (char c : std::string_view("WXYZ[]^_`")) {
      keys.push_back(std::string("0x1") + c);
      keys.push_back(std::string("0x") + c + "1");
      keys.push_back(std::string("0x1") + c + "0");
    }
    sets.push_back({"0x1X, 0x1_ among hex keys", Shuffled(keys)});
  }
  {
    std::vector<std::string> keys;
    const std::string_view digits = "0123456789abcfWX_`";
    for (char a : digits) {
      for (char b : digits) keys.push_back(std::string("0x") + a + b);
    }
    sets.push_back({"0x and hex digits or W to `", Shuffled(keys)});
  }
  sets.push_back({"keys of 8 bytes and more, equal in their first eight or not",
                  Scattered(2000, 88172645u, [](std::uint32_t r, std::size_t i) {
                    std::string k = i % 3 == 0 ? "abcdefgh" : "abcdefg";
                    const std::size_t more = 1 + r % 17;
                    for (std::size_t j = 0; j < more; ++j) k += "a~!Z0"[(r >> (j % 24)) % 5];
                    return k;
                  })});
  for (std::size_t times : {17, 40}) {
    // One key given `times` times among others, each copy far from the
    // others and the last one not at the end.
    std::vector<std::string> keys = Numbered("key", 300);
    for (std::size_t i = 0; i < times; ++i)
      keys.insert(keys.begin() + static_cast<std::ptrdiff_t>(i * 7), "key77");
    keys.push_back("key0");
    sets.push_back({"a key " + std::to_string(times) + " times", Shuffled(keys)});
  }
  {
    std::vector<std::string> keys(40, "same");
    for (std::string& k : Numbered("other", 30)) keys.push_back(k);
    keys.push_back("same");
    sets.push_back({"a key 41 times, most of them first", keys});
  }
  {
    // All keys but one or three share their first byte, which a pass on
    // that byte must still sort by.
    std::vector<std::string> keys = Numbered("m", 100);
    keys.insert(keys.begin() + 50, "n");
    keys.push_back("M");
    keys.insert(keys.begin() + 20, "L");
    sets.push_back({"all keys but three share the first byte", keys});
    std::vector<std::string> one_less = Numbered("m", 100);
    one_less.insert(one_less.begin() + 30, "L~");  // first, and last by its second byte
    sets.push_back({"all keys but the one in the middle share the first byte", one_less});
  }
  {
    // Hexadecimal digits after "1x", which is no "0x": among keys of "0x"
    // and hex digits, "1x00" comes after them all.
    std::vector<std::string> keys = Generated(0x100, [](std::size_t i) { return "0x" + HexDigits(i, 2); });
    keys.insert(keys.begin() + 100, "1x00");
    keys.insert(keys.begin() + 10, "1x");
    sets.push_back({"0x00 to 0xff, 1x and 1x00", Shuffled(keys)});
  }
  {
    // Keys in order, as a writer that sorts them gives them, on both sides
    // of the few sorted by insertion alone and of the count from which a
    // large object is kept as member texts; and so but for one repeat or
    // one pair swapped, which must still be sorted. Where everything in it
    // is canonical, such an object is kept as its text.
    const auto hex = [](std::size_t i) { return "0x" + HexDigits(i * 37, 6); };
    for (std::size_t n : {32, 33, 63, 64, 65, 300})
      sets.push_back({"in order, " + std::to_string(n) + " keys", Generated(n, hex)});
    sets.push_back({"in order, the last key given again",
                    Generated(301, [&hex](std::size_t i) { return hex(std::min<std::size_t>(i, 299)); })});
    sets.push_back({"in order, one key given twice in the middle",
                    Generated(300, [&hex](std::size_t i) { return hex(i <= 150 ? i : i - 1); })});
    sets.push_back({"in order but the last two swapped", Generated(300, [&hex](std::size_t i) {
                      return hex(i == 298 ? 299 : i == 299 ? 298 : i);
                    })});
    sets.push_back({"in order but the first two swapped", Generated(300, [&hex](std::size_t i) {
                      return hex(i == 0 ? 1 : i == 1 ? 0 : i);
                    })});
    sets.push_back({"in order, each key the beginning of the next",
                    Generated(100, [](std::size_t i) { return std::string(i + 1, 'a'); })});
    sets.push_back({"in order, hex keys equal in their first 16 digits",
                    Generated(100, [](std::size_t i) { return "0x" + std::string(i + 1, 'f'); })});
    sets.push_back({"in order, any keys, the last one given again", Generated(301, [](std::size_t i) {
                      return "key" + std::to_string(1000 + std::min<std::size_t>(i, 299));
                    })});
    sets.push_back({"in order, any keys, the last two swapped", Generated(300, [](std::size_t i) {
                      return "key" + std::to_string(1000 + (i == 298 ? 299 : i == 299 ? 298 : i));
                    })});
  }
  for (std::size_t n : {1023, 1024, 1025})
    sets.push_back({std::to_string(n) + " members", Shuffled(Numbered("m", n))});
  return sets;
}

// Every set of keys, through both sorts (the members of a tree, member
// texts) and through the reader (a tree, and a quoted text read in the same
// pass whose object one level down is kept as member texts, at canonical
// depths 1 and 2), comes out in ascending byte order, each key once, the
// one given last kept: as std::map, which orders std::string by unsigned
// bytes, has them.
TEST(JsonSort, EveryKeySetInTheOrderOfAnOrderedMap) {
  constexpr std::string_view QuotedKeys[] = {"n"};
  for (const KeySet& set : KeySets()) {
    SCOPED_TRACE(set.name);
    const std::vector<std::string>& keys = set.keys;
    std::map<std::string, std::size_t> expected;
    for (std::size_t i = 0; i < keys.size(); ++i) expected[keys[i]] = i;
    // Whether `members` holds what `expected` does, in its order.
    const auto same = [&expected](std::span<const Member> members) {
      if (members.size() != expected.size())
        return ::testing::AssertionFailure() << members.size() << " members";
      std::size_t i = 0;
      for (const auto& [key, index] : expected) {
        if (members[i].key != key || members[i].value.AsInteger() != static_cast<std::int64_t>(index)) {
          return ::testing::AssertionFailure()
                 << "at " << i << ": " << Hex(members[i].key) << " for " << Hex(key);
        }
        ++i;
      }
      return ::testing::AssertionSuccess();
    };

    std::vector<Member> members;
    for (std::size_t i = 0; i < keys.size(); ++i)
      members.push_back({keys[i], Value::Integer(static_cast<std::int64_t>(i))});
    std::vector<Member> out(members.size());
    out.resize(internal::SortMembers(members.data(), members.size(), out.data()));
    EXPECT_TRUE(same(out)) << "the members of a tree";

    // The texts \"key\":i in the order given, as the keeper keeps them.
    std::string text;
    std::vector<std::size_t> at;
    for (std::size_t j = 0; j < keys.size(); ++j) {
      at.push_back(text.size());
      text += "\\\"" + keys[j] + "\\\":" + std::to_string(j);
    }
    std::vector<internal::MemberText> texts;
    std::size_t hex = 0;
    for (std::size_t j = 0; j < keys.size(); ++j) {
      const std::size_t end = j + 1 < keys.size() ? at[j + 1] : text.size();
      std::uint64_t prefix;
      const std::uint32_t flag = internal::SortPrefix(keys[j], prefix);
      hex += flag != 0;
      texts.push_back({prefix, text.data() + at[j], flag | static_cast<std::uint32_t>(keys[j].size()),
                       static_cast<std::uint32_t>(end - at[j])});
    }
    // Sorted here, and with sorters that take the parts of the first level.
    for (const utils::ThreadPlan& plan : {utils::ThreadPlan::None(), utils::ThreadPlan::Small(3)}) {
      SCOPED_TRACE(plan.threads > 0 ? "sorted with threads" : "sorted here");
      std::vector<internal::MemberText> sorted = texts;
      utils::Budget budget(plan.threads);
      sorted.resize(internal::SortMemberTexts(sorted.data(), sorted.size(), hex == sorted.size(),
                                              utils::Threads{plan, &budget}));
      ASSERT_EQ(sorted.size(), expected.size());
      std::size_t i = 0;
      for (const auto& [key, index] : expected) {
        EXPECT_EQ(sorted[i].key(), key) << i;
        EXPECT_EQ(sorted[i].text, text.data() + at[index]) << Hex(key);  // the later of two
        ++i;
      }
    }

    if (!set.in_text) continue;
    std::string object = "{\"o\":{";
    for (std::size_t j = 0; j < keys.size(); ++j)
      object += (j ? "," : "") + Quoted(keys[j]) + ":" + std::to_string(j);
    object += "}}";
    ReadResult tree = Read(object);
    ASSERT_TRUE(tree.ok()) << Describe(tree.error());
    EXPECT_TRUE(same(tree.value().root().Find("o")->members())) << "read as a tree";
    const std::string outer = "{\"n\":" + Quoted(object) + "}";
    for (std::size_t depth : {1, 2}) {
      SCOPED_TRACE(depth);
      Projection projection;
      projection.quoted_texts = QuotedKeys;
      projection.canonical_depth = depth;
      ReadResult r = Read(outer, {}, projection);
      ASSERT_TRUE(r.ok()) << Describe(r.error());
      ReadResult quoted = TakeQuotedText(*r.value().root().Find("n"));
      ASSERT_TRUE(quoted.ok()) << Describe(quoted.error());
      EXPECT_TRUE(same(quoted.value().root().Find("o")->members())) << "read as a quoted text";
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

using utils::testing::ByteName;

// The sort keys themselves, against values worked out by hand: every byte
// at every one of the sixteen places of a hexadecimal key ("0x" then
// digits '0' around it), where only '0'-'9' and 'a'-'f' are digits and
// each is worth its value times 16 to the power of the places after it;
// keys of 0 to 17 digits, counted as zeros past their end; and the eight
// bytes of a key taken big-endian, zeros past its end.
TEST(JsonSort, SortKeysOfHexadecimalDigitsAndOfBytes) {
  for (int b = 0; b < 256; ++b) {
    const bool digit = (b >= '0' && b <= '9') || (b >= 'a' && b <= 'f');
    const std::uint64_t value =
        b <= '9' ? static_cast<std::uint64_t>(b - '0') : static_cast<std::uint64_t>(b - 'a' + 10);
    for (std::size_t at = 0; at < 16; ++at) {
      std::string key = "0x" + std::string(18, '0');  // two digits past the sixteen
      key[2 + at] = static_cast<char>(b);
      std::uint64_t prefix = 0;
      ASSERT_EQ(SortKey(key, 2, true, prefix), digit) << ByteName(b) << " at " << at;
      if (digit) {
        ASSERT_EQ(prefix, value << (4 * (15 - at))) << ByteName(b) << " at " << at;
        ASSERT_EQ(SortPrefix(key, prefix), MemberText::HexPrefix);
      } else {
        ASSERT_EQ(SortPrefix(key, prefix), 0u) << ByteName(b) << " at " << at;
        // The key's first eight bytes: "0x000000" with `b` in its place.
        std::uint64_t expected = 0x3078303030303030u;
        if (at < 6) {
          const std::size_t shift = 8 * (5 - at);
          expected = (expected & ~(std::uint64_t{0xff} << shift)) | std::uint64_t(b) << shift;
        }
        ASSERT_EQ(prefix, expected) << ByteName(b) << " at " << at;
      }
    }
    // Past the sixteen digits no byte counts.
    const std::string past = "0x0123456789abcdef" + std::string(1, static_cast<char>(b));
    std::uint64_t prefix = 0;
    ASSERT_TRUE(SortKey(past, 2, true, prefix)) << ByteName(b);
    ASSERT_EQ(prefix, 0x0123456789abcdefu);
  }
  const std::string digits = "fedcba9876543210f";
  for (std::size_t n = 0; n <= digits.size(); ++n) {
    std::uint64_t prefix = 1;
    ASSERT_TRUE(SortKey("0x" + digits.substr(0, n), 2, true, prefix)) << n;
    const std::uint64_t all = 0xfedcba9876543210u;
    EXPECT_EQ(prefix, n >= 16 ? all : n == 0 ? 0 : all & ~(~std::uint64_t{0} >> (4 * n))) << n;
  }
  const struct {
    std::string_view key;
    std::size_t head;
    std::uint64_t prefix;
  } bytes[] = {
      {"", 0, 0},
      {"a", 0, 0x6100000000000000u},
      {"nonce", 0, 0x6e6f6e6365000000u},
      {"balance", 0, 0x62616c616e636500u},
      {"balances", 0, 0x62616c616e636573u},
      {"balances!", 0, 0x62616c616e636573u},
      {"\xff\x80", 0, 0xff80000000000000u},
      {"0x12", 2, 0x3132000000000000u},
      {"0xg", 0, 0x3078670000000000u},
  };
  for (const auto& c : bytes) {
    std::uint64_t prefix = 1;
    EXPECT_TRUE(SortKey(c.key, c.head, false, prefix));
    EXPECT_EQ(prefix, c.prefix) << Hex(c.key);
  }
  std::uint64_t prefix = 1;
  EXPECT_EQ(SortPrefix("0xg", prefix), 0u);
  EXPECT_EQ(prefix, 0x3078670000000000u);
  EXPECT_EQ(SortPrefix("0x", prefix), MemberText::HexPrefix);
  EXPECT_EQ(prefix, 0u);
  EXPECT_EQ(SortPrefix("0XAB", prefix), 0u);
  EXPECT_EQ(prefix, 0x3058414200000000u);
}

}  // namespace
}  // namespace json::internal
