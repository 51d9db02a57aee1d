/*
 * Checks the value tree of the library: objects and arrays built, changed and searched in an
 * Arena, the memory that the arena hands out, and the accessors and equality of Value. Trees come
 * from arena calls, from Read of a text, or from TakeQuotedText on a member that a Projection had
 * read as a quoted text. The building tests mostly compare the WriteCompact text of the whole tree
 * with one written by hand, so a wrong order, a lost member or a stray change shows in one
 * comparison. Arenas and documents stay in scope for as long as the values taken from them are
 * looked at.
 */
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>
#include <map>
#include <memory>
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
#include "json/tree/access.h"

namespace json {
namespace {

using namespace std::literals;
using testing::Cat;

TEST(JsonValue, KindNames) {
  // The names carry their own article, all but null, so a message built from one must not add
  // another.
  const std::pair<Kind, std::string_view> names[] = {
      {Kind::Null, "null"},     {Kind::Boolean, "a boolean"}, {Kind::Number, "a number"},
      {Kind::String, "a text"}, {Kind::Array, "an array"},    {Kind::Object, "an object"},
  };
  for (const auto& [kind, name] : names) EXPECT_EQ(KindName(kind), name);
}

// ---------------------------------------------------------------------------
// Building trees

TEST(JsonArena, NewObjectSortsAndKeepsLastOfRepeatedKeys) {
  Arena arena;
  // Four members go in and three come out: "b" is given as 1 and then as 3, and the later one
  // stays. "a" comes before "ab" because a key sorts before the longer keys it begins.
  Value object = arena.NewObject(
      {{"b", Value::Integer(1)}, {"a", Value::Integer(2)}, {"b", Value::Integer(3)}, {"ab", Value::Null()}});
  EXPECT_EQ(WriteCompact(object), R"({"a":2,"ab":null,"b":3})");
  ASSERT_EQ(object.members().size(), 3u);
  EXPECT_EQ(object.Find("b")->AsInteger(), 3);

  const std::vector<Member> from_span = {{"z", Value::Boolean(true)}, {"y", Value::Boolean(false)}};
  EXPECT_EQ(WriteCompact(arena.NewObject(std::span<const Member>(from_span))), R"({"y":false,"z":true})");
  EXPECT_EQ(WriteCompact(arena.NewObject({})), "{}");

  // Keys of the program in memory that ends where they end: a key that
  // begins another, before it and after it, is compared up to its last byte
  // and no further.
  const struct {
    // Each key's value is its index in this list, so the expected text also tells which of two
    // equal keys was kept: for "a", "ab", "a" the values are 0, 1, 2 and "a" must hold 2.
    std::vector<std::string_view> keys;
    std::string_view compact;
  } cases[] = {
      {{"ab", "a"}, R"({"a":1,"ab":0})"},
      {{"a", "ab", "a"}, R"({"a":2,"ab":1})"},
      {{"b", "abc", "ab", "abcd"}, R"({"ab":2,"abc":1,"abcd":3,"b":0})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.compact);
    // Each key gets a heap block of exactly its own length, with no terminator. A comparison that
    // loads more bytes than the key has would leave the block, which a memory checker such as
    // AddressSanitizer reports. When this vector grows only the pointers move, so the views taken
    // below stay valid.
    std::vector<std::unique_ptr<char[]>> owned;
    std::vector<Member> members;
    for (std::string_view k : c.keys) {
      owned.push_back(std::make_unique<char[]>(k.size()));
      std::copy(k.begin(), k.end(), owned.back().get());
      // The size is read before the member is added, so the first key gets 0, the second 1 and so
      // on.
      members.push_back({std::string_view(owned.back().get(), k.size()),
                         Value::Integer(static_cast<std::int64_t>(members.size()))});
    }
    EXPECT_EQ(WriteCompact(arena.NewObject(std::span<const Member>(members))), c.compact);
  }
}

TEST(JsonArena, SetAndRemove) {
  Arena arena;
  // This one object is carried through both tables: each row starts from the text that the row
  // before it left, so rows can't be reordered or dropped alone.
  Value object = arena.NewObject({});
  const struct {
    std::string_view key;
    int value;
    std::string_view after;
  } sets[] = {
      {"m", 1, R"({"m":1})"},
      {"c", 2, R"({"c":2,"m":1})"},
      {"z", 3, R"({"c":2,"m":1,"z":3})"},
      {"m", 4, R"({"c":2,"m":4,"z":3})"},
      {"ca", 5, R"({"c":2,"ca":5,"m":4,"z":3})"},
      {"", 6, R"({"":6,"c":2,"ca":5,"m":4,"z":3})"},
      {"c", 7, R"({"":6,"c":7,"ca":5,"m":4,"z":3})"},
  };
  // The rows add to an empty object, in front, at the end and in the middle ("ca" between "c" and
  // "m"), and put the empty key before all others. "m" and "c" are set a second time, which
  // replaces the value and adds no member.
  for (const auto& s : sets) {
    SCOPED_TRACE(s.key);
    arena.Set(object, s.key, Value::Integer(s.value));
    EXPECT_EQ(WriteCompact(object), s.after);
    EXPECT_EQ(object.Find(s.key)->AsInteger(), s.value);
  }

  const struct {
    std::string_view key;
    // What Remove must return: whether the key was there. Where it is false, the text after is
    // that of the row before.
    bool present;
    std::string_view after;
  } removes[] = {
      {"q", false, R"({"":6,"c":7,"ca":5,"m":4,"z":3})"},
      {"ca", true, R"({"":6,"c":7,"m":4,"z":3})"},
      {"ca", false, R"({"":6,"c":7,"m":4,"z":3})"},
      {"", true, R"({"c":7,"m":4,"z":3})"},
      {"z", true, R"({"c":7,"m":4})"},
      {"c", true, R"({"m":4})"},
      {"m", true, R"({})"},
      {"m", false, R"({})"},
  };
  // Members go from the middle, the front and the end until none is left, and the last row removes
  // from an empty object.
  for (const auto& r : removes) {
    SCOPED_TRACE(r.key);
    // Remove is called on the class and not on an arena, unlike Set, which is called on one.
    EXPECT_EQ(Arena::Remove(object, r.key), r.present);
    EXPECT_EQ(WriteCompact(object), r.after);
    EXPECT_EQ(object.Find(r.key), nullptr);
  }

  // Set on a tree that was read.
  ReadResult doc = Read(R"({"b":{"y":1},"d":2})"sv);
  ASSERT_TRUE(doc.ok());
  Value* inner = doc.value().root().Find("b");
  ASSERT_NE(inner, nullptr);
  // `inner` points into the root's list of members, so it is used before the next Set adds a
  // member to that list.
  doc.value().arena().Set(*inner, "x", Value::String("<"));
  doc.value().arena().Set(doc.value().root(), "c", Value::Boolean(true));
  // The value set is the single character "<"; the escape comes from the writer.
  EXPECT_EQ(WriteCompact(doc.value().root()), R"({"b":{"x":"\u003c","y":1},"c":true,"d":2})");
}

// Objects of five forms over and over, more of them than are fetched
// ahead: each gets the member, in its place, the rest as it was.
TEST(JsonArena, SetInEachSetsTheMemberOfEveryObject) {
  // 43 is not a multiple of five: the first three forms come nine times, the last two eight times,
  // and the array ends in the middle of a round.
  constexpr int N = 43;
  // Each form pairs with the one at the same index in `after`, and % stands for the object's index
  // in the array. They cover an empty object, a new last member, one put between others, keys out
  // of order in the source, and an "m" already there whose 1 is replaced.
  const std::string_view before[] = {R"({})", R"({"a":%})", R"({"a":%,"rewardAddress":"old","z":%})",
                                     R"({"zz":%,"b":true})", R"({"m":1,"n":%})"};
  const std::string_view after[] = {R"({"m":"x"})", R"({"a":%,"m":"x"})",
                                    R"({"a":%,"m":"x","rewardAddress":"old","z":%})",
                                    R"({"b":true,"m":"x","zz":%})", R"({"m":"x","n":%})"};
  // Puts the index in place of each %: the third form with 7 becomes
  // {"a":7,"rewardAddress":"old","z":7}.
  auto with = [](std::string_view form, int i) {
    std::string t;
    for (const char c : form) t += c == '%' ? std::to_string(i) : std::string(1, c);
    return t;
  };
  std::string text = "[";
  std::string expected = "[";
  for (int i = 0; i < N; ++i) {
    if (i > 0) {
      text += ',';
      expected += ',';
    }
    text += with(before[i % 5], i);
    expected += with(after[i % 5], i);
  }
  text += "]";
  expected += "]";
  // None, one and all of the objects. With one, the 42 after it must stay as they were.
  for (const std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{N}}) {
    SCOPED_TRACE(count);
    // The text is read anew for each count, because SetInEach changes the tree it is given.
    ReadResult doc = Read(text);
    ASSERT_TRUE(doc.ok());
    const std::span<Value> items = doc.value().root().items();
    doc.value().arena().SetInEach(items.first(count), "m", Value::String("x"));
    std::string want = "[";
    for (int i = 0; i < N; ++i) {
      if (i > 0) want += ',';
      // Objects before `count` are expected in their changed form, the others in the form they
      // were read in.
      want += with(static_cast<std::size_t>(i) < count ? after[i % 5] : before[i % 5], i);
    }
    want += "]";
    // Checks the test's own expectation: with every object changed, the text built here must be
    // the one built beside the source above.
    if (count == N) {
      EXPECT_EQ(want, expected);
    }
    // The source's order of keys is not kept: compare with it sorted.
    ReadResult sorted = Read(want);
    ASSERT_TRUE(sorted.ok());
    EXPECT_EQ(WriteCompact(doc.value().root()), WriteCompact(sorted.value().root()));
  }
}

TEST(JsonArena, FindAmongManyKeys) {
  Arena arena;
  std::vector<std::string> keys;
  // The keys run from k99 down to k0, so the index i belongs to the key numbered 99 - i. In byte
  // order they come out as k0, k1, k10, k11 and so on, not by number.
  for (int i = 99; i >= 0; --i) keys.push_back(Cat({"k", std::to_string(i)}));
  std::vector<Member> members;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    // The member's key is a view of the string in `keys`, so that vector is filled before the
    // first view is taken and not changed afterwards.
    members.push_back({keys[i], Value::Integer(static_cast<std::int64_t>(i))});
  }
  const Value object = arena.NewObject(std::span<const Member>(members));
  ASSERT_EQ(object.members().size(), keys.size());
  for (std::size_t i = 0; i < keys.size(); ++i) {
    SCOPED_TRACE(keys[i]);
    const Value* found = object.Find(keys[i]);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->AsInteger(), static_cast<std::int64_t>(i));
  }
  // Keys that fall before all others ("", "j", "k"), after all ("l") and between two neighbours:
  // "k010" between "k0" and "k1", "k100" between "k10" and "k11". A search that compared only a
  // common beginning would take some of them for a match.
  for (std::string_view absent : {"", "k", "k100", "k010", "j", "l"}) {
    SCOPED_TRACE(absent);
    EXPECT_EQ(object.Find(absent), nullptr);
  }
  // Strictly ascending, so a key that came out twice would fail here as well.
  for (std::size_t i = 1; i < object.members().size(); ++i) {
    EXPECT_LT(object.members()[i - 1].key, object.members()[i].key);
  }
}

