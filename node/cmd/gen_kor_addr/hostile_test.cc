// File: hostile_test.cc
//
// Hostile inputs to the JSON reader and to the derivation: very deep
// nesting, texts cut anywhere, broken escapes and UTF-8, NUL bytes, huge
// keys, texts and objects, many stakers. Each must be refused with a reason
// or read correctly; none may crash or hang. Expected values come from
// RFC 8259, the Unicode table of well-formed UTF-8 (Table 3-7) and the
// documented rules of the reader and writer, written out by hand here.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "node/cmd/gen_kor_addr/genesis.h"
#include "node/cmd/gen_kor_addr/json.h"

namespace {

using json::ReadError;
using json::ReadResult;

constexpr std::size_t kMaxDepth = 10000;  // documented nesting limit
constexpr std::string_view kKorAddr =
    "P-kor1c7nxvmwh270a0xckteg3f29qmuxp6md4rqs688";
constexpr std::int64_t kStartTime = 1700000000;
constexpr std::int64_t kKorChainID = 200200;
constexpr std::string_view kFFFD = "\xEF\xBF\xBD";  // U+FFFD in UTF-8

std::string Repeat(std::string_view unit, std::size_t n) {
  std::string s;
  s.reserve(unit.size() * n);
  for (std::size_t i = 0; i < n; ++i) s += unit;
  return s;
}

std::string Cat(std::initializer_list<std::string_view> parts) {
  std::string s;
  for (std::string_view p : parts) s += p;
  return s;
}

// Every reader refuses `text` as not valid JSON, with a reason.
void ExpectInvalid(std::string_view text) {
  ReadResult view = json::Parse(text);
  ASSERT_FALSE(view.ok());
  EXPECT_EQ(view.error().code, ReadError::Code::Invalid);
  EXPECT_FALSE(view.error().reason.empty());
  EXPECT_LE(view.error().offset, text.size());

  ReadResult owned = json::Parse(std::string(text));
  ASSERT_FALSE(owned.ok());
  EXPECT_EQ(owned.error().code, ReadError::Code::Invalid);
  EXPECT_FALSE(owned.error().reason.empty());

  std::vector<char> buffer(text.begin(), text.end());
  ReadResult in_place = json::ParseInPlace(std::span<char>(buffer));
  ASSERT_FALSE(in_place.ok());
  EXPECT_EQ(in_place.error().code, ReadError::Code::Invalid);
  EXPECT_FALSE(in_place.error().reason.empty());

  ReadResult object = json::ReadObject(text);
  ASSERT_FALSE(object.ok());
  EXPECT_EQ(object.error().code, ReadError::Code::Invalid);
  EXPECT_FALSE(object.error().reason.empty());
}

// `text` reads; the in-place reader reads an equal tree. The document
// returned owns its text.
json::Document ExpectReads(std::string_view text) {
  ReadResult r = json::Parse(text);
  if (!r.ok()) {
    ADD_FAILURE() << "refused: " << r.error().Message();
    return json::Document();
  }
  std::vector<char> buffer(text.begin(), text.end());
  ReadResult in_place = json::ParseInPlace(std::span<char>(buffer));
  if (!in_place.ok()) {
    ADD_FAILURE() << "refused in place: " << in_place.error().Message();
  } else {
    EXPECT_TRUE(json::Equal(r.value().root(), in_place.value().root()));
  }
  return std::move(r).value();
}

// ---------------------------------------------------------------------------
// Nesting

struct DepthCase {
  const char* name;
  std::string text;
  bool reads;  // when it reads, its compact form is the text itself
};

TEST(HostileJson, DeepNesting) {
  const std::size_t million = 1000000;
  const std::size_t over = kMaxDepth + 1;
  const std::size_t half = kMaxDepth / 2;
  const std::vector<DepthCase> cases = {
      {"10^6 [", Repeat("[", million), false},
      {"10^6 {\"a\":", Repeat("{\"a\":", million), false},
      {"10^6 [ then \"abc", Repeat("[", million) + "\"abc", false},
      {"10^6 [ closed", Repeat("[", million) + Repeat("]", million), false},
      {"10^6 {\"a\": closed",
       Repeat("{\"a\":", million) + "1" + Repeat("}", million), false},
      {"limit+1 arrays", Repeat("[", over) + Repeat("]", over), false},
      {"limit+1 objects",
       Repeat("{\"a\":", over) + "0" + Repeat("}", over), false},
      {"limit+1 mixed",
       Repeat("[{\"a\":", half) + "[0]" + Repeat("}]", half), false},
      {"limit arrays", Repeat("[", kMaxDepth) + Repeat("]", kMaxDepth), true},
      {"limit objects",
       Repeat("{\"a\":", kMaxDepth) + "0" + Repeat("}", kMaxDepth), true},
      {"limit mixed",
       Repeat("[{\"a\":", half) + "0" + Repeat("}]", half), true},
  };
  for (const DepthCase& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.reads) {
      ExpectInvalid(c.text);
      continue;
    }
    json::Document doc = ExpectReads(c.text);
    EXPECT_EQ(json::WriteCompact(doc.root()), c.text);
    // The indented form of the deepest tree reads back to the same tree.
    ReadResult again = json::Parse(json::WriteIndented(doc.root()));
    ASSERT_TRUE(again.ok());
    EXPECT_TRUE(json::Equal(doc.root(), again.value().root()));
  }
}

