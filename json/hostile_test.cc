// File: hostile_test.cc
//
// Hostile inputs to the reader, large or deep: a million levels of nesting,
// texts cut anywhere, keys and strings of megabytes, a million members,
// pages given back while decoding. Each is refused for its exact reason or
// read exactly; none may crash or hang. Values worked out by hand from
// RFC 8259 and the reader's documented rules. Labelled slow in ctest.

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "json/json.h"
#include "json/projection.h"
#include "json/read/keeper.h"
#include "json/read/raw_view.h"
#include "json/testing/helpers.h"
#include "json/testing/round_trip.h"
#include "utils/sanitizers.h"

#if defined(KOR_ASAN)
#include <sanitizer/asan_interface.h>
#endif

namespace json {
namespace {

using testing::MallocCopy;
using testing::Repeat;

// An anonymous mapping that holds `bytes` from a 16 KiB boundary (a
// multiple of 4 KiB and of 16 KiB pages alike), so that offsets into it are
// addresses modulo the page; unmapped at the end.
class AlignedMapping {
 public:
  static constexpr std::size_t Page = 16384;
  explicit AlignedMapping(std::size_t bytes)
      : size_((bytes / Page + 2) * Page),
        map_(mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)) {}
  ~AlignedMapping() {
    if (map_ == MAP_FAILED) return;
    Readable();
    munmap(map_, size_);
  }
  AlignedMapping(const AlignedMapping&) = delete;
  AlignedMapping& operator=(const AlignedMapping&) = delete;

  bool ok() const { return map_ != MAP_FAILED; }
  char* data() const {
    const std::uintptr_t at = (reinterpret_cast<std::uintptr_t>(map_) + Page - 1) / Page * Page;
    return reinterpret_cast<char*>(at);  // NOLINT(performance-no-int-to-ptr)
  }
  // Pages given back under AddressSanitizer were marked unreadable; a
  // text written here again, or the next mapping, must not inherit that.
  void Readable() const {
#if defined(KOR_ASAN)
    ASAN_UNPOISON_MEMORY_REGION(map_, size_);
#endif
  }

 private:
  std::size_t size_;
  void* map_;
};

// `text` is refused for `reason` at `offset`, by every reader alike.
void ExpectRefused(std::string_view text, Reason reason, std::uint64_t offset, bool at_end = false) {
  ReadResult r = Read(text);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().reason, reason) << ReasonText(r.error().reason);
  EXPECT_EQ(r.error().offset, offset);
  EXPECT_EQ(r.error().at_end, at_end);
  EXPECT_EQ(testing::RoundTripFault(text), std::nullopt);
}

// `text` reads, and every reader and the writer agree on it. The document
// returned owns its text.
Document ExpectReads(std::string_view text) {
  EXPECT_EQ(testing::RoundTripFault(text), std::nullopt);
  ReadResult r = Read(text);
  if (!r.ok()) {
    ADD_FAILURE() << "refused: " << r.error().Message();
    return Document();
  }
  return std::move(r).value();
}

// ---------------------------------------------------------------------------
// Nesting

TEST(HostileJson, DeepNesting) {
  // The level past MaxDepth is refused at its opening: that of the
  // 10001st "[", or at the 10001st "{".
  const std::size_t million = 1000000;
  const std::size_t half = MaxDepth / 2;
  struct Case {
    const char* name;
    std::string text;
    std::uint64_t offset;
  };
  const std::vector<Case> refused = {
      {"10^6 [", Repeat("[", million), MaxDepth},
      {"10^6 {\"a\":", Repeat("{\"a\":", million), 5 * MaxDepth},
      {"10^6 [ then \"abc", Repeat("[", million) + "\"abc", MaxDepth},
      {"10^6 [ closed", Repeat("[", million) + Repeat("]", million), MaxDepth},
      {"10^6 {\"a\": closed", Repeat("{\"a\":", million) + "1" + Repeat("}", million), 5 * MaxDepth},
      {"limit+1 mixed", Repeat("[{\"a\":", half) + "[0]" + Repeat("}]", half), 6 * half},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.name);
    ExpectRefused(c.text, Reason::TooDeep, c.offset);
  }
  // At the limit, mixed, the tree is written back as it was read.
  const std::string limit = Repeat("[{\"a\":", half) + "0" + Repeat("}]", half);
  Document doc = ExpectReads(limit);
  EXPECT_EQ(WriteCompact(doc.root()), limit);
}