TEST(JsonArena, FindOnOtherKinds) {
  Arena arena;
  // One value of each kind but an object, and a number in both its forms, from an integer and from
  // a text.
  const Value others[] = {Value::Null(),          Value::Boolean(true), Value::Integer(1),
                          Value::NumberText("1"), Value::String("a"),   arena.NewArray(2)};
  for (const Value& v : others) {
    // Asking a value that is no object for a member is allowed and finds nothing, so callers need
    // not test the kind first.
    EXPECT_EQ(v.Find("a"), nullptr);
    EXPECT_TRUE(v.members().empty());
  }
  EXPECT_EQ(arena.NewObject({{"b", Value::Null()}}).Find("a"), nullptr);
}

TEST(JsonArena, ArraysAndMembersReplacedInPlace) {
  Arena arena;
  // A new array is usable at once: its items are null until they are replaced.
  Value array = arena.NewArray(3);
  EXPECT_EQ(WriteCompact(array), "[null,null,null]");
  // items() gives access to the array's own storage, so assigning through it changes the array
  // itself.
  array.items()[1] = Value::Boolean(true);
  array.items()[2] = arena.NewArray(0);
  EXPECT_EQ(WriteCompact(array), "[null,true,[]]");
  EXPECT_EQ(WriteIndented(array), "[\n  null,\n  true,\n  []\n]");

  Value object = arena.NewObject({{"a", Value::Null()}, {"b", array}});
  // Only the value is replaced. The key stays, and with it the ascending order of the members.
  object.members()[0].value = Value::String("x");
  EXPECT_EQ(WriteCompact(object), R"({"a":"x","b":[null,true,[]]})");

  // The sv suffix gives the literal its full length of 10 bytes; a view made from a plain char
  // pointer would end at the NUL, after 5.
  const std::string_view copy = arena.Copy("bytes\0more"sv);
  EXPECT_EQ(copy, "bytes\0more"sv);
}