TEST(HostileJson, DeepTextInsideLimitReads) {
  // A text at the deepest level is no extra level.
  const std::string text = Repeat("[", kMaxDepth - 1) + "[\"\\u00e9\"]" +
                           Repeat("]", kMaxDepth - 1);
  json::Document doc = ExpectReads(text);
  const json::Value* v = &doc.root();
  for (std::size_t i = 0; i < kMaxDepth; ++i) {
    ASSERT_TRUE(v->is_array());
    ASSERT_EQ(v->items().size(), 1u);
    v = &v->items()[0];
  }
  EXPECT_EQ(v->AsText(), std::optional<std::string_view>("\xC3\xA9"));
}

// ---------------------------------------------------------------------------
// Texts cut short

struct OpenShape {
  const char* name;
  std::string_view unit;  // one level of nesting
  std::string_view tail;  // what follows the deepest opening
};

TEST(HostileJson, UnterminatedAtEveryDepth) {
  const OpenShape shapes[] = {
      {"arrays", "[", ""},
      {"arrays, open text", "[", "\"abc"},
      {"arrays, value and comma", "[", "1,"},
      {"arrays, open escape", "[", "\"\\u00"},
      {"objects", "{\"a\":", ""},
      {"objects, open text", "{\"a\":", "\"abc"},
      {"objects, key only", "{\"a\":", "{\"b\""},
      {"objects, open key", "{\"a\":", "{\"b"},
      {"objects, after comma", "{\"a\":", "{\"b\":1,"},
      {"mixed", "[{\"a\":", "tru"},
  };
  for (const OpenShape& s : shapes) {
    for (std::size_t depth = 1; depth <= 100; ++depth) {
      SCOPED_TRACE(std::string(s.name) + " at depth " + std::to_string(depth));
      ExpectInvalid(Repeat(s.unit, depth) + std::string(s.tail));
    }
  }
}

// A valid document nested `depth` levels, mixing every kind of value.
std::string MixedDocument(std::size_t depth) {
  std::string open, close;
  for (std::size_t i = 0; i < depth; ++i) {
    if (i % 2 == 0) {
      open += "{\"k" + std::to_string(i) + "\\n\":[-0.5e+3,null,";
      close = "]}" + close;
    } else {
      open += "[true,\"\\ud83d\\ude00\xE2\x82\xAC\",";
      close = "]" + close;
    }
  }
  return open + "\"\\\"end\\\\\"" + close;
}

TEST(HostileJson, EveryProperPrefixIsInvalid) {
  // Each document starts with its outermost opening and ends with the
  // matching closing, so no proper prefix is complete.
  const std::string docs[] = {
      R"({"a":[1,-2.5e3,true,false,null,"x\u00e9\n\"\\"],"b":{"c":{},"d":[]},)"
      R"("e":"€"})",
      R"([[[{"k":[{"k":"v"}]}]],0.5,"\ud83d\ude00",{"":""}])",
      R"("text with \u0041 and \" and \\ inside")",
      MixedDocument(24),
  };
  for (const std::string& doc : docs) {
    SCOPED_TRACE(doc);
    ExpectReads(doc);
    for (std::size_t n = 0; n < doc.size(); ++n) {
      SCOPED_TRACE("prefix of " + std::to_string(n) + " bytes");
      ExpectInvalid(std::string_view(doc).substr(0, n));
    }
  }
}

