// The read of a quoted text (a text held in a string), in the same pass as
// the text around it (Projection::quoted_texts): it must give what reading the
// decoded string gives, whether it reads the string itself or leaves it to
// the general reader.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "json/json.h"
#include "json/projection.h"
#include "json/testing/helpers.h"
#include "json/testing/round_trip.h"

namespace json {
namespace {

constexpr std::string_view QuotedKeys[] = {"n"};

Projection QuotedTextProjection(std::size_t canonical_depth) {
  Projection projection;
  projection.quoted_texts = QuotedKeys;
  projection.canonical_depth = canonical_depth;
  return projection;
}

using testing::Quoted;

struct Case {
  const char* name;
  std::string text;
  bool same_pass;  // read in the same pass, not left to the general reader (no caller sees which)
};

std::string LargeObject(std::size_t n, bool with_odd_members) {
  // Keys in no order, sharing "0x"; some values not canonical as they
  // stand; a key given twice, far apart.
  std::string s = "{";
  for (std::size_t i = 0; i < n; ++i) {
    if (i > 0) s += ',';
    const std::size_t k = (i * 7919) % n;
    s += "\"0x" + std::to_string(1000000 + k) + "\":";
    if (with_odd_members && i % 10 == 3) {
      s += "{\"b\":1.0,\"a\":[1 ,2]}";  // unsorted, 1.0, a space
    } else if (with_odd_members && i % 10 == 7) {
      s += "\"<&>\"";  // written escaped
    } else {
      s += "{\"balance\":\"0x" + std::to_string(k) + "\",\"nonce\":" + std::to_string(k % 7) + "}";
    }
  }
  s += ",\"0x1000005\":\"last\"}";
  return s;
}

const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = {
      {"scalars", "[1,-2.5e3,true,false,null,\"x\"]", true},
      {"canonical deep", R"({"a":{"b":{"c":[1,{"d":"e"}]}},"z":[]})", true},
      {"not canonical deep: order", R"({"a":{"b":{"d":1,"c":2}}})", true},
      {"not canonical deep: space", R"({"a":{"b":{"c": 1}}})", true},
      {"not canonical deep: number", R"({"a":{"b":[1.0,1E5,100]}})", true},
      {"not canonical deep: repeated key", R"({"a":{"b":{"c":1,"c":2}}})", true},
      {"escapes written", R"({"a":{"b":"<script>&"}})", true},
      {"empty containers", R"({"a":{},"b":[],"c":{"d":{},"e":[]}})", true},
      {"spaces around", R"(  { "a" : [ 1 , 2 ] }  )", true},
      {"large object", "{\"alloc\":" + LargeObject(500, false) + "}", true},
      {"large object with odd members", "{\"alloc\":" + LargeObject(500, true) + "}", true},
      {"large object at the top", LargeObject(300, true), true},
      {"large object deeper", "{\"a\":{\"b\":" + LargeObject(200, true) + "}}", true},
      // Left to the general reader.
      {"an escape in a quoted string", R"({"a":"x\ny"})", false},
      {"a tab between tokens", "{\"a\":\t1}", false},
      {"non-ASCII", "{\"a\":\"\xC3\xA9\"}", false},
      {"not valid", R"({"a":1,})", false},
      {"text after the value", R"({"a":1} 2)", false},
  };
  return cases;
}

TEST(JsonQuotedText, GivesWhatTheDecodedStringGives) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(testing::RoundTripFault(c.text), std::nullopt);
    const std::string outer = "{\"n\":" + Quoted(c.text) + ",\"m\":1}";
    for (std::size_t depth : {0, 1, 2}) {
      SCOPED_TRACE(depth);
      ReadResult r = Read(outer, {}, QuotedTextProjection(depth));
      ASSERT_TRUE(r.ok()) << r.error().Message();
      // Read in the same pass or not, the string gives its bytes.
      EXPECT_EQ(r.value().root().Find("n")->AsString(), c.text);
      EXPECT_EQ(r.value().root().Find("m")->AsInteger(), 1);
    }
  }
}