TEST(HostileJson, DeepTextInsideLimitReads) {
  // A text at the deepest level is no extra level.
  const std::string text = Repeat("[", MaxDepth - 1) + "[\"\\u00e9\"]" + Repeat("]", MaxDepth - 1);
  Document doc = ExpectReads(text);
  const Value* v = &doc.root();
  for (std::size_t i = 0; i < MaxDepth; ++i) {
    ASSERT_TRUE(v->is_array());
    ASSERT_EQ(v->items().size(), 1u);
    v = &v->items()[0];
  }
  EXPECT_EQ(v->AsString(), std::optional<std::string_view>("\xC3\xA9"));
}

// ---------------------------------------------------------------------------
// Texts cut short

// A text cut short is refused where it ends, as cut short; only a literal
// cut short is refused at its first letter.
void ExpectCutShort(std::string_view text) {
  ReadResult r = Read(text);
  ASSERT_FALSE(r.ok());
  const ReadError& e = r.error();
  if (e.at_end) {
    EXPECT_EQ(e.offset, text.size());
  } else {
    EXPECT_EQ(e.reason, Reason::InvalidLiteral) << e.Message();
    const std::string_view rest = text.substr(e.offset);
    EXPECT_TRUE(std::string_view("true").starts_with(rest) || std::string_view("false").starts_with(rest) ||
                std::string_view("null").starts_with(rest))
        << rest;
  }
  EXPECT_EQ(testing::RoundTripFault(text), std::nullopt);
}

TEST(HostileJson, UnterminatedAtEveryDepth) {
  struct OpenShape {
    const char* name;
    std::string_view unit;  // one level of nesting
    std::string_view tail;  // what follows the deepest opening
  };
  const OpenShape shapes[] = {
      {"arrays", "[", ""},
      {"arrays, open string", "[", "\"abc"},
      {"arrays, value and comma", "[", "1,"},
      {"arrays, open escape", "[", "\"\\u00"},
      {"objects", "{\"a\":", ""},
      {"objects, open string", "{\"a\":", "\"abc"},
      {"objects, key only", "{\"a\":", "{\"b\""},
      {"objects, open key", "{\"a\":", "{\"b"},
      {"objects, after comma", "{\"a\":", "{\"b\":1,"},
      {"mixed", "[{\"a\":", "tru"},
  };
  for (const OpenShape& s : shapes) {
    for (std::size_t depth = 1; depth <= 100; ++depth) {
      SCOPED_TRACE(std::string(s.name) + " at depth " + std::to_string(depth));
      ExpectCutShort(Repeat(s.unit, depth) + std::string(s.tail));
    }
  }
}

// A valid document nested `depth` levels, mixing every kind of value.
std::string MixedDocument(std::size_t depth) {
  std::string open, close;
  for (std::size_t i = 0; i < depth; ++i) {
    if (i % 2 == 0) {
      open += "{\"k";
      open += std::to_string(i);
      open += "\\n\":[-0.5e+3,null,";
      close += "}]";  // reversed below
    } else {
      open += "[true,\"\\ud83d\\ude00\xE2\x82\xAC\",";
      close += "]";
    }
  }
  std::reverse(close.begin(), close.end());
  return open + "\"\\\"end\\\\\"" + close;
}

TEST(HostileJson, EveryProperPrefixIsCutShort) {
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
      ExpectCutShort(std::string_view(doc).substr(0, n));
    }
  }
}