TEST(HostileJson, TruncatedOrBrokenEscapesAreInvalid) {
  const std::string_view texts[] = {
      "\"\\u12",         "\"\\",           "\"\\ud800\\u",  "\"\\ud800\\",
      "\"\\u",           "\"\\ud800",      "\"\\ud800\\udc0", "[\"\\u12",
      "{\"\\u12",        "{\"a\\",         "\"\\u12\"",     "\"\\u12g4\"",
      "\"\\x\"",         "\"\\U0041\"",    "\"\\ud800\\u\"", "\"\\ud800\\x\"",
      "\"\\u-123\"",     "\"\\u 123\"",    "\"\\'\"",       "\"\\0\"",
  };
  for (std::string_view t : texts) {
    SCOPED_TRACE(t);
    ExpectInvalid(t);
  }
}

// ---------------------------------------------------------------------------
// UTF-8 and surrogates

TEST(HostileJson, TruncatedUtf8AtTheEndIsInvalid) {
  const std::string_view texts[] = {
      "\"\xE2\x82", "\"\xE2",       "\"\xF0\x9F\x98", "[\"\xC3",
      "{\"\xE2\x82", "\xE2\x82",    "[1]\xE2\x82",    "[\xE2]",
      "\xEF\xBB\xBF{}",  // a byte-order mark is no whitespace
  };
  for (std::string_view t : texts) {
    SCOPED_TRACE(t);
    ExpectInvalid(t);
  }
}

struct TextCase {
  std::string_view json;     // a JSON text value
  std::string_view decoded;  // the bytes it reads to
};

TEST(HostileJson, BadUtf8AndSurrogatesInTextsRead) {
  // One U+FFFD per byte at which no well-formed sequence (Unicode Table
  // 3-7) begins; an escaped pair is one character, a lone one U+FFFD.
  const std::string ff1(kFFFD), ff2 = ff1 + ff1, ff3 = ff2 + ff1,
                    ff4 = ff3 + ff1;
  const std::string a_ff2_b = "a" + ff2 + "b";
  const std::string ff1_a = ff1 + "A";
  const TextCase cases[] = {
      {"\"\xE2\x82\"", ff2},
      {"\"\xC3\"", ff1},
      {"\"\xF0\x9F\x98\"", ff3},
      {"\"a\xE2\x82" "b\"", a_ff2_b},
      {"\"\xFF\xFE\"", ff2},
      {"\"\xC0\xAF\"", ff2},          // overlong '/'
      {"\"\xED\xA0\x80\"", ff3},      // an encoded surrogate
      {"\"\xF4\x90\x80\x80\"", ff4},  // above U+10FFFF
      {"\"\xE2\x82\xAC\"", "\xE2\x82\xAC"},
      {"\"\xF0\x9F\x98\x80\"", "\xF0\x9F\x98\x80"},
      {"\"\\ud83d\\ude00\"", "\xF0\x9F\x98\x80"},
      {"\"\\udbff\\udfff\"", "\xF4\x8F\xBF\xBF"},
      {"\"\\ud800\"", ff1},
      {"\"\\udc00\"", ff1},
      {"\"\\udc00\\ud800\"", ff2},
      {"\"\\ud800\\ud800\"", ff2},
      {"\"\\ud800\\u0041\"", ff1_a},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.json);
    // As a value and as a key.
    json::Document value = ExpectReads(c.json);
    EXPECT_EQ(value.root().AsText(),
              std::optional<std::string_view>(c.decoded));
    const std::string object = Cat({"{", c.json, ":1}"});
    json::Document keyed = ExpectReads(object);
    ASSERT_EQ(keyed.root().members().size(), 1u);
    EXPECT_EQ(keyed.root().members()[0].key, c.decoded);
  }
}

// ---------------------------------------------------------------------------
// NUL and other control bytes

TEST(HostileJson, RawControlBytesAreInvalid) {
  using namespace std::string_view_literals;
  const std::string_view texts[] = {
      "\"a\0b\""sv, "{\"a\0\":1}"sv, "\0"sv,    "[1,\0" "2]"sv, "[1]\0"sv,
      "\0[1]"sv,    "{\"a\"\0:1}"sv, " \0"sv,   "nu\0ll"sv,     "1\0"sv,
      "\"\x01\""sv, "\"\x1f\""sv,    "\"\n\""sv, "\"\t\""sv,     "\"\r\""sv,
      "[1,\f2]"sv,  "[1,\v2]"sv,
  };
  for (std::string_view t : texts) {
    SCOPED_TRACE(std::to_string(t.size()) + " bytes: " + std::string(t));
    ExpectInvalid(t);
  }
}