// A fault deep in a quoted text, where the canonical check and the keeper
// read it in the same pass, is refused as the decoded string's text is
// refused: the same reason at the same place (RFC 8259 sections 6 and 7).
TEST(JsonQuotedText, FaultsDeepInAQuotedTextAreRefusedAsDecoded) {
  struct Fault {
    const char* value;
    Reason reason;
  };
  const Fault faults[] = {
      {"01", Reason::NumberLeadingZero},     {"-", Reason::NumberWithoutDigit},
      {"1.", Reason::NumberWithoutFraction}, {"1.e5", Reason::NumberWithoutFraction},
      {"1e", Reason::NumberWithoutExponent}, {"1e+", Reason::NumberWithoutExponent},
      {"tru", Reason::InvalidLiteral},       {"nul", Reason::InvalidLiteral},
      {"\"ab", Reason::UnterminatedString},  {"\"a\\\"b", Reason::UnterminatedString},
  };
  for (const Fault& f : faults) {
    for (const std::string& text :
         {"[[[" + std::string(f.value) + "]]]", "[[[2," + std::string(f.value) + "]]]",
          R"({"a":{"b":{"c":)" + std::string(f.value) + "}}}",
          R"({"a":{"b":{"c":[)" + std::string(f.value) + "]}}}"}) {
      SCOPED_TRACE(text);
      const ReadResult plain = Read(text);
      ASSERT_FALSE(plain.ok());
      EXPECT_EQ(plain.error().reason, f.reason) << plain.error().Message();
      EXPECT_EQ(testing::RoundTripFault(text), std::nullopt);
      for (std::size_t depth : {1, 2, 3}) {
        SCOPED_TRACE(depth);
        ReadResult outer = Read("{\"n\":" + Quoted(text) + "}", {}, QuotedTextProjection(depth));
        ASSERT_TRUE(outer.ok()) << outer.error().Message();
        const ReadResult got = TakeQuotedText(*outer.value().root().Find("n"));
        ASSERT_FALSE(got.ok());
        EXPECT_EQ(got.error().reason, f.reason) << got.error().Message();
        EXPECT_EQ(got.error().offset, plain.error().offset);
      }
    }
  }
}

// Texts around strings that end early or hold what the quoted reader must
// not take: every reader gives the same verdict and tree.
TEST(JsonQuotedText, StringsThatEndEarlyAreTheOuterTextsBusiness) {
  const std::string_view texts[] = {
      // A quotation mark without its reverse solidus ends the string.
      R"({"n":"{\"a\":{\"b\":{^"c\":1}}}"})",
      R"({"n":"{\"a\":"x"})",
      R"({"n":"{\"a\":1}"x})",
      R"({"n":"{\"a\":1}" , "m":2})",
      R"({"n":"{\"a\":[1,2]"})",
      R"({"n":"\"a\""})",
      R"({"n":"{\"a\":\"b\\\"\"}"})",
      // A quotation mark without its reverse solidus inside a string of the
      // quoted text ends the outer string there, though \" comes later.
      R"({"n":"[\"a", "m":"\"]"})",
      R"({"n":"{\"a", "m":"\":1}"})",
      R"({"n":"{\"k\":{\"a", "m":"\":1}}"})",
      R"({"n":"{\"k\":{\"j\":[\"a", "m":"\"]}}"})",
      // A string that ends in \] where \" belongs, which is no escape of the
      // outer text: at depth 0 and at depth 2 of the held text.
      R"({"n":"{\"a\":\"x\],\"c\":1}"})",
      R"({"n":"{\"a\":{\"b\":{\"a\":\"x\],\"c\":1}}}"})",
      // A value or a key that begins with a reverse solidus other than that
      // of \": the held text has no string there.
      R"({"n":"{\"a\":\/x\",\"c\":1}"})",
      R"({"n":"{\/x\":1,\"c\":1}"})",
      R"({"n":"{\"a\":{\"b\":{\"c\":\/x\"}}}"})",
      R"({"n":"{\"a\":{\"b\":{\/x\":1}}}"})",
  };
  for (std::string_view t : texts) {
    SCOPED_TRACE(t);
    EXPECT_EQ(testing::RoundTripFault(t), std::nullopt);
    // Where the outer text reads, the quoted text of "n" read with it gives
    // what the decoded string gives.
    ReadResult plain = Read(t);
    if (!plain.ok() || plain.value().root().Find("n") == nullptr) continue;
    const ReadResult want = TakeQuotedText(*plain.value().root().Find("n"));
    for (std::size_t depth : {0, 2}) {
      SCOPED_TRACE(depth);
      ReadResult both = Read(t, {}, QuotedTextProjection(depth));
      ASSERT_TRUE(both.ok()) << both.error().Message();
      const ReadResult got = TakeQuotedText(*both.value().root().Find("n"));
      ASSERT_EQ(got.ok(), want.ok()) << (got.ok() ? WriteCompact(got.value().root()) : got.error().Message());
      if (want.ok()) {
        EXPECT_EQ(WriteCompact(got.value().root()), WriteCompact(want.value().root()));
      } else {
        EXPECT_EQ(got.error().reason, want.error().reason) << got.error().Message();
        EXPECT_EQ(got.error().offset, want.error().offset);
      }
    }
  }
}