// A string that decoding makes longer than its text (each byte 0xff gives
// U+FFFD, three bytes) is copied into the arena; what the reader stores
// after it must not overwrite its last bytes.
TEST(JsonArena, CopiesKeepEveryByteOfOddSizes) {
  // Escapes before the 0xff bytes leave room to decode the first of them in
  // place, until the text no longer holds them.
  const struct {
    std::string_view escaped;
    std::string_view decoded;
  } heads[] = {{"", ""}, {"\\u0041", "A"}, {"\\/\\/\\/", "///"}, {"\\u0041\\u0042", "AB"}};
  for (const auto& head : heads) {
    // With no head the decoded string has 3n bytes, from 3 to 99. Only n = 16, with 48 bytes, ends
    // on a multiple of eight.
    for (std::size_t n : {1, 2, 3, 4, 5, 11, 16, 17, 27, 33}) {
      SCOPED_TRACE(std::string(head.escaped) + " and " + std::to_string(n) + " bytes 0xff");
      // The second string, the array of weights and the object "z" come after the long string, so
      // the reader has more to store once that string is decoded.
      const std::string text = "{\"initialStakers\":[{\"nodeID\":\"" + std::string(head.escaped) +
                               std::string(n, '\xff') +
                               "\",\"rewardAddress\":\"x\",\"weight\":[1,2,3]}],\"z\":{\"a\":[4]}}";
      ReadResult r = Read(text);
      ASSERT_TRUE(r.ok()) << r.error().Message();
      const Value& staker = r.value().root().Find("initialStakers")->items()[0];
      std::string expected(head.decoded);
      for (std::size_t i = 0; i < n; ++i) expected += FFFD;
      EXPECT_EQ(staker.Find("nodeID")->AsString(), expected);
      EXPECT_EQ(WriteCompact(staker),
                "{\"nodeID\":\"" + expected + R"(","rewardAddress":"x","weight":[1,2,3]})");
    }
  }
  Arena arena;
  // One byte more than 16, followed by a copy of one byte and an array. Everything is compared
  // only after all three were made, so a later one that reached into an earlier one shows.
  const std::string_view a = arena.Copy("abcdefghijklmnopq");  // 17 bytes
  const std::string_view b = arena.Copy("Z");
  const Value after = arena.NewArray(4);
  EXPECT_EQ(a, "abcdefghijklmnopq");
  EXPECT_EQ(b, "Z");
  EXPECT_EQ(WriteCompact(after), "[null,null,null,null]");
}