TEST(HostileJson, EscapedNulReadsAndWritesBack) {
  using namespace std::string_view_literals;
  {
    json::Document doc = ExpectReads(R"(["\u0000"])");
    ASSERT_EQ(doc.root().items().size(), 1u);
    EXPECT_EQ(doc.root().items()[0].AsText(),
              std::optional<std::string_view>("\0"sv));
    EXPECT_EQ(json::WriteCompact(doc.root()), R"(["\u0000"])");
  }
  {
    json::Document doc = ExpectReads(R"({"\u0000":"a\u0000b"})");
    ASSERT_EQ(doc.root().members().size(), 1u);
    EXPECT_EQ(doc.root().members()[0].key, "\0"sv);
    EXPECT_EQ(doc.root().members()[0].value.AsText(),
              std::optional<std::string_view>("a\0b"sv));
    EXPECT_EQ(json::WriteCompact(doc.root()), R"({"\u0000":"a\u0000b"})");
  }
}

// ---------------------------------------------------------------------------
// Size

TEST(HostileJson, OneMegabyteKey) {
  const std::string key(std::size_t{1} << 20, 'k');
  const std::string text = "{\"" + key + "\":1}";
  json::Document doc = ExpectReads(text);
  ASSERT_EQ(doc.root().members().size(), 1u);
  EXPECT_EQ(doc.root().members()[0].key, key);
  const json::Value* v = doc.root().Find(key);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->AsInteger(), std::optional<std::int64_t>(1));
  EXPECT_EQ(json::WriteCompact(doc.root()), text);
}

TEST(HostileJson, OneMegabyteEscapedKey) {
  // \u00e9 (6 bytes) decodes to é (2 bytes), written back as raw UTF-8.
  const std::size_t n = std::size_t{1} << 18;
  const std::string text = "{\"" + Repeat("\\u00e9", n) + "\":true}";
  const std::string key = Repeat("\xC3\xA9", n);
  json::Document doc = ExpectReads(text);
  ASSERT_EQ(doc.root().members().size(), 1u);
  EXPECT_EQ(doc.root().members()[0].key, key);
  EXPECT_EQ(json::WriteCompact(doc.root()), "{\"" + key + "\":true}");
}

TEST(HostileJson, SixteenMegabyteTexts) {
  const std::size_t size = std::size_t{16} << 20;
  {
    const std::string text = "[\"" + std::string(size, 'x') + "\"]";
    json::Document doc = ExpectReads(text);
    ASSERT_EQ(doc.root().items().size(), 1u);
    auto t = doc.root().items()[0].AsText();
    ASSERT_TRUE(t.has_value());
    EXPECT_EQ(t->size(), size);
    EXPECT_EQ(t->find_first_not_of('x'), std::string_view::npos);
    EXPECT_EQ(json::WriteCompact(doc.root()), text);
  }
  {
    // Every byte escaped: decoding shrinks it by half.
    const std::string text = "\"" + Repeat("\\n", size / 2) + "\"";
    json::Document doc = ExpectReads(text);
    auto t = doc.root().AsText();
    ASSERT_TRUE(t.has_value());
    EXPECT_EQ(t->size(), size / 2);
    EXPECT_EQ(t->find_first_not_of('\n'), std::string_view::npos);
    ReadResult again = json::Parse(json::WriteCompact(doc.root()));
    ASSERT_TRUE(again.ok());
    EXPECT_TRUE(json::Equal(doc.root(), again.value().root()));
  }
  {
    SCOPED_TRACE("unterminated");
    ExpectInvalid("[\"" + std::string(size, 'x'));
  }
}