// A text held in a string, read in the same pass (Projection::quoted_texts),
// cut at every byte: inside a number, between the reverse solidus and the
// quotation mark that end a string, after a key, after an exponent's e or
// its sign. Each cut is read in place from memory of exactly its size, so
// that a read past the end is seen (under AddressSanitizer), and is refused
// as the reader without the option refuses it: cut short, where it ends.
TEST(HostileJson, EveryCutOfAHeldTextIsCutShort) {
  const std::string_view held[] = {
      R"({"a":{"b":[1.5e+3,-2E-7,0,"str",{"k":null,"l":true}],"c":{"d":false,"e":12e5}},"f":[-0.25,1e9,"x"]})",
      R"({"a":{"b":{"c":[10E-2,3e4,"<>&"]}},"d":[[],{}],"e":-0})",
      R"([{"k":"v"},[1.0e-1],"tail"])",
  };
  constexpr std::string_view QuotedKeys[] = {"n"};
  for (std::string_view h : held) {
    SCOPED_TRACE(h);
    std::string text = "{\"n\":\"";
    for (char c : h) {
      if (c == '"') text += '\\';
      text += c;
    }
    text += "\"}";
    ExpectReads(text);
    for (std::size_t n = 0; n < text.size(); ++n) {
      SCOPED_TRACE("cut to " + std::to_string(n) + " bytes");
      const std::string_view cut = std::string_view(text).substr(0, n);
      const ReadResult want = Read(cut);
      ASSERT_FALSE(want.ok());
      EXPECT_TRUE(want.error().at_end) << want.error().Message();
      EXPECT_EQ(want.error().offset, n);
      for (std::size_t depth : {0, 1, 2, 3}) {
        SCOPED_TRACE(depth);
        const std::unique_ptr<char[]> exact(new char[n]);
        std::memcpy(exact.get(), cut.data(), n);
        Projection projection;
        projection.quoted_texts = QuotedKeys;
        projection.canonical_depth = depth;
        const ReadResult got = ReadInPlace(std::span<char>(exact.get(), n), {}, projection);
        ASSERT_FALSE(got.ok());
        EXPECT_EQ(got.error().reason, want.error().reason) << got.error().Message();
        EXPECT_EQ(got.error().offset, want.error().offset);
        EXPECT_EQ(got.error().at_end, want.error().at_end);
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Size

TEST(HostileJson, OneMegabyteKey) {
  const std::string key(std::size_t{1} << 20, 'k');
  const std::string text = "{\"" + key + "\":1}";
  Document doc = ExpectReads(text);
  ASSERT_EQ(doc.root().members().size(), 1u);
  EXPECT_EQ(doc.root().members()[0].key, key);
  const Value* v = doc.root().Find(key);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->AsInteger(), std::optional<std::int64_t>(1));
  EXPECT_EQ(WriteCompact(doc.root()), text);
}

TEST(HostileJson, OneMegabyteEscapedKey) {
  // \u00e9 (6 bytes) decodes to é (2 bytes), written back as raw UTF-8.
  const std::size_t n = std::size_t{1} << 18;
  const std::string text = "{\"" + Repeat("\\u00e9", n) + "\":true}";
  const std::string key = Repeat("\xC3\xA9", n);
  Document doc = ExpectReads(text);
  ASSERT_EQ(doc.root().members().size(), 1u);
  EXPECT_EQ(doc.root().members()[0].key, key);
  EXPECT_EQ(WriteCompact(doc.root()), "{\"" + key + "\":true}");
}

// Sixteen megabytes in one string: plain, every byte escaped, never ended.
constexpr std::size_t SixteenMegabytes = std::size_t{16} << 20;

TEST(HostileJson, SixteenMegabyteText) {
  const std::size_t size = SixteenMegabytes;
  {
    const std::string text = "[\"" + std::string(size, 'x') + "\"]";
    Document doc = ExpectReads(text);
    ASSERT_EQ(doc.root().items().size(), 1u);
    auto t = doc.root().items()[0].AsString();
    ASSERT_TRUE(t.has_value());
    EXPECT_EQ(t->size(), size);
    EXPECT_EQ(t->find_first_not_of('x'), std::string_view::npos);
    EXPECT_EQ(WriteCompact(doc.root()), text);
  }
}

TEST(HostileJson, SixteenMegabytesOfEscapes) {
  const std::size_t size = SixteenMegabytes;
  {
    // Every byte escaped: decoding shrinks it by half. (Put together piece
    // by piece: g++ 12 warns of an overlap, which there is not, where
    // literals are added on either side.)
    std::string text = "\"";
    text += Repeat("\\n", size / 2);
    text += '"';
    Document doc = ExpectReads(text);
    auto t = doc.root().AsString();
    ASSERT_TRUE(t.has_value());
    EXPECT_EQ(t->size(), size / 2);
    EXPECT_EQ(t->find_first_not_of('\n'), std::string_view::npos);
    ReadResult again = Read(WriteCompact(doc.root()));
    ASSERT_TRUE(again.ok());
    EXPECT_TRUE(Equal(doc.root(), again.value().root()));
  }
}

TEST(HostileJson, SixteenMegabyteTextUnterminated) {
  const std::size_t size = SixteenMegabytes;
  {
    SCOPED_TRACE("unterminated");
    ExpectRefused("[\"" + std::string(size, 'x'), Reason::UnterminatedString, size + 2, true);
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
  Document doc = ExpectReads(text);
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
    const Value* found = doc.root().Find(k);
    ASSERT_NE(found, nullptr) << k;
    EXPECT_EQ(found->AsInteger(), std::optional<std::int64_t>(999));
    if (n++ > 0) expected += ',';
    expected += "\"" + k + "\":999";
  }
  expected += '}';
  EXPECT_EQ(WriteCompact(doc.root()), expected);
  EXPECT_EQ(doc.root().Find("k1000"), nullptr);
}

TEST(HostileJson, MillionElementArray) {
  std::string text = "[";
  for (int i = 0; i < 1000000; ++i) {
    if (i > 0) text += ',';
    text += i % 3 == 0 ? "0" : i % 3 == 1 ? "\"\"" : "[]";
  }
  text += ']';
  Document doc = ExpectReads(text);
  ASSERT_EQ(doc.root().items().size(), 1000000u);
  EXPECT_EQ(doc.root().items()[999999].kind(), Kind::Number);
  EXPECT_EQ(doc.root().items()[999998].kind(), Kind::Array);
  EXPECT_EQ(WriteCompact(doc.root()), text);
}

// ---------------------------------------------------------------------------
// The in-place object reader that gives unused pages back

TEST(HostileJson, ReleasingUnusedPagesKeepsEveryText) {
  // Escaped texts shrink by megabytes when decoded, so whole pages behind
  // them fall free; what follows them must still read right.
  const std::size_t n = std::size_t{1} << 20;
  const std::string big_key = Repeat("\\u0041", n);  // decodes to n 'A'
  const std::string text = "{\"a\":\"" + Repeat("\\n", 4 * n) + "\",\"" + big_key +
                           "\":\"after the key\",\"b\":[\"" + Repeat("\\\"", 2 * n) +
                           "\",\"x\\u00e9y\",7],\"z\":\"" + Repeat("\\/", 2 * n) + "\",\"c\":\"end\"}";
  const std::string key(n, 'A');
  ReadResult full = Read(text);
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
    Projection projection;
    projection.top_level_keys = f.keys;
    projection.release_unused = true;
    ReadResult r =
        ReadInPlace(std::span<char>(buffer.get(), text.size()), ReadOptions::ObjectOnly(), projection);
    ASSERT_TRUE(r.ok()) << r.error().Message();
    const Value& root = r.value().root();
    const std::size_t all = 5;
    std::size_t want = 0;
    for (const Member& m : full.value().root().members()) {
      bool kept = f.keys.empty();
      for (std::string_view k : f.keys) kept = kept || k == m.key;
      const Value* got = root.Find(m.key);
      if (!kept) {
        EXPECT_EQ(got, nullptr) << m.key.substr(0, 8);
        continue;
      }
      ++want;
      ASSERT_NE(got, nullptr) << m.key.substr(0, 8);
      EXPECT_TRUE(Equal(m.value, *got)) << m.key.substr(0, 8);
    }
    EXPECT_EQ(root.members().size(), want);
    if (f.keys.empty()) {
      EXPECT_EQ(want, all);
      EXPECT_EQ(root.Find("a")->AsString(), std::optional<std::string_view>(std::string(4 * n, '\n')));
      EXPECT_EQ(root.Find(key)->AsString(), std::optional<std::string_view>("after the key"));
      const auto b = root.Find("b")->items();
      ASSERT_EQ(b.size(), 3u);
      EXPECT_EQ(b[0].AsString(), std::optional<std::string_view>(std::string(2 * n, '"')));
      EXPECT_EQ(b[1].AsString(), std::optional<std::string_view>("x\xC3\xA9y"));
      EXPECT_EQ(b[2].AsInteger(), std::optional<std::int64_t>(7));
      EXPECT_EQ(root.Find("z")->AsString(), std::optional<std::string_view>(std::string(2 * n, '/')));
      EXPECT_EQ(root.Find("c")->AsString(), std::optional<std::string_view>("end"));
    }
  }
}

// Long escaped texts, and long members that are not kept, placed so that
// where decoding leaves off and where the escaped text ends fall on, just
// before and just after page boundaries, of 4 KiB and 16 KiB pages alike
// (16 KiB is a multiple of 4 KiB). The pages given back are exactly those
// that no decoded byte and nothing still to be read lies on: every string
// keeps its last byte, and what follows each one still reads. The text lies
// in an anonymous mapping that begins on a 16 KiB boundary, so that its
// offsets are its addresses modulo the page.
TEST(HostileJson, ReleasingPagesAtTheirBoundariesKeepsEveryByte) {
  constexpr std::size_t Page = AlignedMapping::Page;
  // Escapes that each decode to one byte fewer than five of their six, so
  // that the unused stretch of each string is over a megabyte, enough to be
  // given back.
  constexpr std::size_t Long = 230000;
  const auto mod = [](std::ptrdiff_t v) {
    return static_cast<std::size_t>(((v % static_cast<std::ptrdiff_t>(Page)) + Page) % Page);
  };
  struct Place {
    std::size_t decoded_end;  // modulo Page: one past the last decoded byte
    std::size_t text_end;     // modulo Page: the closing quotation mark
  };
  const Place strings[] = {{1, Page - 2}, {0, Page - 1}, {Page - 1, 0}, {2, 1}, {1, 2}};
  // Members not kept: where each value ends (just after its closing
  // quotation mark), modulo Page.
  const std::size_t skipped_ends[] = {Page - 2, Page - 1, 0, 1};

  std::string text = "{";
  std::vector<std::string> keys;
  std::vector<std::string> expected;
  for (std::size_t i = 0; i < std::size(strings); ++i) {
    keys.push_back(std::string("s").append(std::to_string(i)));
    text.append("\"").append(keys.back()).append("\":\"");
    const std::size_t start = text.size();
    // `plain` bytes as they are, `short_escapes` of \/ (two bytes to one),
    // then Long escapes \u0041 (six to one), the last one \u005A.
    const std::size_t short_escapes =
        mod(static_cast<std::ptrdiff_t>(strings[i].text_end) -
            static_cast<std::ptrdiff_t>(strings[i].decoded_end) - static_cast<std::ptrdiff_t>(5 * Long));
    const std::size_t plain = mod(static_cast<std::ptrdiff_t>(strings[i].decoded_end) -
                                  static_cast<std::ptrdiff_t>(start + short_escapes + Long));
    text += std::string(plain, 'x') + Repeat("\\/", short_escapes) + Repeat("\\u0041", Long - 1) + "\\u005A";
    ASSERT_EQ((start + plain + short_escapes + Long) % Page, strings[i].decoded_end);
    ASSERT_EQ(text.size() % Page, strings[i].text_end);
    text += "\",";
    expected.push_back(std::string(plain, 'x') + std::string(short_escapes, '/') +
                       std::string(Long - 1, 'A') + "Z");
  }
  for (std::size_t end : skipped_ends) {
    text += "\"t\":\"";
    const std::size_t n = 5 * Long + mod(static_cast<std::ptrdiff_t>(end) -
                                         static_cast<std::ptrdiff_t>(text.size() + 5 * Long + 1));
    text += std::string(n, 'y') + "\"";
    ASSERT_EQ(text.size() % Page, end);
    text += ",";
  }
  text += "\"end\":\"end\"}";
  keys.push_back("end");
  expected.push_back("end");

  const AlignedMapping mapping(text.size());
  ASSERT_TRUE(mapping.ok());
  char* const buffer = mapping.data();
  std::copy(text.begin(), text.end(), buffer);

  const std::vector<std::string_view> kept(keys.begin(), keys.end());
  Projection projection;
  projection.top_level_keys = kept;
  projection.release_unused = true;
  ReadResult r = ReadInPlace(std::span<char>(buffer, text.size()), ReadOptions::ObjectOnly(), projection);
  ASSERT_TRUE(r.ok()) << r.error().Message();
  ASSERT_EQ(r.value().root().members().size(), keys.size());
  for (std::size_t i = 0; i < keys.size(); ++i) {
    SCOPED_TRACE(keys[i]);
    const Value* v = r.value().root().Find(keys[i]);
    ASSERT_NE(v, nullptr);
    const std::optional<std::string_view> got = v->AsString();
    ASSERT_TRUE(got.has_value());
    ASSERT_EQ(got->size(), expected[i].size());
    EXPECT_TRUE(*got == expected[i]) << "last bytes " << got->substr(got->size() - 4);
  }
}

// Keeping some top-level members without giving pages back: the reader
// only reads the members it skips. A text with nothing to decode (no
// escapes, ASCII only) is, after the read, byte for byte what it was,
// megabytes of skipped members included.
TEST(HostileJson, FilteringWithoutReleasingLeavesTheTextAsItWas) {
  const std::size_t mb = std::size_t{1} << 20;
  const std::string_view keep[] = {"a", "z"};
  struct Case {
    const char* name;
    std::string text;
    std::size_t kept;
  };
  const std::vector<Case> cases = {
      {"a skipped string of 8 MB", "{\"a\":1,\"s\":\"" + std::string(8 * mb, 'x') + "\",\"z\":\"end\"}", 2},
      {"a skipped string of 8 MB first", "{\"s\":\"" + std::string(8 * mb, 'x') + "\",\"a\":[true]}", 1},
      {"a skipped array of 4 MB", "{\"a\":{},\"s\":[" + Repeat("0,", 2 * mb) + "0],\"z\":null}", 2},
      {"a skipped object with a 4 MB key", "{\"s\":{\"" + std::string(4 * mb, 'k') + "\":2},\"z\":[]}", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Pages are kept when release_unused is false, and when it is left
    // unset: a caller who does not ask for it keeps every byte.
    for (const bool set : {true, false}) {
      SCOPED_TRACE(set ? "release_unused = false" : "release_unused left unset");
      auto buffer = MallocCopy(c.text);
      Projection projection;
      projection.top_level_keys = keep;
      if (set) projection.release_unused = false;
      ReadResult r =
          ReadInPlace(std::span<char>(buffer.get(), c.text.size()), ReadOptions::ObjectOnly(), projection);
      ASSERT_TRUE(r.ok()) << r.error().Message();
      EXPECT_EQ(r.value().root().Find("s"), nullptr);
      EXPECT_EQ(r.value().root().members().size(), c.kept);
      std::size_t first_changed = c.text.size();
      for (std::size_t i = 0; i < c.text.size(); ++i) {
        if (buffer.get()[i] != c.text[i]) {
          first_changed = i;
          break;
        }
      }
      EXPECT_EQ(first_changed, c.text.size()) << "a byte changed at offset " << first_changed;
    }
  }
}

TEST(HostileJson, FilteringReaderStillChecksSkippedMembers) {
  // Members not kept are checked as strictly as the rest: the same fault,
  // at the same place, as without the filter.
  const std::string_view keep[] = {"a"};
  struct Case {
    std::string text;
    Reason reason;
    std::uint64_t offset;
  };
  const std::vector<Case> cases = {
      {R"({"a":1,"b":[1,2,})", Reason::ExpectedValue, 16},
      {R"({"b":"\u12","a":1})", Reason::ExpectedHexDigits, 10},
      {R"({"b":"x)"
       "\x01"
       R"(","a":1})",
       Reason::ControlCharacter, 7},
      // The top-level object is the first level.
      {R"({"b":)" + Repeat("[", MaxDepth) + Repeat("]", MaxDepth) + R"(,"a":1})", Reason::TooDeep,
       5 + MaxDepth - 1},
      {R"({"b":01,"a":1})", Reason::NumberLeadingZero, 6},
      {R"({"a":1,"b":{"c"}})", Reason::ExpectedColon, 15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40));
    auto buffer = MallocCopy(c.text);
    Projection projection;
    projection.top_level_keys = keep;
    projection.release_unused = true;
    ReadResult r =
        ReadInPlace(std::span<char>(buffer.get(), c.text.size()), ReadOptions::ObjectOnly(), projection);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().code, ReadError::Code::Invalid);
    EXPECT_EQ(r.error().reason, c.reason) << r.error().Message();
    EXPECT_EQ(r.error().offset, c.offset);
    ExpectRefused(c.text, c.reason, c.offset);
  }
}

}  // namespace
}  // namespace json