// Every container is aligned for its values, whatever was copied into the
// arena before it.
TEST(JsonArena, EveryContainerIsAligned) {
  auto aligned = [](const void* p, std::size_t alignment) {
    return reinterpret_cast<std::uintptr_t>(p) % alignment == 0;
  };
  // Lengths 1 to 33 leave every possible remainder modulo 16, each at least twice.
  for (std::size_t odd = 1; odd <= 33; ++odd) {
    SCOPED_TRACE(odd);
    Arena arena;
    // The copy itself is not used; it only moves the place where the arena goes on.
    arena.Copy(std::string(odd, 'c'));
    Value object = arena.NewObject({{"a", Value::Integer(1)}, {"b", Value::Null()}});
    EXPECT_TRUE(aligned(object.members().data(), alignof(Member)));
    arena.Copy(std::string(odd, 'c'));
    const Value array = arena.NewArray(3);
    EXPECT_TRUE(aligned(array.items().data(), alignof(Value)));
    arena.Copy(std::string(odd, 'c'));
    // The object grows from two members to three, so its list of members is checked again after
    // the Set.
    arena.Set(object, "c", array);
    EXPECT_TRUE(aligned(object.members().data(), alignof(Member)));
    arena.Copy(std::string(odd, 'c'));
    // Allocate is not told a type, so its memory must suit every fundamental one.
    EXPECT_TRUE(aligned(arena.Allocate(sizeof(Value)), alignof(std::max_align_t)));
    EXPECT_EQ(WriteCompact(object), R"({"a":1,"b":null,"c":[null,null,null]})");
  }
  // Strings decoded into the arena between containers, as the reader makes
  // them.
  std::string text = "[";
  for (std::size_t odd = 1; odd <= 20; ++odd) {
    if (odd > 1) text += ',';
    // Each 0xff decodes to three bytes, so the strings put 3, 6, 9 and up to 60 bytes before the
    // containers that follow them.
    text += "[\"" + std::string(odd, '\xff') + "\",{\"k\":[" + std::to_string(odd) + "]}]";
  }
  text += "]";
  ReadResult r = Read(text);
  ASSERT_TRUE(r.ok()) << r.error().Message();
  for (const Value& pair : r.value().root().items()) {
    EXPECT_TRUE(aligned(pair.items().data(), alignof(Value)));
    const Value& inner = pair.items()[1];
    EXPECT_TRUE(aligned(inner.members().data(), alignof(Member)));
    EXPECT_TRUE(aligned(inner.Find("k")->items().data(), alignof(Value)));
  }
}