TEST(HostileJson, MillionMembersWithRepeatedKeysLastWins) {
  // Keys k0..k999, each given 1000 times with the repetition's index; every
  // other repetition lists the keys backwards.
  std::string text = "{";
  for (int rep = 0; rep < 1000; ++rep) {
    for (int j = 0; j < 1000; ++j) {
      const int i = rep % 2 == 0 ? j : 999 - j;
      if (text.size() > 1) text += ',';
      text += "\"k";
      text += std::to_string(i);
      text += "\":";
      text += std::to_string(rep);
    }
  }
  text += '}';
  json::Document doc = ExpectReads(text);
  const auto members = doc.root().members();
  ASSERT_EQ(members.size(), 1000u);

  std::set<std::string> keys;  // byte order
  for (int i = 0; i < 1000; ++i) {
    keys.insert(std::string("k") += std::to_string(i));  // no -Wrestrict
  }
  std::string expected = "{";
  std::size_t n = 0;
  for (const std::string& k : keys) {
    EXPECT_EQ(members[n].key, k);
    EXPECT_EQ(members[n].value.AsInteger(), std::optional<std::int64_t>(999));
    const json::Value* found = doc.root().Find(k);
    ASSERT_NE(found, nullptr) << k;
    EXPECT_EQ(found->AsInteger(), std::optional<std::int64_t>(999));
    if (n++ > 0) expected += ',';
    expected += "\"" + k + "\":999";
  }
  expected += '}';
  EXPECT_EQ(json::WriteCompact(doc.root()), expected);
  EXPECT_EQ(doc.root().Find("k1000"), nullptr);
}

TEST(HostileJson, MillionElementArray) {
  std::string text = "[";
  for (int i = 0; i < 1000000; ++i) {
    if (i > 0) text += ',';
    text += i % 3 == 0 ? "0" : i % 3 == 1 ? "\"\"" : "[]";
  }
  text += ']';
  json::Document doc = ExpectReads(text);
  ASSERT_EQ(doc.root().items().size(), 1000000u);
  EXPECT_EQ(doc.root().items()[999999].kind(), json::Kind::Number);
  EXPECT_EQ(doc.root().items()[999998].kind(), json::Kind::Array);
  EXPECT_EQ(json::WriteCompact(doc.root()), text);
}

// ---------------------------------------------------------------------------
// The in-place object reader that gives unused pages back

struct FreeDeleter {
  void operator()(char* p) const { std::free(p); }
};

// A copy of `text` in memory from malloc, as the reader requires for
// release_unused.
std::unique_ptr<char, FreeDeleter> MallocCopy(const std::string& text) {
  std::unique_ptr<char, FreeDeleter> p(
      static_cast<char*>(std::malloc(text.size() + 1)));
  std::memcpy(p.get(), text.data(), text.size());
  return p;
}

TEST(HostileJson, ReleasingUnusedPagesKeepsEveryText) {
  // Escaped texts shrink by megabytes when decoded, so whole pages behind
  // them fall free; what follows them must still read right.
  const std::size_t n = std::size_t{1} << 20;
  const std::string big_key = Repeat("\\u0041", n);  // decodes to n 'A'
  const std::string text =
      "{\"a\":\"" + Repeat("\\n", 4 * n) + "\",\"" + big_key +
      "\":\"after the key\",\"b\":[\"" + Repeat("\\\"", 2 * n) +
      "\",\"x\\u00e9y\",7],\"z\":\"" + Repeat("\\/", 2 * n) +
      "\",\"c\":\"end\"}";
  const std::string key(n, 'A');
  ReadResult full = json::Parse(text);
  ASSERT_TRUE(full.ok()) << full.error().Message();

  struct Filter {
    const char* name;
    std::vector<std::string_view> keys;  // empty: all
  };
  const Filter filters[] = {
      {"all members", {}},
      {"a, b, c and the long key", {"a", "b", "c", key}},
      {"b only", {"b"}},
      {"none present", {"nothing"}},
  };
  for (const Filter& f : filters) {
    SCOPED_TRACE(f.name);
    auto buffer = MallocCopy(text);
    json::ReadOptions options;
    options.top_level_keys = f.keys;
    options.release_unused = true;
    ReadResult r = json::ReadObjectInPlace(
        std::span<char>(buffer.get(), text.size()), options);
    ASSERT_TRUE(r.ok()) << r.error().Message();
    const json::Value& root = r.value().root();
    const std::size_t all = 5;
    std::size_t want = 0;
    for (const json::Member& m : full.value().root().members()) {
      bool kept = f.keys.empty();
      for (std::string_view k : f.keys) kept = kept || k == m.key;
      const json::Value* got = root.Find(m.key);
      if (!kept) {
        EXPECT_EQ(got, nullptr) << m.key.substr(0, 8);
        continue;
      }
      ++want;
      ASSERT_NE(got, nullptr) << m.key.substr(0, 8);
      EXPECT_TRUE(json::Equal(m.value, *got)) << m.key.substr(0, 8);
    }
    EXPECT_EQ(root.members().size(), want);
    if (f.keys.empty()) {
      EXPECT_EQ(want, all);
      EXPECT_EQ(root.Find("a")->AsText(),
                std::optional<std::string_view>(std::string(4 * n, '\n')));
      EXPECT_EQ(root.Find(key)->AsText(),
                std::optional<std::string_view>("after the key"));
      const auto b = root.Find("b")->items();
      ASSERT_EQ(b.size(), 3u);
      EXPECT_EQ(b[0].AsText(),
                std::optional<std::string_view>(std::string(2 * n, '"')));
      EXPECT_EQ(b[1].AsText(), std::optional<std::string_view>("x\xC3\xA9y"));
      EXPECT_EQ(b[2].AsInteger(), std::optional<std::int64_t>(7));
      EXPECT_EQ(root.Find("z")->AsText(),
                std::optional<std::string_view>(std::string(2 * n, '/')));
      EXPECT_EQ(root.Find("c")->AsText(),
                std::optional<std::string_view>("end"));
    }
  }
}