// Held texts that the quick look for canonical containers (from canonical_depth
// down) and the reader above it must not take as they stand: each is not
// JSON, or JSON not in canonical form, at depth 0 and at depth 2 or deeper.
// Read at every canonical_depth, each gives the tree of its canonical text or the
// error, as worked out by hand (and as the general reader gives them).
TEST(JsonQuotedText, WhatIsNotCanonicalIsNeverCopied) {
  struct HeldCase {
    const char* name;
    std::string_view text;
    std::string_view compact;  // empty: refused, for `reason` at `offset`
    Reason reason = Reason::ExpectedValue;
    std::uint64_t offset = 0;
  };
  const HeldCase cases[] = {
      // A reverse solidus of the held text is \\ in the string: its string
      // does not end there.
      {"a string ending in a reverse solidus", R"({"a":"x\,"c":1})", "", Reason::InvalidEscape, 7},
      {"a string ending in a reverse solidus, deep", R"({"a":{"b":{"a":"x\,"c":1}}})", "",
       Reason::InvalidEscape, 17},
      {"a lone minus", "[-]", "", Reason::NumberWithoutDigit, 2},
      {"a lone minus, deep", R"({"a":{"b":{"c":[-]}}})", "", Reason::NumberWithoutDigit, 17},
      {"a lone minus as a member, deep", R"({"a":{"b":{"c":-}}})", "", Reason::NumberWithoutDigit, 16},
      {"1x5", "[1x5]", "", Reason::ExpectedCommaOrBracket, 2},
      {"1x5, deep", R"({"a":{"b":{"c":[1x5]}}})", "", Reason::ExpectedCommaOrBracket, 17},
      {"01", "[01]", "", Reason::NumberLeadingZero, 2},
      {"01, deep", R"({"a":{"b":{"c":[01]}}})", "", Reason::NumberLeadingZero, 17},
      {"-01, deep", R"({"a":{"b":{"c":[-01]}}})", "", Reason::NumberLeadingZero, 18},
      {"a missing colon", R"({"c":1,"d"22})", "", Reason::ExpectedColon, 10},
      {"a missing colon, deep", R"({"a":{"b":{"c":1,"d"22}}})", "", Reason::ExpectedColon, 20},
      {"a missing colon after the first key, deep", R"({"a":{"b":{"d"22}}})", "", Reason::ExpectedColon, 14},
      {"nul", "[nul]", "", Reason::InvalidLiteral, 1},
      {"nul, deep", R"({"a":{"b":{"c":nul}}})", "", Reason::InvalidLiteral, 15},
      {"nul in an array, deep", R"({"a":{"b":[nul]}})", "", Reason::InvalidLiteral, 11},
      {"nul then a letter", "[nulx]", "", Reason::InvalidLiteral, 1},
      {"nul then a letter, deep", R"({"a":{"b":[nulx]}})", "", Reason::InvalidLiteral, 11},
      {"tru then a digit, deep", R"({"a":{"b":{"c":[tru1]}}})", "", Reason::InvalidLiteral, 16},
      // Out of order after a shorter key: "bb" then "ba".
      {"keys a, bb, ba", R"({"a":1,"bb":2,"ba":3})", R"({"a":1,"ba":3,"bb":2})"},
      {"keys a, bb, ba, deep", R"({"x":{"y":{"a":1,"bb":2,"ba":3}}})",
       R"({"x":{"y":{"a":1,"ba":3,"bb":2}}})"},
      {"keys bb, ba, deep", R"({"x":{"y":{"bb":1,"ba":2}}})", R"({"x":{"y":{"ba":2,"bb":1}}})"},
      {"keys bb, ba, b, deep", R"({"x":{"y":{"bb":1,"ba":2,"b":3}}})",
       R"({"x":{"y":{"b":3,"ba":2,"bb":1}}})"},
      // A container closed by the bracket of the one around it.
      {"an object closed by ], deep", R"({"a":{"b":[{"x":1]]}})", "", Reason::ExpectedCommaOrBrace, 17},
      {"an object in an object closed by ], deep", R"({"a":{"b":{"k":{"x":1]}}})", "",
       Reason::ExpectedCommaOrBrace, 21},
      {"an object in an object closed by ], after a deep array", R"({"a":{"b":[[[1]]],"c":{"k":{"x":1]}}})",
       "", Reason::ExpectedCommaOrBrace, 33},
      {"an object closed by ] after an empty array, deep", R"({"a":{"b":{"k":[]]}})", "",
       Reason::ExpectedCommaOrBrace, 17},
      {"an array closed by } after an empty object, deep", R"({"a":{"b":[{}}}})", "",
       Reason::ExpectedCommaOrBracket, 13},
      {"an array closed by }, deep", R"({"a":{"b":{"k":[1}}}})", "", Reason::ExpectedCommaOrBracket, 17},
      {"an array in an array closed by }, deep", R"({"a":{"b":[[1}]}})", "", Reason::ExpectedCommaOrBracket,
       13},
  };
  for (const HeldCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(testing::RoundTripFault(c.text), std::nullopt);
    const std::string outer = "{\"n\":" + Quoted(c.text) + "}";
    for (std::size_t depth : {0, 1, 2, 3}) {
      SCOPED_TRACE(depth);
      ReadResult r = Read(outer, {}, QuotedTextProjection(depth));
      ASSERT_TRUE(r.ok()) << r.error().Message();
      ReadResult quoted = TakeQuotedText(*r.value().root().Find("n"));
      if (c.compact.empty()) {
        ASSERT_FALSE(quoted.ok()) << WriteCompact(quoted.value().root());
        EXPECT_EQ(quoted.error().reason, c.reason) << quoted.error().Message();
        EXPECT_EQ(quoted.error().offset, c.offset);
        continue;
      }
      ASSERT_TRUE(quoted.ok()) << quoted.error().Message();
      EXPECT_EQ(WriteCompact(quoted.value().root()), c.compact);
      ReadResult plain = Read(c.text);
      ASSERT_TRUE(plain.ok());
      EXPECT_TRUE(Equal(quoted.value().root(), plain.value().root()));
    }
  }
}