// Blocks grow as the arena fills: many small allocations take a few blocks,
// not one each, and a small arena does not take the largest block at once
// (so the first megabytes come in several blocks).
TEST(JsonArena, BlocksGrow) {
  Arena arena;
  constexpr std::size_t Size = 16;
  constexpr std::size_t Count = std::size_t{1} << 17;  // 2 MiB in all
  char* last = static_cast<char*>(arena.Allocate(Size));
  std::size_t blocks = 1;
  for (std::size_t i = 1; i < Count; ++i) {
    char* p = static_cast<char*>(arena.Allocate(Size));
    // Allocations from one block follow each other 16 bytes apart, so any other distance means a
    // new block. A block that happened to begin right behind the last one would not be counted.
    if (p != last + Size) ++blocks;
    last = p;
  }
  // One block of 2 MiB for everything would give 1 and fail here; blocks that stayed at 64 KiB
  // would give 32 and fail the upper limit.
  EXPECT_GE(blocks, 3u);
  EXPECT_LE(blocks, 16u);
}

// The values true, false, null, "t", the number `number`, [] and {} as
// `items`, through every accessor.
void ExpectTheSevenValues(std::span<const Value> items, std::string_view number = "1.50") {
  // A failed ASSERT returns from this function only, which keeps the indexing below within the
  // span; the calling test goes on.
  ASSERT_EQ(items.size(), 7u);
  EXPECT_EQ(items[0].AsBoolean(), true);
  EXPECT_EQ(items[1].AsBoolean(), false);
  EXPECT_TRUE(items[2].is_null());
  EXPECT_EQ(items[3].AsString(), "t");
  EXPECT_EQ(items[4].AsNumberText(), number);
  EXPECT_TRUE(items[5].is_array());
  EXPECT_TRUE(items[6].is_object());

  const Kind kinds[] = {Kind::Boolean, Kind::Boolean, Kind::Null,  Kind::String,
                        Kind::Number,  Kind::Array,   Kind::Object};
  // Now the reverse: each value must give nothing through the accessors of other kinds. The
  // conditions leave out the indices whose own accessor is asked.
  for (std::size_t i = 0; i < items.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(items[i].kind(), kinds[i]);
    if (i > 1) {
      EXPECT_FALSE(items[i].AsBoolean().has_value());
    }
    if (i != 3) {
      EXPECT_FALSE(items[i].AsString().has_value());
    }
    if (i != 4) {
      EXPECT_FALSE(items[i].AsNumberText().has_value());
    }
    if (i != 5) {
      EXPECT_TRUE(items[i].items().empty());
    }
  }
}