TEST(HostileJson, FilteringReaderStillChecksSkippedMembers) {
  // Members not kept are checked as strictly as the rest.
  const std::string_view keep[] = {"a"};
  const std::string texts[] = {
      R"({"a":1,"b":[1,2,})",
      R"({"b":"\u12","a":1})",
      R"({"b":"x)" "\x01" R"(","a":1})",
      R"({"b":)" + Repeat("[", kMaxDepth + 1) + Repeat("]", kMaxDepth + 1) +
          R"(,"a":1})",
      R"({"b":01,"a":1})",
      R"({"a":1,"b":{"c"}})",
  };
  for (const std::string& t : texts) {
    SCOPED_TRACE(t.substr(0, 40));
    auto buffer = MallocCopy(t);
    json::ReadOptions options;
    options.top_level_keys = keep;
    options.release_unused = true;
    ReadResult r = json::ReadObjectInPlace(
        std::span<char>(buffer.get(), t.size()), options);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().code, ReadError::Code::Invalid);
    EXPECT_FALSE(r.error().reason.empty());
  }
}

// ---------------------------------------------------------------------------
// Exponents beyond any machine integer

TEST(HostileJson, HugeExponentsReadWriteAndCompare) {
  struct Pair {
    std::string_view a, b;
    bool equal;  // same decimal value
  };
  const Pair pairs[] = {
      // 10^(9223372036854775810) against 10^(-9223372036854775806).
      {"1e9223372036854775810", "1e-9223372036854775806", false},
      {"1e9223372036854775810", "1e9223372036854775809", false},
      {"1e9223372036854775810", "10e9223372036854775809", true},
      {"1e100000000000000000", "10e99999999999999999", true},
      {"0.01e100000000000000002", "1e100000000000000000", true},
      {"-1e99999999999999999999", "-1e-99999999999999999999", false},
      {"1e99999999999999999999", "1", false},
      {"1e-99999999999999999999", "0", false},
      {"0e9223372036854775810", "0", true},
      {"0.0e-99999999999999999999", "-0", true},
  };
  for (const Pair& p : pairs) {
    SCOPED_TRACE(std::string(p.a) + " vs " + std::string(p.b));
    json::Document a = ExpectReads(p.a);
    json::Document b = ExpectReads(p.b);
    EXPECT_EQ(json::Equal(a.root(), b.root()), p.equal);
    EXPECT_TRUE(json::Equal(a.root(), a.root()));
    for (const json::Document* d : {&a, &b}) {
      ReadResult again = json::Parse(json::WriteCompact(d->root()));
      ASSERT_TRUE(again.ok());
      EXPECT_TRUE(json::Equal(d->root(), again.value().root()));
    }
  }
}

// ---------------------------------------------------------------------------
// The derivation

std::string Source(std::string_view stakers, std::string_view cchain_escaped) {
  return Cat({"{\"initialStakers\":", stakers, ",\"cChainGenesis\":\"",
              cchain_escaped, "\"}"});
}

