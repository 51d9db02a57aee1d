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

#include "json/internal/sort.h"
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