TEST(JsonValue, TypedAccessors) {
  // The number is written 1.50 and must come back with its last zero, since AsNumberText gives the
  // text and not a number formatted again.
  ReadResult r = Read(R"([true,false,null,"t",1.50,[],{}])"sv);
  ASSERT_TRUE(r.ok());
  ExpectTheSevenValues(r.value().root().items());
  // The accessors don't convert: an integer set by the program has no number text, and a string of
  // digits is no integer.
  EXPECT_FALSE(Value::Integer(5).AsNumberText().has_value());
  EXPECT_FALSE(Value::String("12").AsInteger().has_value());
}

// The same values read in a quoted text where canonical texts are kept
// (Projection::canonical_depth): in an array at that depth, in an array
// kept as its text and opened, and as the values of member texts. Each
// reports its own kind and answers its own accessor.
TEST(JsonValue, TypedAccessorsOfValuesReadAsQuotedText) {
  // The quotation marks are escaped because this text is placed inside a string of the outer
  // document.
  constexpr std::string_view Seven = R"(true,false,null,\"t\",1.50,[],{})";
  std::string members = R"(\"0\":true,\"1\":false,\"2\":null,\"3\":\"t\",\"4\":1.5,\"5\":[],\"6\":{})";
  // With the seven this makes 71 members, enough for a large object. The keys p100 to p163 sort
  // after the digits "0" to "6", so the seven stay first.
  for (int i = 0; i < 64; ++i) members += R"(,\"p)" + std::to_string(100 + i) + R"(\":0)";
  struct Case {
    const char* name;
    std::string held;  // as it stands in its string
    // Takes the seven values out of the root. They are copied into a vector, while the document
    // they came from stays in scope in the loop below.
    std::vector<Value> (*values)(const Value& root);
    std::string_view number;
  };
  const Case cases[] = {
      {"in an array", "[" + std::string(Seven) + "]",
       [](const Value& root) { return std::vector<Value>(root.items().begin(), root.items().end()); },
       "1.50"},
      {"in an array kept as its text", R"([[true,false,null,\"t\",1.5,[],{}]])",
       [](const Value& root) {
         // The root holds one array, which holds the seven, so they are one level deeper than in
         // the first case.
         const std::span<Value> items = root.items()[0].items();
         return std::vector<Value>(items.begin(), items.end());
       },
       "1.5"},
      {"in a large object", "{" + members + "}",
       [](const Value& root) {
         // The first seven members, "0" to "6".
         std::vector<Value> first;
         // The bound on the size keeps an object that came out too short from being read past its
         // end; the count of seven then fails in ExpectTheSevenValues.
         for (std::size_t i = 0; i < 7 && i < root.members().size(); ++i)
           first.push_back(root.members()[i].value);
         return first;
       },
       "1.5"},
  };
  constexpr std::string_view QuotedKeys[] = {"n"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (std::size_t depth : {1, 2}) {
      SCOPED_TRACE(depth);
      Projection projection;
      projection.quoted_texts = QuotedKeys;
      projection.canonical_depth = depth;
      ReadResult outer = Read("{\"n\":\"" + c.held + "\"}", {}, projection);
      ASSERT_TRUE(outer.ok()) << outer.error().Message();
      // Find gives the member itself and not a copy, and TakeQuotedText turns it into a document
      // of its own.
      ReadResult held = TakeQuotedText(*outer.value().root().Find("n"));
      ASSERT_TRUE(held.ok()) << held.error().Message();
      ExpectTheSevenValues(c.values(held.value().root()), c.number);
    }
  }
}