// The nested C-chain genesis of a derived document, checked.
void ExpectKorCChain(const std::string& derived) {
  ReadResult doc = json::ReadObject(derived);
  ASSERT_TRUE(doc.ok()) << doc.error().Message();
  const json::Value* cchain = doc.value().root().Find("cChainGenesis");
  ASSERT_NE(cchain, nullptr);
  ASSERT_TRUE(cchain->AsText().has_value());
  ReadResult nested = json::ReadObject(*cchain->AsText());
  ASSERT_TRUE(nested.ok()) << nested.error().Message();
  const json::Value* config = nested.value().root().Find("config");
  ASSERT_NE(config, nullptr);
  const json::Value* id = config->Find("chainId");
  ASSERT_NE(id, nullptr);
  EXPECT_EQ(id->AsInteger(), std::optional<std::int64_t>(kKorChainID));
  EXPECT_EQ(nested.value().root().Find("genesisHash"), nullptr);
  EXPECT_EQ(nested.value().root().Find("stateRoot"), nullptr);
}

struct DeriveCase {
  const char* name;
  std::string source;
  bool derives;
};

TEST(HostileDerive, RefusedWithAReasonOrDerived) {
  const std::size_t million = 1000000;
  const std::string config = R"({\"config\":{}})";
  const std::vector<DeriveCase> cases = {
      {"10^6 [", Repeat("[", million), false},
      {"10^6 {\"a\":", Repeat("{\"a\":", million), false},
      {"10^6 [ in a member",
       "{\"initialStakers\":[],\"x\":" + Repeat("[", million), false},
      {"nested 10^6 [", Source("[]", Repeat("[", million)), false},
      {"nested 10^6 {\"a\":", Source("[]", Repeat(R"({\"a\":)", million)),
       false},
      {"nested limit+1",
       Source("[]", Repeat("[", kMaxDepth + 1) + Repeat("]", kMaxDepth + 1)),
       false},
      {"nested at the limit",
       Source("[]", R"({\"config\":{},\"x\":)" + Repeat("[", kMaxDepth - 1) +
                        Repeat("]", kMaxDepth - 1) + "}"),
       true},
      {"nested one over the limit",
       Source("[]", R"({\"config\":{},\"x\":)" + Repeat("[", kMaxDepth) +
                        Repeat("]", kMaxDepth) + "}"),
       false},
      {"nested unterminated", Source("[]", R"({\"config\":{})"), false},
      {"nested truncated escape",
       Source("[]", R"({\"config\":{},\"a\":\"\\u12\"})"), false},
      {"nested open escape at end", Source("[]", R"({\"config\":{}}\\)"),
       false},
      {"nested escaped NUL after it", Source("[]", config + "\\u0000"), false},
      {"nested raw NUL", Source("[]", std::string(R"({\"config\":{)") +
                                          std::string(1, '\0') + "}}"),
       false},
      {"nested empty", Source("[]", ""), false},
      {"nested array", Source("[]", R"([{\"config\":{}}])"), false},
      {"nested null", Source("[]", "null"), false},
      {"nested number", Source("[]", "1"), false},
      {"nested text", Source("[]", R"(\"{}\")"), false},
      {"nested without config", Source("[]", "{}"), false},
      {"nested config array", Source("[]", R"({\"config\":[]})"), false},
      {"nested config null", Source("[]", R"({\"config\":null})"), false},
      {"nested invalid UTF-8 in a text",
       Source("[]", "{\\\"config\\\":{},\\\"a\\\":\\\"\xFF\xE2\x82\\\"}"),
       true},
      {"nested hash and root",
       Source("[]", R"({\"config\":{\"chainId\":1},\"genesisHash\":\"0x1\",)"
                    R"(\"stateRoot\":\"0x2\"})"),
       true},
      {"C-chain genesis an object",
       R"({"initialStakers":[],"cChainGenesis":{"config":{}}})", false},
      {"C-chain genesis missing", R"({"initialStakers":[]})", false},
      {"stakers missing",
       R"({"cChainGenesis":"{\"config\":{}}"})", false},
      {"stakers an object", Source("{}", config), false},
      {"staker a number", Source("[1]", config), false},
      {"staker an array", Source("[[]]", config), false},
      {"staker null", Source("[{},null]", config), false},
      {"stakers repeated, last wins",
       R"({"initialStakers":1,"cChainGenesis":"{\"config\":{}}",)"
       R"("initialStakers":[{}]})",
       true},
      {"top level array", "[" + Source("[]", config) + "]", false},
      {"truncated", Source("[]", config).substr(0, 30), false},
      {"empty", "", false},
  };
  for (const DeriveCase& c : cases) {
    SCOPED_TRACE(c.name);
    utils::Result<std::string> r =
        genesis::DeriveText(c.source, kKorAddr, kStartTime);
    if (!c.derives) {
      ASSERT_FALSE(r.ok());
      EXPECT_FALSE(r.error().message().empty());
      continue;
    }
    ASSERT_TRUE(r.ok()) << r.error().message();
    ExpectKorCChain(r.value());
  }
}