// From canonical_depth down, what is canonical is kept as its canonical text, and large
// objects above it as member texts; they open into trees when asked, so
// that the tree shows every member at every level.
TEST(JsonQuotedText, KeepsCanonicalPartsAsText) {
  const std::string text =
      R"({"alloc":)" + LargeObject(100, false) + R"(,"config":{"chainId":1,"x":{"y":2}}})";
  ReadResult r = Read("{\"n\":" + Quoted(text) + "}", {}, QuotedTextProjection(2));
  ASSERT_TRUE(r.ok());
  ReadResult quoted = TakeQuotedText(*r.value().root().Find("n"));
  ASSERT_TRUE(quoted.ok()) << quoted.error().Message();
  const Value& root = quoted.value().root();
  ASSERT_EQ(root.members().size(), 2u);
  const Value* config = root.Find("config");
  ASSERT_NE(config, nullptr);
  EXPECT_EQ(config->members().size(), 2u);
  EXPECT_EQ(config->Find("chainId")->AsInteger(), 1);
  ASSERT_TRUE(config->Find("x")->is_object());
  EXPECT_EQ(config->Find("x")->Find("y")->AsInteger(), 2);
  const Value* alloc = root.Find("alloc");
  ASSERT_NE(alloc, nullptr);
  ASSERT_TRUE(alloc->is_object());
  EXPECT_EQ(alloc->members().size(), 100u);
  ASSERT_NE(alloc->Find("0x1000005"), nullptr);
  // Of the key given twice, the later value.
  EXPECT_EQ(alloc->Find("0x1000005")->AsString(), "last");
  ASSERT_NE(alloc->Find("0x1000000"), nullptr);
  EXPECT_EQ(alloc->Find("0x1000000")->Find("balance")->AsString(), "0x0");

  ReadResult plain = Read(text);
  ASSERT_TRUE(plain.ok());
  EXPECT_TRUE(Equal(root, plain.value().root()));
  EXPECT_EQ(WriteCompact(root), WriteCompact(plain.value().root()));
}