// Every form in which a string is held answers every typed accessor as a
// string: its bytes, and nothing of another kind.
TEST(JsonValue, EveryStringAnswersAsAString) {
  const std::string_view quoted_keys[] = {"n"};
  // The keys are captured by reference, so the projection is given the test's own array, which
  // outlives every read.
  auto quoted = [&quoted_keys](std::size_t canonical_depth) {
    Projection p;
    p.quoted_texts = quoted_keys;
    p.canonical_depth = canonical_depth;
    return p;
  };
  std::string many = "{";
  // Seventy members, k100 to k169 with the values s0 to s69, their quotation marks escaped for the
  // outer string. The last case looks up k105 and so wants "s5".
  for (int i = 0; i < 70; ++i)
    many += Cat({i ? "," : "", "\\\"k", std::to_string(100 + i), "\\\":\\\"s", std::to_string(i), "\\\""});
  many += "}";
  struct Case {
    const char* name;
    std::string want;
    // The value, held by `docs` where it needs a document.
    std::function<Value(std::vector<Document>& docs, Arena& arena)> make;
  };
  // Kept for the whole test, since QuotedTextOf is given the address of its root. The "<" in it is
  // written as an escape in the compact text, so the string wanted holds those six characters.
  const ReadResult tree_doc = Read(R"({"a":[1,"<"]})");
  const Value& tree = tree_doc.value().root();
  auto read = [](std::vector<Document>& docs, std::string_view text, const Projection& p) -> Document& {
    ReadResult r = Read(text, {}, p);
    // EXPECT and not ASSERT, because an ASSERT can't be used in a function that returns a value.
    EXPECT_TRUE(r.ok()) << r.error().Message();
    docs.push_back(std::move(r.value()));
    // The reference is into the vector and holds only until it has to grow.
    return docs.back();
  };
  const Case cases[] = {
      {"set by the program", "a\"b", [](auto&, Arena&) { return Value::String("a\"b"); }},
      {"read as it stands", "plain", [&](auto& docs, Arena&) { return read(docs, R"("plain")", {}).root(); }},
      {"read and decoded in place", "a\"b\xC3\xA9",
       [&](auto& docs, Arena&) { return read(docs, R"("a\"b\u00e9")", {}).root(); }},
      {"read and grown into the arena", "\xEF\xBF\xBD\xEF\xBF\xBD",
       [&](auto& docs, Arena&) { return read(docs, "\"\xFF\xFF\"", {}).root(); }},
      {"the compact text of a tree", R"({"a":[1,"\u003c"]})",
       [&](auto&, Arena& arena) { return arena.QuotedTextOf(&tree); }},
      {"a quoted text read in the same pass", R"({"a":"b"})",
       [&](auto& docs, Arena&) {
         return *read(docs, R"({"n":"{\"a\":\"b\"}"})", quoted(0)).root().Find("n");
       }},
      {"a quoted text with no quotation mark", "[1]",
       [&](auto& docs, Arena&) { return *read(docs, R"({"n":"[1]"})", quoted(0)).root().Find("n"); }},
      {"a string below a quoted-text member", R"({"a":1})",
       [&](auto& docs, Arena&) {
         return read(docs, R"({"n":["{\"a\":1}"]})", quoted(0)).root().Find("n")->items()[0];
       }},
      {"in a canonical text", "v",
       [&](auto& docs, Arena&) {
         // `n` refers into the first document in `docs`, so its quoted text is taken before a
         // second document is added.
         Value& n = *read(docs, R"({"n":"{\"a\":{\"k\":\"v\"}}"})", quoted(1)).root().Find("n");
         ReadResult inner = TakeQuotedText(n);
         EXPECT_TRUE(inner.ok());
         // The inner document is stored too, because the value returned is read after this
         // function has ended.
         docs.push_back(std::move(inner.value()));
         return *docs.back().root().Find("a")->Find("k");
       }},
      {"in a member text", "s5",
       [&](auto& docs, Arena&) {
         Value& n = *read(docs, "{\"n\":\"" + many + "\"}", quoted(1)).root().Find("n");
         ReadResult inner = TakeQuotedText(n);
         EXPECT_TRUE(inner.ok());
         docs.push_back(std::move(inner.value()));
         return *docs.back().root().Find("k105");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Document> docs;
    // No case adds more than two documents, so the vector never grows past this and the references
    // into it stay good.
    docs.reserve(4);
    Arena arena;
    const Value v = c.make(docs, arena);
    EXPECT_EQ(v.kind(), Kind::String);
    EXPECT_FALSE(v.is_null() || v.is_object() || v.is_array());
    // Asked twice, so that a form which changed itself while answering would be caught giving
    // something else the second time.
    EXPECT_EQ(v.AsString(), std::optional<std::string_view>(c.want));
    EXPECT_EQ(v.AsString(), std::optional<std::string_view>(c.want));  // asked again
    EXPECT_FALSE(v.AsBoolean().has_value());
    EXPECT_FALSE(v.AsNumberText().has_value());
    EXPECT_FALSE(v.AsInteger().has_value());
    EXPECT_TRUE(v.items().empty());
    EXPECT_TRUE(v.members().empty());
    EXPECT_EQ(v.Find("a"), nullptr);
    // Whatever form the string is held in, it must compare and be written like a plain one with
    // the same bytes.
    EXPECT_TRUE(Equal(v, Value::String(c.want)));
    EXPECT_EQ(WriteCompact(v), WriteCompact(Value::String(c.want)));
  }
}

TEST(JsonValue, AsInteger) {
  constexpr std::int64_t Min = std::numeric_limits<std::int64_t>::min();
  constexpr std::int64_t Max = std::numeric_limits<std::int64_t>::max();
  const struct {
    std::string_view text;
    // Empty where the number is no integer or lies outside 64 signed bits: the value is not
    // rounded or cut off to fit. The limits are tested on both sides, each with the first number
    // beyond it.
    std::optional<std::int64_t> integer;
  } cases[] = {
      {"12", 12},
      {"-12", -12},
      {"0", 0},
      {"9223372036854775807", Max},
      {"-9223372036854775808", Min},
      {"9223372036854775808", std::nullopt},
      {"-9223372036854775809", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"12.5", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    ReadResult r = Read(c.text);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.value().root().AsInteger(), c.integer);
  }
  // These never pass through a text, so the limits are checked here without the parser.
  EXPECT_EQ(Value::Integer(Min).AsInteger(), Min);
  EXPECT_EQ(Value::Integer(Max).AsInteger(), Max);
}

TEST(JsonValue, Equal) {
  const struct {
    std::string_view a;
    std::string_view b;
    bool equal;
  } cases[] = {
      {"1.0", "1", true},
      {"1e2", "100", true},
      {"0.1", "0.10", true},
      {"100e-2", "1", true},
      {"-0", "0", true},
      {"1e400", "10e399", true},
      {"1", "2", false},
      {"-1", "1", false},
      {"1e400", "1e401", false},
      // Equal as doubles, not as decimals.
      {"12345678901234567890", "12345678901234567891", false},
      {"0.30000000000000001", "0.3", false},
      {"9007199254740993", "9007199254740992", false},
      {R"("a")", R"("\u0061")", true},
      {R"("a")", R"("b")", false},
      {R"("1")", "1", false},
      {"true", "true", true},
      {"true", "false", false},
      {"null", "false", false},
      {"[]", "{}", false},
      {"[1,2]", "[1]", false},
      {"[1,2]", "[2,1]", false},
      {R"({"a":1,"b":2})", R"({"b":2,"a":1})", true},
      {R"({"a":1})", R"({"b":1})", false},
      {R"({"a":1})", R"({"a":1,"b":1})", false},
      {R"({"a":{"b":[1.0]}})", R"({"a":{"b":[1]}})", true},
      {R"({"a":{"b":[1.5]}})", R"({"a":{"b":[1]}})", false},
  };
  // Numbers are compared as exact decimals: 100e-2 equals 1, and 1e400 equals 10e399 although both
  // are beyond a double, where 1e401 would look the same. 9007199254740993 is 2^53 + 1, which a
  // double rounds to the number it is compared with.
  for (const auto& c : cases) {
    SCOPED_TRACE(Cat({c.a, " vs ", c.b}));
    ReadResult a = Read(c.a);
    ReadResult b = Read(c.b);
    ASSERT_TRUE(a.ok() && b.ok());
    EXPECT_EQ(Equal(a.value().root(), b.value().root()), c.equal);
    // Asked both ways round, since a comparison that walks only the left side would take {"a":1}
    // for equal to an object that has "b" as well.
    EXPECT_EQ(Equal(b.value().root(), a.value().root()), c.equal);
  }

  ReadResult hundred = Read("1e2"sv);
  ASSERT_TRUE(hundred.ok());
  // An integer set by the program against a number held as text, written with an exponent.
  EXPECT_TRUE(Equal(Value::Integer(100), hundred.value().root()));
  EXPECT_FALSE(Equal(Value::Integer(101), hundred.value().root()));
  // The smallest integer has no positive counterpart in 64 signed bits, so a comparison that
  // simply negated it would overflow.
  EXPECT_TRUE(Equal(Value::Integer(std::numeric_limits<std::int64_t>::min()),
                    Value::NumberText("-9223372036854775808")));
  EXPECT_TRUE(Equal(Value::String("a"), Value::String("a")));
}

}  // namespace
}  // namespace json