TEST(HostileDerive, MegabyteEscapedTextsSurvive) {
  // Texts that shrink by megabytes when decoded, in members that are kept
  // and in members that are only checked, before and after the kept ones.
  const std::size_t n = std::size_t{1} << 20;
  const std::string source =
      "{\"allocations\":\"" + Repeat("\\u00e9", n) +
      "\",\"initialStakers\":[{\"nodeID\":\"" + Repeat("\\u0041", n) +
      "\",\"note\":\"" + Repeat("\\n", 2 * n) + "\"}],\"message\":\"" +
      Repeat("\\\\", 2 * n) + "\",\"cChainGenesis\":\"{\\\"config\\\":{}," +
      "\\\"alloc\\\":\\\"" + Repeat("\\\\n", n) + "\\\"}\",\"z\":\"" +
      Repeat("\\t", 2 * n) + "\"}";
  utils::Result<std::string> r =
      genesis::DeriveText(source, kKorAddr, kStartTime);
  ASSERT_TRUE(r.ok()) << r.error().message();
  ExpectKorCChain(r.value());

  ReadResult doc = json::ReadObject(r.value());
  ASSERT_TRUE(doc.ok());
  const json::Value* stakers = doc.value().root().Find("initialStakers");
  ASSERT_NE(stakers, nullptr);
  ASSERT_EQ(stakers->items().size(), 1u);
  const json::Value& s = stakers->items()[0];
  EXPECT_EQ(s.Find("nodeID")->AsText(),
            std::optional<std::string_view>(std::string(n, 'A')));
  EXPECT_EQ(s.Find("note")->AsText(),
            std::optional<std::string_view>(std::string(2 * n, '\n')));

  ReadResult nested =
      json::ReadObject(*doc.value().root().Find("cChainGenesis")->AsText());
  ASSERT_TRUE(nested.ok());
  const json::Value* alloc = nested.value().root().Find("alloc");
  ASSERT_NE(alloc, nullptr);
  EXPECT_EQ(alloc->AsText(),
            std::optional<std::string_view>(std::string(n, '\n')));
}

TEST(HostileDerive, HundredThousandStakers) {
  const int n = 100000;
  std::string stakers = "[";
  for (int i = 0; i < n; ++i) {
    if (i > 0) stakers += ',';
    stakers += "{\"nodeID\":\"NodeID-";
    stakers += std::to_string(i);
    stakers += '"';
    if (i % 2 == 0) stakers += ",\"rewardAddress\":\"X-old\"";
    stakers += ",\"delegationFee\":" + std::to_string(i) + "}";
  }
  stakers += ']';
  utils::Result<std::string> r = genesis::DeriveText(
      Source(stakers, R"({\"config\":{\"chainId\":1}})"), kKorAddr,
      kStartTime);
  ASSERT_TRUE(r.ok()) << r.error().message();
  ExpectKorCChain(r.value());

  ReadResult doc = json::ReadObject(r.value());
  ASSERT_TRUE(doc.ok());
  const json::Value* out = doc.value().root().Find("initialStakers");
  ASSERT_NE(out, nullptr);
  ASSERT_EQ(out->items().size(), static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    const json::Value& s = out->items()[i];
    ASSERT_EQ(s.members().size(), 3u) << i;
    const std::string node = "NodeID-" + std::to_string(i);
    ASSERT_EQ(s.Find("nodeID")->AsText(),
              std::optional<std::string_view>(node));
    ASSERT_EQ(s.Find("rewardAddress")->AsText(),
              std::optional<std::string_view>(kKorAddr));
    ASSERT_EQ(s.Find("delegationFee")->AsInteger(),
              std::optional<std::int64_t>(i));
  }
}

}  // namespace