// A held text with containers kept as text at every level the reader keeps
// them: a large object of member texts (some kept as trees), small
// canonical objects and arrays below the top.
std::string KeptParts() {
  return R"({"alloc":)" + LargeObject(80, true) +
         R"(,"arr":[[1,2],{"a":1}],"config":{"chainId":1,"x":{"y":2},"z":[3]},"zz":{"q":{"r":[]}}})";
}

// Whatever is done to a tree read with containers kept as text gives what
// it gives on the tree the general reader reads: finding, changing in
// place, setting, removing, comparing, writing compact and indented.
TEST(JsonQuotedText, KeptPartsBehaveAsTrees) {
  struct Case {
    const char* name;
    // Changes the tree (its members found by Find, the arena to set in).
    void (*change)(Value& root, Arena& arena);
  };
  const Case cases[] = {
      {"nothing", [](Value&, Arena&) {}},
      {"set a member of a large object",
       [](Value& root, Arena& arena) { arena.Set(*root.Find("alloc"), "0x0", Value::Integer(7)); }},
      {"replace a member of a large object",
       [](Value& root, Arena& arena) { arena.Set(*root.Find("alloc"), "0x1000005", Value::Integer(7)); }},
      {"remove a member of a large object",
       [](Value& root, Arena&) { EXPECT_TRUE(Arena::Remove(*root.Find("alloc"), "0x1000003")); }},
      {"change a value found deep in a large object",
       [](Value& root, Arena&) {
         *root.Find("alloc")->Find("0x1000000")->Find("nonce") = Value::Boolean(true);
       }},
      {"set in an object kept as its text",
       [](Value& root, Arena& arena) { arena.Set(*root.Find("config")->Find("x"), "a", Value::Null()); }},
      {"remove from an object kept as its text",
       [](Value& root, Arena&) { EXPECT_TRUE(Arena::Remove(*root.Find("config")->Find("x"), "y")); }},
      {"change an element of an array kept as its text",
       [](Value& root, Arena&) { root.Find("arr")->items()[0].items()[1] = Value::Integer(9); }},
      {"change a member through members()",
       [](Value& root, Arena&) { root.Find("zz")->Find("q")->members()[0].value = Value::Integer(5); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReadResult outer = Read("{\"n\":" + Quoted(KeptParts()) + "}", {}, QuotedTextProjection(2));
    ASSERT_TRUE(outer.ok());
    ReadResult kept = TakeQuotedText(*outer.value().root().Find("n"));
    ASSERT_TRUE(kept.ok()) << kept.error().Message();
    ReadResult plain = Read(KeptParts());
    ASSERT_TRUE(plain.ok());
    Document& a = kept.value();
    Document& b = plain.value();
    c.change(a.root(), a.arena());
    c.change(b.root(), b.arena());
    EXPECT_EQ(WriteCompact(a.root()), WriteCompact(b.root()));
    EXPECT_EQ(WriteIndented(a.root()), WriteIndented(b.root()));
    EXPECT_EQ(WriteCompact(a.arena().QuotedTextOf(&a.root())),
              WriteCompact(b.arena().QuotedTextOf(&b.root())));
    EXPECT_TRUE(Equal(a.root(), b.root()));
    EXPECT_TRUE(Equal(b.root(), a.root()));
  }
  // Equal sees a change inside a kept part.
  ReadResult outer = Read("{\"n\":" + Quoted(KeptParts()) + "}", {}, QuotedTextProjection(2));
  ReadResult kept = TakeQuotedText(*outer.value().root().Find("n"));
  ReadResult plain = Read(KeptParts());
  ASSERT_TRUE(kept.ok() && plain.ok());
  EXPECT_TRUE(Equal(kept.value().root(), plain.value().root()));
  *kept.value().root().Find("zz")->Find("q")->Find("r") = Value::Null();
  EXPECT_FALSE(Equal(kept.value().root(), plain.value().root()));
  EXPECT_FALSE(Equal(plain.value().root(), kept.value().root()));
}

// Only a string that is itself the value of a quoted-text member is read as
// a quoted text; a string deeper in that member is a string as any other,
// with its bytes.
TEST(JsonQuotedText, OnlyTheMembersOwnStringIsAQuotedText) {
  struct Case {
    const char* name;
    std::string_view text;
    const Value* (*find)(const Value& root);
    std::string_view bytes;
  };
  const Case cases[] = {
      {"in an array", R"({"n":["{\"a\":1}"]})",
       [](const Value& root) -> const Value* { return &root.Find("n")->items()[0]; }, R"({"a":1})"},
      {"in an object", R"({"n":{"k":"{\"a\":1}"}})",
       [](const Value& root) -> const Value* { return root.Find("n")->Find("k"); }, R"({"a":1})"},
      {"in an array in an array", R"({"n":[1,["[2]"]]})",
       [](const Value& root) -> const Value* { return &root.Find("n")->items()[1].items()[0]; }, "[2]"},
      {"another member", R"({"m":"{\"a\":1}","n":"{}"})",
       [](const Value& root) -> const Value* { return root.Find("m"); }, R"({"a":1})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (std::size_t depth : {0, 1, 2}) {
      SCOPED_TRACE(depth);
      ReadResult r = Read(c.text, {}, QuotedTextProjection(depth));
      ASSERT_TRUE(r.ok()) << r.error().Message();
      const Value* s = c.find(r.value().root());
      ASSERT_NE(s, nullptr);
      EXPECT_EQ(s->kind(), Kind::String);
      EXPECT_EQ(s->AsString(), c.bytes);
    }
  }
}

// A string read in the same pass as its quoted text gives its
// decoded bytes through AsString(), as every other string does.
TEST(JsonQuotedText, AStringReadAsAQuotedTextGivesItsBytes) {
  for (std::size_t depth : {0, 1, 2}) {
    SCOPED_TRACE(depth);
    ReadResult r = Read(R"({"n":"{\"a\":[1,\"x\"]}"})", {}, QuotedTextProjection(depth));
    ASSERT_TRUE(r.ok()) << r.error().Message();
    const Value* n = r.value().root().Find("n");
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->kind(), Kind::String);
    EXPECT_EQ(n->AsString(), R"({"a":[1,"x"]})");
  }
}

// The quoted document and what it points into live as long as the document
// read with it; the string is taken, once.
TEST(JsonQuotedText, IsGivenOnce) {
  ReadResult r = Read(R"({"n":"{\"a\":[1]}"})", {}, QuotedTextProjection(1));
  ASSERT_TRUE(r.ok());
  // Before it is taken, the string writes and compares as the string it is.
  EXPECT_EQ(WriteCompact(r.value().root()), R"({"n":"{\"a\":[1]}"})");
  ReadResult first = TakeQuotedText(*r.value().root().Find("n"), ReadOptions::ObjectOnly());
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(WriteCompact(first.value().root()), R"({"a":[1]})");
  // Taken: the string is null now, and has nothing more to give.
  EXPECT_TRUE(r.value().root().Find("n")->is_null());
  ReadResult again = TakeQuotedText(*r.value().root().Find("n"), ReadOptions::ObjectOnly());
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error().code, ReadError::Code::Invalid);
  EXPECT_TRUE(again.error().at_end);
  EXPECT_EQ(WriteCompact(r.value().root()), R"({"n":null})");
  EXPECT_EQ(WriteCompact(first.value().root()), R"({"a":[1]})");
}

}  // namespace
}  // namespace json
