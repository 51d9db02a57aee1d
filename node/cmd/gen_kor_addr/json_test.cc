/*
 * Checks the JSON reader, the writer, the tree-building calls and tree equality against tables of
 * inputs and expected bytes. Most tests read a row's text with Parse, write the tree back and
 * compare bytes, or build a tree in an Arena and write that. Several namespace-level tables serve
 * twice: first in a test of their own, then in the round-trip test at the end, which reads the
 * written forms back. The conformance tests take their files from JSON_TEST_SUITE_DIR, a macro the
 * build has to define, and decide from a file's name prefix or its pinned row whether it must be
 * read or refused. The tables' literals need the FFFD macro, which is undefined again after the
 * last test.
 */
#include "node/cmd/gen_kor_addr/json.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace json {
namespace {

using namespace std::literals;

// U+FFFD REPLACEMENT CHARACTER in UTF-8, as a literal that joins others.
#define FFFD "\xEF\xBF\xBD"

// ---------------------------------------------------------------------------
// Helpers

std::string Cat(std::initializer_list<std::string_view> parts) {
  // The parts carry their lengths, so a part that holds a NUL byte is appended whole;
  // EscapesEveryAsciiByte relies on that for byte 0. The views are read only during the call, so a
  // temporary such as std::to_string(i) may be passed directly.
  std::string out;
  for (std::string_view p : parts) out += p;
  return out;
}

// Both results begin with "<", which no JSON text can begin with, so a description cannot be
// mistaken for the compact form a row expects. The offset is added because Message() gives only
// line and column, while the error tables are also keyed by offset.
std::string Describe(const ReadError& e) {
  if (e.code == ReadError::Code::NotObject) return "<not an object>";
  return "<invalid at offset " + std::to_string(e.offset) + ": " +
         e.Message() + ">";
}

// The compact form of `text`, or a description of why it was refused, so
// that a failed comparison shows the reason.
std::string CompactOf(std::string_view text) {
  ReadResult r = Parse(text);
  if (!r.ok()) return Describe(r.error());
  // The result is a string of its own, so nothing refers to the document once `r` is destroyed on
  // return.
  return WriteCompact(r.value().root());
}

std::string IndentedOf(std::string_view text) {
  ReadResult r = Parse(text);
  if (!r.ok()) return Describe(r.error());
  return WriteIndented(r.value().root());
}

// Gives each byte as two hex digits and a space, so "\xC3\xA9" becomes "c3 a9 ". Used in failure
// messages for keys and texts that may hold NUL or ill-formed bytes.
std::string Hex(std::string_view bytes) {
  std::string out;
  // Exactly two digits, the space and the terminating NUL. This fits because `c` is an unsigned
  // char: a plain signed char of 0xC3 would be widened to a negative int and printed with eight
  // digits.
  char buf[4];
  for (unsigned char c : bytes) {
    std::snprintf(buf, sizeof buf, "%02x ", c);
    out += buf;
  }
  return out;
}

std::string ReadFile(const std::filesystem::path& path) {
  // Binary mode keeps the bytes as stored, without line-end translation, since error offsets and
  // the "as in the file" comparison count them exactly. A file that cannot be opened yields an
  // empty string, not an error.
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in),
                     std::istreambuf_iterator<char>());
}

// Writes the tree read from `text` compact and indented, reads both again
// and checks that nothing changed: the trees are Equal and the compact bytes
// are the same every time.
void ExpectRoundTrip(std::string_view text) {
  ReadResult first = Parse(text);
  // An ASSERT here returns from this helper only, so the loop that called it goes on with its next
  // row. That is also why the helper returns void, which the ASSERT macros need.
  ASSERT_TRUE(first.ok()) << Describe(first.error());
  // A reference into `first`, which therefore has to stay alive until the last comparison below.
  const Value& tree = first.value().root();

  const std::string compact = WriteCompact(tree);
  ReadResult again = Parse(compact);
  ASSERT_TRUE(again.ok()) << "compact form refused: " << compact;
  // Equal looks at decimal values, so a tree read from 1.0 matches the 1 that was written for it.
  // The byte comparison that follows is stricter: it would notice -0 turning into 0, which Equal
  // treats as the same number.
  EXPECT_TRUE(Equal(tree, again.value().root())) << compact;
  EXPECT_EQ(WriteCompact(again.value().root()), compact);

  const std::string indented = WriteIndented(tree);
  ReadResult from_indented = Parse(indented);
  ASSERT_TRUE(from_indented.ok()) << "indented form refused: " << indented;
  EXPECT_TRUE(Equal(tree, from_indented.value().root())) << indented;
  EXPECT_EQ(WriteCompact(from_indented.value().root()), compact);
}

struct WriteCase {
  std::string_view name;
  std::string_view input;
  std::string_view compact;
};

// ---------------------------------------------------------------------------
// Key order

constexpr WriteCase kKeyOrderCases[] = {
    {"prefix first", R"({"b":1,"a":2,"ab":3})", R"({"a":2,"ab":3,"b":1})"},
    {"digits by bytes", R"({"k9":1,"k10":2,"k1":3})",
     R"({"k1":3,"k10":2,"k9":1})"},
    {"upper case before lower", R"({"a":1,"Z":2})", R"({"Z":2,"a":1})"},
    {"non-ASCII after z", "{\"\xC3\xA9\":1,\"z\":2}",
     "{\"z\":2,\"\xC3\xA9\":1}"},
    {"non-ASCII inside key", "{\"a\xC3\xA9\":1,\"az\":2}",
     "{\"az\":2,\"a\xC3\xA9\":1}"},
    {"bytes compared unsigned", R"({"\u0080":1,"\u007f":2})",
     "{\"\x7F\":2,\"\xC2\x80\":1}"},
    {"three-byte before four-byte", R"({"\ud83d\ude00":1,"\uffff":2})",
     "{\"\xEF\xBF\xBF\":2,\"\xF0\x9F\x98\x80\":1}"},
    {"empty key first", R"({"a":1,"":2})", R"({"":2,"a":1})"},
    {"NUL does not end a key", R"({"a\u0000":1,"a":2})",
     R"({"a":2,"a\u0000":1})"},
    // Sorting the escaped forms would put "=" first.
    {"raw bytes, not escaped form", R"({"=":1,">":2,"<":3,"&":4})",
     R"({"\u0026":4,"\u003c":3,"=":1,"\u003e":2})"},
    {"escaped key sorted decoded", R"({"b":1,"\u0061":2})",
     R"({"a":2,"b":1})"},
    {"every depth", R"({"z":{"y":[{"b":1,"a":2}],"x":0},"a":null})",
     R"({"a":null,"z":{"x":0,"y":[{"a":2,"b":1}]}})"},
};

TEST(JsonWrite, SortsKeysByUnsignedBytes) {
  for (const WriteCase& c : kKeyOrderCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CompactOf(c.input), c.compact);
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
    // 7919 leaves 119 modulo 300, which shares no factor with 300, so the 300 suffixes come once
    // each in scattered order: 0, 119, 238, 57 and so on. The first eight bytes are "sharedpr" in
    // all of them, so only comparing whole keys can order them.
    keys.push_back("sharedprefix" + std::to_string((i * 7919) % 300));
    // Prefixes of "short" from the empty key up to all five letters, six keys in total, each
    // repeated 50 times across the object.
    keys.push_back(std::string("short").substr(0, i % 6));
    // Gives "a", "ab" and "ab" followed by NUL. Padded with zeros to eight bytes, the last two
    // look the same, so only their lengths tell them apart. The explicit length 3 keeps the NUL in
    // the string.
    keys.push_back(std::string("ab\0", 3).substr(0, 1 + i % 3));
    // These 17 keys start with a byte above 0x7F and so must come after all the ASCII keys; a
    // signed comparison would put them first.
    keys.push_back("\xC3\xA9" + std::to_string(i % 17));
    // The first eight bytes are equal and the ninth differs, the shortest case in which the prefix
    // alone cannot decide.
    keys.push_back("12345678" + std::string(1, static_cast<char>('a' + i % 26)));
  }
  // Keys of 0 to 11 bytes over a small alphabet, so that every byte of the
  // prefix tells some keys apart, and many repeat.
  std::uint32_t seed = 12345;
  for (int i = 0; i < 3000; ++i) {
    // A linear congruential generator in unsigned 32-bit arithmetic, where overflow wraps by
    // definition, so each run and platform gets the same keys and a failure can be repeated.
    seed = seed * 1103515245 + 12345;
    // The shifts bind tighter than `&`, and `&` tighter than `?:`. When the top four bits are zero
    // the length is 0; otherwise it is the next four bits modulo 12. A value of 13 there gives
    // length 1, so lengths 0 to 3 come up more often, and short keys repeat a lot.
    std::string key(seed >> 28 & 0xf ? (seed >> 24 & 0xf) % 12 : 0, 'a');
    for (char& c : key) {
      seed = seed * 1103515245 + 12345;
      // The top two bits pick one of the four characters, so the index stays at 0 to 3 and does
      // not reach the terminating NUL. High bits are used because the low bits of such a generator
      // repeat after short periods.
      c = "ab~\x7f"[seed >> 30];
    }
    keys.push_back(key);
  }
  std::map<std::string, int> expected;
  std::string text = "{";
  for (std::size_t i = 0; i < keys.size(); ++i) {
    // Assignment overwrites an earlier entry, so the map ends with the index of each key's last
    // occurrence, which is the value the reader has to keep.
    expected[keys[i]] = static_cast<int>(i);
    if (i > 0) text += ',';
    text += '"';
    for (unsigned char c : keys[i]) {
      // NUL is the only byte in these keys that JSON does not allow raw in a text. The letters,
      // digits, ~, 0x7F and the C3 A9 sequence can all be copied as they are.
      if (c == 0) {
        text += "\\u0000";
      } else {
        text += static_cast<char>(c);
      }
    }
    text += "\":" + std::to_string(i);
  }
  text += '}';

  ReadResult r = Parse(std::string_view(text));
  ASSERT_TRUE(r.ok()) << Describe(r.error());
  const std::span<Member> members = r.value().root().members();
  // Must be an ASSERT: the loop below indexes `members` by position in the map, and a shorter span
  // would be read past its end.
  ASSERT_EQ(members.size(), expected.size());
  std::size_t i = 0;
  // The map yields its keys in ascending order, so walking it next to `members` checks the order,
  // the absence of repeats and the kept value together.
  for (const auto& [key, value] : expected) {
    SCOPED_TRACE(Hex(key));
    EXPECT_EQ(members[i].key, key);
    EXPECT_EQ(members[i].value.AsInteger(), value);
    ++i;
  }
}

// ---------------------------------------------------------------------------
// Text escapes

TEST(JsonWrite, EscapesEveryAsciiByte) {
  // The bytes below 0x80 that are not written as they are.
  struct Special {
    unsigned char byte;
    std::string_view escaped;
  };
  constexpr Special kSpecials[] = {
      {0x00, R"(\u0000)"}, {0x01, R"(\u0001)"}, {0x02, R"(\u0002)"},
      {0x03, R"(\u0003)"}, {0x04, R"(\u0004)"}, {0x05, R"(\u0005)"},
      {0x06, R"(\u0006)"}, {0x07, R"(\u0007)"}, {0x08, R"(\b)"},
      {0x09, R"(\t)"},     {0x0a, R"(\n)"},     {0x0b, R"(\u000b)"},
      {0x0c, R"(\f)"},     {0x0d, R"(\r)"},     {0x0e, R"(\u000e)"},
      {0x0f, R"(\u000f)"}, {0x10, R"(\u0010)"}, {0x11, R"(\u0011)"},
      {0x12, R"(\u0012)"}, {0x13, R"(\u0013)"}, {0x14, R"(\u0014)"},
      {0x15, R"(\u0015)"}, {0x16, R"(\u0016)"}, {0x17, R"(\u0017)"},
      {0x18, R"(\u0018)"}, {0x19, R"(\u0019)"}, {0x1a, R"(\u001a)"},
      {0x1b, R"(\u001b)"}, {0x1c, R"(\u001c)"}, {0x1d, R"(\u001d)"},
      {0x1e, R"(\u001e)"}, {0x1f, R"(\u001f)"}, {'"', R"(\")"},
      {'\\', R"(\\)"},     {'<', R"(\u003c)"},  {'>', R"(\u003e)"},
      {'&', R"(\u0026)"},
  };
  for (int b = 0; b < 0x80; ++b) {
    const char c = static_cast<char>(b);
    // The length is given explicitly so that byte 0 counts as a text of one byte, not an empty
    // one. The view points at `c`, and so does the Value made from it, so both are good for this
    // iteration only.
    const std::string_view one(&c, 1);
    char hex[8];
    std::snprintf(hex, sizeof hex, "%02X", b);
    SCOPED_TRACE("byte 0x"s + hex);

    std::string expected = Cat({"\"", one, "\""});
    for (const Special& s : kSpecials) {
      // Replaces the default expectation, which is the byte itself between quotes, with the listed
      // escape.
      if (s.byte == b) expected = Cat({"\"", s.escaped, "\""});
    }

    EXPECT_EQ(WriteCompact(Value::Text(one)), expected);

    // The same character read from a \u escape (upper-case hex digits).
    ReadResult escaped = Parse("\"\\u00"s + hex + "\"");
    ASSERT_TRUE(escaped.ok()) << Describe(escaped.error());
    EXPECT_EQ(escaped.value().root().AsText(), one);
    EXPECT_EQ(WriteCompact(escaped.value().root()), expected);

    // And as a raw byte, which a text may hold from U+0020 on.
    ReadResult raw = Parse("\""s + c + "\"");
    if (b < 0x20) {
      ASSERT_FALSE(raw.ok());
      EXPECT_EQ(raw.error().code, ReadError::Code::Invalid);
      // Offset 0 is the opening quote, so the raw control character itself is at offset 1.
      EXPECT_EQ(raw.error().offset, 1u);
    } else if (c != '"' && c != '\\') {
      // The quote and the backslash are left out of this branch because a raw one would end the
      // text or begin an escape. The raw byte 0x7F does come through here and must be accepted.
      ASSERT_TRUE(raw.ok()) << Describe(raw.error());
      EXPECT_EQ(raw.value().root().AsText(), one);
      EXPECT_EQ(WriteCompact(raw.value().root()), expected);
    }
  }
}

TEST(JsonWrite, TextsSetByTheProgram) {
  // Literals such as "\xE2\x82" "A" are split because a hex escape takes all the hex digits that
  // follow, and A would be one of them. Joining the two pieces would change the bytes or fail to
  // compile.
  constexpr WriteCase kCases[] = {
      // Well-formed characters: only U+2028 and U+2029 are escaped.
      {"U+00E9", "\xC3\xA9", "\"\xC3\xA9\""},
      {"U+0080", "\xC2\x80", "\"\xC2\x80\""},
      {"U+07FF", "\xDF\xBF", "\"\xDF\xBF\""},
      {"U+0800", "\xE0\xA0\x80", "\"\xE0\xA0\x80\""},
      {"U+2027", "\xE2\x80\xA7", "\"\xE2\x80\xA7\""},
      {"U+2028", "\xE2\x80\xA8", R"("\u2028")"},
      {"U+2029", "\xE2\x80\xA9", R"("\u2029")"},
      {"U+202A", "\xE2\x80\xAA", "\"\xE2\x80\xAA\""},
      {"U+D7FF", "\xED\x9F\xBF", "\"\xED\x9F\xBF\""},
      {"U+E000", "\xEE\x80\x80", "\"\xEE\x80\x80\""},
      {"U+FFFD", FFFD, "\"" FFFD "\""},
      {"U+FFFF", "\xEF\xBF\xBF", "\"\xEF\xBF\xBF\""},
      {"U+10000", "\xF0\x90\x80\x80", "\"\xF0\x90\x80\x80\""},
      {"U+1F600", "\xF0\x9F\x98\x80", "\"\xF0\x9F\x98\x80\""},
      {"U+10FFFF", "\xF4\x8F\xBF\xBF", "\"\xF4\x8F\xBF\xBF\""},
      {"mixed", "a\xE2\x80\xA8<\xC3\xA9\n", R"("a\u2028\u003c)"
                                            "\xC3\xA9"
                                            R"(\n")"},
      // One \ufffd for each byte at which no well-formed sequence begins.
      {"FF", "\xFF", R"("\ufffd")"},
      {"FE", "\xFE", R"("\ufffd")"},
      {"F8", "\xF8", R"("\ufffd")"},
      {"lone continuation", "\x80", R"("\ufffd")"},
      {"overlong C0 80", "\xC0\x80", R"("\ufffd\ufffd")"},
      {"overlong C1 BF", "\xC1\xBF", R"("\ufffd\ufffd")"},
      {"overlong E0 80 80", "\xE0\x80\x80", R"("\ufffd\ufffd\ufffd")"},
      {"overlong E0 9F BF", "\xE0\x9F\xBF", R"("\ufffd\ufffd\ufffd")"},
      {"overlong F0 8F BF BF", "\xF0\x8F\xBF\xBF",
       R"("\ufffd\ufffd\ufffd\ufffd")"},
      {"surrogate ED A0 80", "\xED\xA0\x80", R"("\ufffd\ufffd\ufffd")"},
      {"surrogate ED BF BF", "\xED\xBF\xBF", R"("\ufffd\ufffd\ufffd")"},
      {"above U+10FFFF", "\xF4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")"},
      {"F5 lead", "\xF5\x80\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")"},
      {"truncated at end", "a\xE2\x82", R"("a\ufffd\ufffd")"},
      {"truncated U+2028 at end", "\xE2\x80", R"("\ufffd\ufffd")"},
      {"truncated four-byte", "\xF0\x9F\x98", R"("\ufffd\ufffd\ufffd")"},
      {"truncated before ASCII", "\xE2\x82"
                                 "A",
       R"("\ufffd\ufffdA")"},
      {"lead before a whole sequence", "\xC2\xC2\x80",
       "\"\\ufffd\xC2\x80\""},
      {"between ASCII", "a\xC2"
                        "b",
       R"("a\ufffdb")"},
  };
  for (const WriteCase& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(WriteCompact(Value::Text(c.input)), c.compact);
  }
}

TEST(JsonWrite, LongTextsAcrossTheOutputBuffer) {
  // Escapes that straddle any buffer size.
  const std::string lt(70001, '<');
  // After the opening quote the escapes start at offsets 1, 7, 13 and so on. A power of two from 2
  // up leaves 2 or 4 when divided by 6, so a boundary at such an offset falls inside an escape.
  // The whole output is 70001 * 6 + 2 = 420008 bytes.
  std::string expected = "\"";
  for (std::size_t i = 0; i < lt.size(); ++i) expected += "\\u003c";
  expected += "\"";
  EXPECT_EQ(WriteCompact(Value::Text(lt)), expected);

  std::string mixed;
  std::string mixed_expected;
  for (int i = 0; i < 20000; ++i) {
    // Alternates a byte that grows to six on output with a two-byte character that is copied. Each
    // pair turns 3 bytes into 8, so the text of 30000 bytes is written as 80000, switching between
    // escaping and copying throughout.
    mixed += i % 2 ? "\xC3\xA9" : "\xFF";
    mixed_expected += i % 2 ? "\xC3\xA9" : "\\ufffd";
  }
  Arena arena;
  Value array = arena.NewArray(3);
  // Text does not copy, so elements 0 and 2 both view `mixed`, which has to outlive the array. The
  // number between them checks that writing goes on correctly after a long text and before the
  // next.
  array.items()[0] = Value::Text(mixed);
  array.items()[1] = Value::Integer(-1);
  array.items()[2] = Value::Text(mixed);
  EXPECT_EQ(WriteCompact(array),
            Cat({"[\"", mixed_expected, "\",-1,\"", mixed_expected, "\"]"}));
}

// ---------------------------------------------------------------------------
// Decoding of texts

struct DecodeCase {
  std::string_view name;
  std::string_view input;    // a JSON text holding one string
  std::string_view decoded;  // AsText() of it
  std::string_view compact;  // how it is written
};

constexpr DecodeCase kDecodeCases[] = {
    // Escaped surrogates.
    {"pair", R"("\ud83d\ude00")", "\xF0\x9F\x98\x80",
     "\"\xF0\x9F\x98\x80\""},
    {"pair, upper case", R"("\uD834\uDD1E")", "\xF0\x9D\x84\x9E",
     "\"\xF0\x9D\x84\x9E\""},
    {"last pair", R"("\uDBFF\uDFFF")", "\xF4\x8F\xBF\xBF",
     "\"\xF4\x8F\xBF\xBF\""},
    {"lone high", R"("\ud800")", FFFD, "\"" FFFD "\""},
    {"lone low", R"("\udc00")", FFFD, "\"" FFFD "\""},
    {"high, then non-surrogate escape", R"("\ud800\u0041")", FFFD "A",
     "\"" FFFD "A\""},
    {"high, then short escape", R"("\ud800\n")", FFFD "\n",
     "\"" FFFD "\\n\""},
    {"high, then raw character", R"("\ud800x")", FFFD "x", "\"" FFFD "x\""},
    {"inverted pair", R"("\udc00\ud800")", FFFD FFFD, "\"" FFFD FFFD "\""},
    {"high, high, low", R"("\ud800\ud800\udc00")", FFFD "\xF0\x90\x80\x80",
     "\"" FFFD "\xF0\x90\x80\x80\""},
    {"high at end", R"("ab\ud800")", "ab" FFFD, "\"ab" FFFD "\""},
    // Other escapes.
    {"short escapes", R"("\"\\\/\b\f\n\r\t")", "\"\\/\b\f\n\r\t",
     R"("\"\\/\b\f\n\r\t")"},
    {"escaped NUL", R"("a\u0000b")", "a\0b"sv, R"("a\u0000b")"},
    {"escaped U+00E9", R"("\u00e9")", "\xC3\xA9", "\"\xC3\xA9\""},
    {"escaped U+2028", R"("\u2028")", "\xE2\x80\xA8", R"("\u2028")"},
    {"escaped U+FFFD", R"("\uFFFD")", FFFD, "\"" FFFD "\""},
    {"escaped angle brackets", R"("\u003C\u003e\u0026")", "<>&",
     R"("\u003c\u003e\u0026")"},
    // Raw bytes: well-formed sequences are kept, every byte that begins
    // none becomes U+FFFD.
    {"raw U+D7FF", "\"\xED\x9F\xBF\"", "\xED\x9F\xBF", "\"\xED\x9F\xBF\""},
    {"raw U+10FFFF", "\"\xF4\x8F\xBF\xBF\"", "\xF4\x8F\xBF\xBF",
     "\"\xF4\x8F\xBF\xBF\""},
    {"raw U+2028", "\"\xE2\x80\xA8\"", "\xE2\x80\xA8", R"("\u2028")"},
    {"overlong C0 80", "\"\xC0\x80\"", FFFD FFFD, "\"" FFFD FFFD "\""},
    {"overlong E0 80 80", "\"\xE0\x80\x80\"", FFFD FFFD FFFD,
     "\"" FFFD FFFD FFFD "\""},
    {"overlong F0 80 80 80", "\"\xF0\x80\x80\x80\"", FFFD FFFD FFFD FFFD,
     "\"" FFFD FFFD FFFD FFFD "\""},
    {"surrogate ED A0 80", "\"\xED\xA0\x80\"", FFFD FFFD FFFD,
     "\"" FFFD FFFD FFFD "\""},
    {"above U+10FFFF", "\"\xF4\x90\x80\x80\"", FFFD FFFD FFFD FFFD,
     "\"" FFFD FFFD FFFD FFFD "\""},
    {"F5", "\"\xF5\"", FFFD, "\"" FFFD "\""},
    {"F5 to FF", "\"\xF5\xF8\xFC\xFE\xFF\"", FFFD FFFD FFFD FFFD FFFD,
     "\"" FFFD FFFD FFFD FFFD FFFD "\""},
    {"lone continuation", "\"\x80\"", FFFD, "\"" FFFD "\""},
    {"truncated before the closing quote", "\"a\xE2\x82\"", "a" FFFD FFFD,
     "\"a" FFFD FFFD "\""},
    {"truncated four-byte", "\"\xF0\x9F\x98\"", FFFD FFFD FFFD,
     "\"" FFFD FFFD FFFD "\""},
    {"truncated before ASCII", "\"\xE2\x82"
                               "A\"",
     FFFD FFFD "A", "\"" FFFD FFFD "A\""},
    {"lead before a whole sequence", "\"\xC2\xC2\x80\"", FFFD "\xC2\x80",
     "\"" FFFD "\xC2\x80\""},
    // The decoded text is longer than its source.
    {"bad bytes only", "\"\xFF\xFF\xFF\xFF\"", FFFD FFFD FFFD FFFD,
     "\"" FFFD FFFD FFFD FFFD "\""},
    {"escape and bad byte", "\"\\n\xFF\"", "\n" FFFD, "\"\\n" FFFD "\""},
    {"bad byte and escape", "\"\xFF\\u0041\xFF\"", FFFD "A" FFFD,
     "\"" FFFD "A" FFFD "\""},
};

TEST(JsonRead, DecodesTexts) {
  for (const DecodeCase& c : kDecodeCases) {
    SCOPED_TRACE(c.name);
    ReadResult copied = Parse(c.input);
    ASSERT_TRUE(copied.ok()) << Describe(copied.error());
    std::optional<std::string_view> text = copied.value().root().AsText();
    ASSERT_TRUE(text.has_value());
    // Prints the decoded bytes in hex on failure, since many rows differ only in bytes that a
    // terminal shows alike.
    EXPECT_EQ(*text, c.decoded) << Hex(*text);
    EXPECT_EQ(WriteCompact(copied.value().root()), c.compact);

    // The temporary string selects the overload that takes the text over. It is gone after this
    // statement, so the value read below can only come from memory the document owns.
    ReadResult owned = Parse(std::string(c.input));
    ASSERT_TRUE(owned.ok());
    EXPECT_EQ(owned.value().root().AsText(), c.decoded);

    // The buffer belongs to the test and is decoded in place, so it must stay alive and untouched
    // as long as `in_place` is used. A row such as "bad bytes only" cannot fit where it stood:
    // four source bytes become four U+FFFD, twelve bytes.
    std::string buffer(c.input);
    ReadResult in_place = ParseInPlace(std::span<char>(buffer));
    ASSERT_TRUE(in_place.ok());
    EXPECT_EQ(in_place.value().root().AsText(), c.decoded);

    // The same text as an object key.
    const std::string object = Cat({"{", c.input, ":0}"});
    ReadResult keyed = Parse(object);
    ASSERT_TRUE(keyed.ok());
    // Checked before indexing member 0. Keys have to be decoded just like values, since lookup,
    // sorting and the handling of repeats work on decoded bytes.
    ASSERT_EQ(keyed.value().root().members().size(), 1u);
    EXPECT_EQ(keyed.value().root().members()[0].key, c.decoded);
  }
}

// ---------------------------------------------------------------------------
// Numbers

struct NumberCase {
  // `input` is also the text AsNumberText must return, while `written` is what the writer makes of
  // it.
  std::string_view input;
  std::string_view written;
};

// Each number is read inside an array and written compact. Where the
// shortest double form has another decimal value than the text, the text is
// kept as it stands.
constexpr NumberCase kNumberCases[] = {
    // Shortest double form.
    {"0", "0"},
    {"-0", "-0"},
    {"-0.0", "-0"},
    {"0.000", "0"},
    {"0e10", "0"},
    {"-0e-5", "-0"},
    {"1", "1"},
    {"-1", "-1"},
    {"1.0", "1"},
    {"1E5", "100000"},
    {"1e05", "100000"},
    {"1E+2", "100"},
    {"1e+0", "1"},
    {"20e1", "200"},
    {"100e-2", "1"},
    {"0.1e1", "1"},
    {"-1.25e2", "-125"},
    {"12.50", "12.5"},
    {"2.5", "2.5"},
    {"0.1", "0.1"},
    {"0.30", "0.3"},
    {"5e-1", "0.5"},
    {"1E-2", "0.01"},
    {"123.456", "123.456"},
    {"9007199254740992", "9007199254740992"},
    {"123456789e12", "123456789000000000000"},
    {"100000000000000000000", "100000000000000000000"},
    {"1e20", "100000000000000000000"},
    {"9.999999999999999e20", "999999999999999900000"},
    {"1e21", "1e+21"},
    {"-1e21", "-1e+21"},
    {"1e22", "1e+22"},
    // 1e23 is not a double; "1e23" still reads back to the nearest one.
    {"1e23", "1e+23"},
    {"1e24", "1e+24"},
    {"8.41e21", "8.41e+21"},
    {"1e100", "1e+100"},
    {"1.5e300", "1.5e+300"},
    {"1.7976931348623157e308", "1.7976931348623157e+308"},
    {"0.000001", "0.000001"},
    {"1e-6", "0.000001"},
    {"-0.000001", "-0.000001"},
    {"0.000001234", "0.000001234"},
    {"4.35e-6", "0.00000435"},
    {"9.99e-7", "9.99e-7"},
    {"0.0000001", "1e-7"},
    {"-1e-7", "-1e-7"},
    {"123e-9", "1.23e-7"},
    {"1.5e-10", "1.5e-10"},
    {"5e-324", "5e-324"},
    // As they stand.
    {"12345678901234567890", "12345678901234567890"},
    {"18446744073709551615", "18446744073709551615"},
    {"18446744073709551616", "18446744073709551616"},
    {"9007199254740993", "9007199254740993"},
    {"1152921504606846976", "1152921504606846976"},
    {"-1152921504606846976", "-1152921504606846976"},
    {"999999999999999999999", "999999999999999999999"},
    {"123456789012345678901234567890", "123456789012345678901234567890"},
    {"0.30000000000000001", "0.30000000000000001"},
    {"0.1000000000000000055511151231257827",
     "0.1000000000000000055511151231257827"},
    {"4.9406564584124654e-324", "4.9406564584124654e-324"},
    {"1e400", "1e400"},
    {"1E400", "1E400"},
    {"-1e400", "-1e400"},
    {"1e-400", "1e-400"},
    {"-1e-400", "-1e-400"},
};

TEST(JsonWrite, NumbersReadFromText) {
  for (const NumberCase& c : kNumberCases) {
    SCOPED_TRACE(c.input);
    const std::string text = Cat({"[", c.input, "]"});
    // 0.30000000000000001 reads as the same double as 0.3, but 0.3 is another decimal, so the text
    // is kept. 1152921504606846976 is 2^60 and exactly a double, yet its shortest digits give
    // 1152921504606847000, so it is kept as well. 1.0 and 1 have the same value, so 1 is written.
    EXPECT_EQ(CompactOf(text), Cat({"[", c.written, "]"}));
    // Read a second time because CompactOf keeps its document to itself.
    ReadResult r = Parse(text);
    ASSERT_TRUE(r.ok());
    // The tree holds the text as read: 1.0 is still "1.0" here although it is written as 1. The
    // shortest form is chosen only on writing.
    EXPECT_EQ(r.value().root().items()[0].AsNumberText(), c.input);
  }
}

TEST(JsonWrite, NumbersSetByTheProgram) {
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  // INT64_MIN is here because its magnitude does not fit in int64, so negating it first would
  // overflow. 9007199254740993 is 2^53 + 1, which a double would round to 9007199254740992, so it
  // shows whether integers are written without passing through one.
  const struct {
    std::string_view name;
    Value value;
    std::string_view written;
  } kCases[] = {
      {"INT64_MIN", Value::Integer(kMin), "-9223372036854775808"},
      {"INT64_MAX", Value::Integer(kMax), "9223372036854775807"},
      {"zero", Value::Integer(0), "0"},
      {"minus one", Value::Integer(-1), "-1"},
      {"above 2^53", Value::Integer(9007199254740993), "9007199254740993"},
      {"number text, shortest form", Value::NumberText("100e-2"), "1"},
      {"number text, as it stands", Value::NumberText("12345678901234567890"),
       "12345678901234567890"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(WriteCompact(c.value), c.written);
    // A value that is no container has no layout, so both forms must be the same bytes.
    EXPECT_EQ(WriteIndented(c.value), c.written);
  }
}

// ---------------------------------------------------------------------------
// Repeated keys

constexpr WriteCase kDuplicateCases[] = {
    {"last wins", R"({"a":1,"a":2})", R"({"a":2})"},
    {"three times", R"({"a":1,"a":2,"a":3})", R"({"a":3})"},
    {"among others", R"({"a":1,"b":2,"a":3})", R"({"a":3,"b":2})"},
    {"escaped after plain", R"({"a":1,"\u0061":2})", R"({"a":2})"},
    {"plain after escaped", R"({"\u0061":1,"a":2})", R"({"a":2})"},
    {"two ill-formed bytes", "{\"\xFF\":1,\"\xFE\":2}",
     "{\"" FFFD "\":2}"},
    {"ill-formed byte and \\ufffd", "{\"\xFF\":1,\"\\ufffd\":2}",
     "{\"" FFFD "\":2}"},
    {"two lone surrogates", R"({"\ud800":1,"\udc00":2})",
     "{\"" FFFD "\":2}"},
    {"whole value replaced", R"({"a":{"x":1},"a":{"y":2}})",
     R"({"a":{"y":2}})"},
    {"nested objects", R"({"o":{"x":1,"x":2},"a":[{"k":1,"k":true}]})",
     R"({"a":[{"k":true}],"o":{"x":2}})"},
};

TEST(JsonRead, LastOfRepeatedKeysWins) {
  for (const WriteCase& c : kDuplicateCases) {
    SCOPED_TRACE(c.name);
    // Keys are compared after decoding: the bytes FF and FE each become U+FFFD, so the two members
    // share one key and the later value, 2, stays. The later value replaces the earlier one whole;
    // {"x":1} followed by {"y":2} leaves only y, with no merging of the two objects.
    EXPECT_EQ(CompactOf(c.input), c.compact);
  }
}

// ---------------------------------------------------------------------------
// Layout

struct LayoutCase {
  std::string_view name;
  std::string_view input;
  std::string_view compact;
  std::string_view indented;
};

// The raw literals that run over several lines are compared byte for byte, so their leading spaces
// are part of the expected output. Re-indenting them along with the code around them would make
// the rows fail.
constexpr LayoutCase kLayoutCases[] = {
    {"empty object", "{}", "{}", "{}"},
    {"empty array", "[]", "[]", "[]"},
    {"empty with whitespace inside", "[ \n\t]", "[]", "[]"},
    {"empty object with whitespace inside", "{\r\n }", "{}", "{}"},
    {"scalar", " 1 ", "1", "1"},
    {"text", R"("a\nb")", R"("a\nb")", R"("a\nb")"},
    {"null", "null", "null", "null"},
    {"literals", "[true,false,null]", "[true,false,null]",
     "[\n  true,\n  false,\n  null\n]"},
    {"empty containers inside", R"([[],{},{"a":{},"b":[]}])",
     R"([[],{},{"a":{},"b":[]}])", R"([
  [],
  {},
  {
    "a": {},
    "b": []
  }
])"},
    {"short example", R"({"a":[1,{}],"b":{}})", R"({"a":[1,{}],"b":{}})",
     "{\n  \"a\": [\n    1,\n    {}\n  ],\n  \"b\": {}\n}"},
    {"several levels",
     R"( { "c" : { "d" : "e\n" } , "b" : [ 1 , [ ] , { "y" : null ,
         "x" : [ true , [ 2.50 ] ] } ] , "a" : { } } )",
     R"({"a":{},"b":[1,[],{"x":[true,[2.5]],"y":null}],"c":{"d":"e\n"}})",
     R"({
  "a": {},
  "b": [
    1,
    [],
    {
      "x": [
        true,
        [
          2.5
        ]
      ],
      "y": null
    }
  ],
  "c": {
    "d": "e\n"
  }
})"},
};

TEST(JsonWrite, CompactAndIndentedLayout) {
  for (const LayoutCase& c : kLayoutCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CompactOf(c.input), c.compact);
    const std::string indented = IndentedOf(c.input);
    EXPECT_EQ(indented, c.indented);
    // Line feeds inside texts are written as escapes, so a real line feed in the output comes from
    // the layout, and a space just before one is trailing space.
    EXPECT_EQ(indented.find(" \n"), std::string::npos) << "trailing space";
    // back() on an empty string is undefined, so the checks after this line need a non-empty one.
    ASSERT_FALSE(indented.empty());
    EXPECT_NE(indented.back(), '\n');
    EXPECT_NE(indented.back(), ' ');
  }
}

// ---------------------------------------------------------------------------
// A tree written as a text value

TEST(JsonWrite, CompactTextOfATree) {
  struct Case {
    std::string_view name;
    std::string_view tree;
    std::string_view compact;  // of the tree
    std::string_view as_text;  // the compact form written as a text
  };
  constexpr Case kCases[] = {
      {"quote and angle bracket", R"({"a":"<\"x"})", R"({"a":"\u003c\"x"})",
       R"("{\"a\":\"\\u003c\\\"x\"}")"},
      {"sorted, with escapes",
       "{\"b\":[1,{}],\"a\":\"\\n\xE2\x80\xA8\xC3\xA9&\"}",
       "{\"a\":\"\\n\\u2028\xC3\xA9\\u0026\",\"b\":[1,{}]}",
       "\"{\\\"a\\\":\\\"\\\\n\\\\u2028\xC3\xA9\\\\u0026\\\",\\\"b\\\":[1,{}]}"
       "\""},
      {"numbers", R"([1.0,1e400,-0])", R"([1,1e400,-0])",
       R"("[1,1e400,-0]")"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ReadResult tree = Parse(c.tree);
    ASSERT_TRUE(tree.ok()) << Describe(tree.error());
    const Value& root = tree.value().root();
    const std::string compact = WriteCompact(root);
    EXPECT_EQ(compact, c.compact);

    // Only the pointer to `root` is kept, so `tree` has to live until the last write of this
    // value. There is no finished text behind it, which is why AsText() must give nothing although
    // the kind is Text.
    const Value lazy = Value::CompactTextOf(&root);
    EXPECT_EQ(lazy.kind(), Kind::Text);
    EXPECT_FALSE(lazy.AsText().has_value());
    // The reference for the lazy value: the same compact form, held whole in `compact`. The loop
    // below demands the same bytes from both.
    const Value eager = Value::Text(compact);

    for (const Value& v : {lazy, eager}) {
      Arena arena;
      Value outer = arena.NewObject({{"n", Value::Integer(1)}, {"tree", v}});
      EXPECT_EQ(WriteCompact(v), c.as_text);
      EXPECT_EQ(WriteCompact(outer),
                Cat({R"({"n":1,"tree":)", c.as_text, "}"}));
      // Indentation applies to the outer object only; the tree inside the text must stay compact.
      const std::string indented = WriteIndented(outer);
      EXPECT_EQ(indented,
                Cat({"{\n  \"n\": 1,\n  \"tree\": ", c.as_text, "\n}"}));

      // Reading the text back gives the compact form, which reads back as
      // the tree.
      ReadResult back = Parse(indented);
      ASSERT_TRUE(back.ok()) << Describe(back.error());
      std::optional<std::string_view> text =
          back.value().root().Find("tree")->AsText();
      ASSERT_TRUE(text.has_value());
      // Reading removes one layer of escapes and must give exactly the compact form; reading that
      // again removes the second layer and gives the tree.
      EXPECT_EQ(*text, compact);
      ReadResult inner = Parse(*text);
      ASSERT_TRUE(inner.ok());
      EXPECT_TRUE(Equal(inner.value().root(), root));
    }
  }
}

TEST(JsonWrite, CompactTextOfBuiltTree) {
  // A text set with a bad byte gives \ufffd in the tree's compact form.
  Arena arena;
  const Value tree = arena.NewObject({{"k", Value::Text("\xFF")}});
  EXPECT_EQ(WriteCompact(Value::CompactTextOf(&tree)),
            R"("{\"k\":\"\\ufffd\"}")");

  // A tree larger than any output buffer.
  Value big = arena.NewArray(30000);
  // Iterates by reference, so the elements in the arena are replaced; a copy would change only a
  // handle and leave them null.
  for (Value& item : big.items()) item = Value::Text("<\"");
  std::string expected = "\"[";
  for (std::size_t i = 0; i < big.items().size(); ++i) {
    if (i) expected += ",";
    // One element takes 15 bytes: 2 for each outer quote, 7 for the escaped < and 4 for the
    // escaped quote. With 29999 commas and the four bytes at the ends, the output is 480003 bytes
    // long.
    expected += R"(\"\\u003c\\\"\")";
  }
  expected += "]\"";
  EXPECT_EQ(WriteCompact(Value::CompactTextOf(&big)), expected);
  const std::string compact = WriteCompact(big);
  EXPECT_EQ(WriteCompact(Value::Text(compact)), expected);
}

// ---------------------------------------------------------------------------
// Errors

struct ErrorCase {
  std::string_view name;
  std::string_view text;
  std::uint64_t offset;
  std::uint64_t line;
  std::uint64_t column;
};

// The position is that of the first byte that cannot continue a JSON text,
// or the end of the text when it stops too early; a misspelt literal is
// placed at its first letter and an unknown escape at its backslash.
constexpr ErrorCase kErrorCases[] = {
    {"value where ':' belongs", "{\n  \"a\": 1,\n  \"b\" 2\n}", 18, 3, 7},
    {"missing ':'", R"({"a" 1})", 5, 1, 6},
    {"missing value", R"({"a":})", 5, 1, 6},
    {"key without value", R"({"a":1,"a"})", 10, 1, 11},
    {"number as key", R"({1:2})", 1, 1, 2},
    {"single quotes", R"(['a'])", 1, 1, 2},
    {"missing comma", "[1 2]", 3, 1, 4},
    {"double comma", "[1,,2]", 3, 1, 4},
    {"trailing comma in array", "[1,]", 3, 1, 4},
    {"trailing comma in object", R"({"a":1,})", 7, 1, 8},
    {"unterminated object", R"({"a":1)", 6, 1, 7},
    {"unterminated object over lines", "{\n\"a\":1\n\n", 9, 4, 1},
    {"unterminated array", "[1,2", 4, 1, 5},
    {"unterminated string", R"("abc)", 4, 1, 5},
    {"unterminated string in array", R"(["abc)", 5, 1, 6},
    {"backslash at end", "\"\\", 2, 1, 3},
    {"extra closing bracket", "[]]", 2, 1, 3},
    {"closing bracket alone", "]", 0, 1, 1},
    {"mismatched close", "[}", 1, 1, 2},
    {"leading zero", "01", 1, 1, 2},
    {"leading zero in array", "[01]", 2, 1, 3},
    {"negative leading zero", "-01", 2, 1, 3},
    {"point without digits", "1.", 2, 1, 3},
    {"point before exponent", "[1.e5]", 3, 1, 4},
    {"minus alone", "-", 1, 1, 2},
    {"minus in array", "[-]", 2, 1, 3},
    {"minus before letter", "-a", 1, 1, 2},
    {"exponent without digits", "[1e]", 3, 1, 4},
    {"exponent sign without digits", "[1e+]", 4, 1, 5},
    {"point first", "[.5]", 1, 1, 2},
    {"plus sign", "[+1]", 1, 1, 2},
    {"hex number", "0x10", 1, 1, 2},
    {"NaN", "[NaN]", 1, 1, 2},
    {"truncated literal", "tru", 0, 1, 1},
    {"misspelt literal", "[nul]", 1, 1, 2},
    {"capitalised literal", "True", 0, 1, 1},
    {"byte order mark", "\xEF\xBB\xBF{}", 0, 1, 1},
    {"line comment", "{} // c", 3, 1, 4},
    {"block comment", "[1,/*x*/2]", 3, 1, 4},
    {"form feed between tokens", "[\f1]", 1, 1, 2},
    {"no-break space between tokens", "\xC2\xA0[]", 0, 1, 1},
    {"byte above 0x7F between tokens", "[1,\xFF]", 3, 1, 4},
    {"raw tab in text", "[\"a\tb\"]", 3, 1, 4},
    {"raw line feed in text", "[\"a\nb\"]", 3, 1, 4},
    {"raw NUL in text", "[\"\0\"]"sv, 2, 1, 3},
    {"raw U+001F in text", "[\"\x1F\"]", 2, 1, 3},
    {"invalid escape", R"(["\x"])", 2, 1, 3},
    {"truncated \\u escape", R"(["\u12"])", 6, 1, 7},
    {"truncated \\u escape near the end", R"("\u12")", 5, 1, 6},
    {"non-hex digit in \\u escape", R"(["\u12G4"])", 6, 1, 7},
    {"truncated escape after high surrogate", R"(["\uD800\u"])", 10, 1, 11},
    {"text after value", "{} x", 3, 1, 4},
    {"second value", "[] []", 3, 1, 4},
    {"number continued", "1e5.0", 3, 1, 4},
    {"NUL after value", "{}\0"sv, 2, 1, 3},
    {"empty text", "", 0, 1, 1},
    {"only whitespace", "  \n ", 4, 2, 2},
    {"tab is one column", "[\t1 2]", 4, 1, 5},
    {"columns count bytes", "[\"\xC3\xA9\" x]", 6, 1, 7},
    {"error on a later line", "[\n1,\n2,\n]", 8, 4, 1},
};

TEST(JsonRead, RefusesInvalidTextsWithPosition) {
  for (const ErrorCase& c : kErrorCases) {
    SCOPED_TRACE(c.name);
    ReadResult r = Parse(c.text);
    // The streamed expression is evaluated only when the assertion fails, which is when `r` holds
    // a document, so value() is not called on an error.
    ASSERT_FALSE(r.ok()) << WriteCompact(r.value().root());
    const ReadError& e = r.error();
    EXPECT_EQ(e.code, ReadError::Code::Invalid);
    EXPECT_EQ(e.offset, c.offset);
    EXPECT_EQ(e.line, c.line);
    EXPECT_EQ(e.column, c.column);
    // The wording of the reason is left open here; only its presence and its place in Message()
    // are checked. The exact wording of several reasons is pinned in the test of RefutePrefix.
    EXPECT_FALSE(e.reason.empty());
    EXPECT_EQ(e.Message(), "line " + std::to_string(c.line) + ", column " +
                               std::to_string(c.column) + ": " + e.reason);

    // ReadObject validates the same way before looking at the top level.
    ReadResult as_object = ReadObject(c.text);
    ASSERT_FALSE(as_object.ok());
    // Broken texts such as "[1,]" are no object either, but the syntax error must be reported, not
    // NotObject.
    EXPECT_EQ(as_object.error().code, ReadError::Code::Invalid);
    EXPECT_EQ(as_object.error().offset, c.offset);
  }
}

// ---------------------------------------------------------------------------
// Depth

std::string NestedArrays(std::size_t levels) {
  return std::string(levels, '[') + std::string(levels, ']');
}

// For 3 levels gives {"a":{"a":{}}}. `levels` must be at least 1, since levels - 1 would wrap
// round at 0. The text has no whitespace, so it is already in compact form and can be compared
// with the writer's output directly.
std::string NestedObjects(std::size_t levels) {
  std::string out;
  for (std::size_t i = 1; i < levels; ++i) out += R"({"a":)";
  out += "{}";
  out += std::string(levels - 1, '}');
  return out;
}

TEST(JsonRead, NestingDepth) {
  struct Case {
    std::string_view name;
    std::string (*make)(std::size_t);
    // 1 for "[" and 5 for {"a": which makes the offset of the opening that goes too deep a plain
    // product.
    std::size_t bytes_per_level;  // before the innermost opening
  };
  const Case kCases[] = {
      {"arrays", NestedArrays, 1},
      {"objects", NestedObjects, 5},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string deepest = c.make(MaxDepth);
    ReadResult r = Parse(deepest);
    ASSERT_TRUE(r.ok()) << Describe(r.error());
    std::size_t levels = 0;
    const Value* v = &r.value().root();
    // Walks down in a loop, not by recursion, so the test itself needs no deep stack. An empty
    // array ends the walk explicitly, and the innermost {} ends it because Find("a") gives nullptr
    // there.
    while (v != nullptr && (v->is_array() || v->is_object())) {
      ++levels;
      v = v->is_array() ? (v->items().empty() ? nullptr : &v->items()[0])
                        : v->Find("a");
    }
    EXPECT_EQ(levels, MaxDepth);

    // Written both ways without trouble, and read back the same.
    const Value& tree = r.value().root();
    const std::string compact = WriteCompact(tree);
    EXPECT_EQ(compact, deepest);
    {
      // The inner block frees this document before the next readings. At 10000 levels the
      // indentation alone comes to about 200 million spaces, so keeping it longer would cost a lot
      // of memory. The written string is a temporary and is taken over, not copied.
      ReadResult from_indented = Parse(WriteIndented(tree));
      ASSERT_TRUE(from_indented.ok()) << Describe(from_indented.error());
      EXPECT_TRUE(Equal(tree, from_indented.value().root()));
      EXPECT_EQ(WriteCompact(from_indented.value().root()), compact);
    }

    // One level more is refused at its opening bracket, for a reason of its
    // own.
    ReadResult too_deep = Parse(c.make(MaxDepth + 1));
    ASSERT_FALSE(too_deep.ok());
    EXPECT_EQ(too_deep.error().code, ReadError::Code::Invalid);
    // Offsets start at 0, so the product is the position of opening number MaxDepth + 1: 10000 for
    // arrays and 50000 for objects. The column is one more.
    EXPECT_EQ(too_deep.error().offset, c.bytes_per_level * MaxDepth);
    EXPECT_EQ(too_deep.error().line, 1u);
    EXPECT_EQ(too_deep.error().column, c.bytes_per_level * MaxDepth + 1);

    // Drops only the last closing bracket, which leaves a text within the depth limit that ends
    // too early. Its reason must differ from that of the text nested too deep.
    ReadResult unterminated =
        Parse(std::string_view(deepest).substr(0, deepest.size() - 1));
    ASSERT_FALSE(unterminated.ok());
    EXPECT_NE(too_deep.error().reason, unterminated.error().reason);
  }
}

// ---------------------------------------------------------------------------
// Top level

TEST(JsonRead, RefutePrefixOnlyWhatNoContinuationCouldMend) {
  struct Case {
    const char* name;
    std::string prefix;
    const char* message;  // nullptr: not refuted
  };
  // Put after a fault so that it does not lie at the end of the prefix. "[tru" alone may still go
  // on to "[true" and is not refuted, whereas "[tru " followed by more bytes can no longer become
  // a literal. The row of NUL bytes needs no filler, being 64 bytes long.
  const std::string spaces(16, ' ');
  const Case cases[] = {
      {"empty", "", nullptr},
      {"NUL bytes", std::string(64, '\0'), "line 1, column 1: expected a value"},
      {"open array", R"({"a": [1, 2)", nullptr},
      {"open text", "[\"abc" + spaces, nullptr},
      {"text after the value", "{} x" + spaces, "line 1, column 4: unexpected text after the JSON value"},
      {"misspelt literal", "[tru " + spaces, "line 1, column 2: invalid literal: expected true, false or null"},
      {"literal cut by the end", "[tru", nullptr},
      {"literal near the end", "   [tru", nullptr},
      {"trailing comma", "[1,]" + spaces, "line 1, column 4: expected a value"},
      {"fault on a later line", "{\n  \"a\": 1,\n  \"b\" 2" + spaces, "line 3, column 7: expected ':' after object key"},
      {"too deep", std::string(10001, '[') + spaces,
       "line 1, column 10001: arrays and objects nested deeper than 10000 levels"},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    const std::optional<ReadError> e = RefutePrefix(tc.prefix);
    if (tc.message == nullptr) {
      // The message is built only if the check fails, that is, when `e` holds an error.
      EXPECT_FALSE(e.has_value()) << e->Message();
    } else {
      ASSERT_TRUE(e.has_value());
      EXPECT_EQ(e->Message(), tc.message);
    }
  }
}

TEST(JsonRead, ReadObjectRefusesOtherTopLevels) {
  const struct {
    std::string_view text;
    Kind found;
    std::string_view message;
  } kCases[] = {
      {"null", Kind::Null, "the top level is null, not an object"},
      {"[]", Kind::Array, "the top level is an array, not an object"},
      {"[{}]", Kind::Array, "the top level is an array, not an object"},
      {R"("x")", Kind::Text, "the top level is a text, not an object"},
      {"1", Kind::Number, "the top level is a number, not an object"},
      {"true", Kind::Boolean, "the top level is a boolean, not an object"},
      {"false", Kind::Boolean, "the top level is a boolean, not an object"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    ReadResult r = ReadObject(c.text);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().code, ReadError::Code::NotObject);
    EXPECT_EQ(r.error().found, c.found);
    EXPECT_EQ(r.error().Message(), c.message);

    // The three entry points have to agree on the refusal: the copying one above, the one that
    // takes the string over, and the one that reads in a buffer of the caller.
    ReadResult owned = ReadObject(std::string(c.text));
    ASSERT_FALSE(owned.ok());
    EXPECT_EQ(owned.error().found, c.found);
    std::string buffer(c.text);
    ReadResult in_place = ReadObjectInPlace(std::span<char>(buffer));
    ASSERT_FALSE(in_place.ok());
    EXPECT_EQ(in_place.error().found, c.found);

    // The same text is valid JSON for Parse, so the refusals above are due to the kind of the top
    // level alone.
    EXPECT_TRUE(Parse(c.text).ok());
  }

  // Whitespace before and after the object must not count as another top level.
  ReadResult object = ReadObject(" {\"a\":[]}\n"sv);
  ASSERT_TRUE(object.ok());
  EXPECT_TRUE(object.value().root().Find("a")->is_array());
}

TEST(JsonRead, KindNames) {
  const std::pair<Kind, std::string_view> kNames[] = {
      {Kind::Null, "null"},     {Kind::Boolean, "a boolean"},
      {Kind::Number, "a number"}, {Kind::Text, "a text"},
      {Kind::Array, "an array"},  {Kind::Object, "an object"},
  };
  for (const auto& [kind, name] : kNames) EXPECT_EQ(KindName(kind), name);
}

TEST(JsonRead, DocumentOutlivesItsSourceAndMoves) {
  // Short texts fit in a std::string's own storage; views into them must
  // survive moving the document.
  ReadResult r = Parse(std::string(R"({"a":"b","c":1.5})"));
  ASSERT_TRUE(r.ok());
  Document doc = std::move(r).value();
  // A second move, so the views in the tree have now outlived two earlier homes of the document.
  // They stay valid because the text and the arena are held through pointers, and a move passes
  // the pointers on without moving the bytes.
  Document moved = std::move(doc);
  EXPECT_EQ(moved.root().Find("a")->AsText(), "b");
  EXPECT_EQ(moved.root().Find("c")->AsNumberText(), "1.5");

  std::string source = R"({"k":"v\n"})";
  ReadResult copied = Parse(std::string_view(source));
  // Overwrites the source with the same length, so its storage is normally reused. A tree that
  // still looked into the source would then show x's in the comparison below.
  source.assign(source.size(), 'x');
  ASSERT_TRUE(copied.ok());
  EXPECT_EQ(WriteCompact(copied.value().root()), R"({"k":"v\n"})");
}

// ---------------------------------------------------------------------------
// Building trees

TEST(JsonArena, NewObjectSortsAndKeepsLastOfRepeatedKeys) {
  Arena arena;
  // The two "b" members are not next to each other, so the last one has to be found by position in
  // the list after sorting. "ab" between "a" and "b" checks that a shorter key sorts before its
  // extension.
  Value object = arena.NewObject({{"b", Value::Integer(1)},
                                  {"a", Value::Integer(2)},
                                  {"b", Value::Integer(3)},
                                  {"ab", Value::Null()}});
  EXPECT_EQ(WriteCompact(object), R"({"a":2,"ab":null,"b":3})");
  ASSERT_EQ(object.members().size(), 3u);
  EXPECT_EQ(object.Find("b")->AsInteger(), 3);

  const std::vector<Member> from_span = {{"z", Value::Boolean(true)},
                                         {"y", Value::Boolean(false)}};
  EXPECT_EQ(WriteCompact(arena.NewObject(std::span<const Member>(from_span))),
            R"({"y":false,"z":true})");
  EXPECT_EQ(WriteCompact(arena.NewObject({})), "{}");
}

TEST(JsonArena, SetAndRemove) {
  Arena arena;
  Value object = arena.NewObject({});
  // The rows build on one another: each `after` is the object left by all the rows so far, so they
  // cannot be reordered or run singly. The second "m" and the second "c" replace a value in place,
  // "ca" goes between "c" and "m", and the empty key goes first.
  const struct {
    std::string_view key;
    int value;
    std::string_view after;
  } kSets[] = {
      {"m", 1, R"({"m":1})"},
      {"c", 2, R"({"c":2,"m":1})"},
      {"z", 3, R"({"c":2,"m":1,"z":3})"},
      {"m", 4, R"({"c":2,"m":4,"z":3})"},
      {"ca", 5, R"({"c":2,"ca":5,"m":4,"z":3})"},
      {"", 6, R"({"":6,"c":2,"ca":5,"m":4,"z":3})"},
      {"c", 7, R"({"":6,"c":7,"ca":5,"m":4,"z":3})"},
  };
  for (const auto& s : kSets) {
    SCOPED_TRACE(s.key);
    // `object` is passed by reference because adding a member updates the handle. A copy of the
    // handle made earlier need not show the change. The keys are literals, which suits Set, as it
    // does not copy them.
    arena.Set(object, s.key, Value::Integer(s.value));
    EXPECT_EQ(WriteCompact(object), s.after);
    EXPECT_EQ(object.Find(s.key)->AsInteger(), s.value);
  }

  // Goes on from the object the last row of kSets left behind. Removing "ca" a second time must
  // return false and change nothing, and removing the last member must leave an empty object, not
  // null.
  const struct {
    std::string_view key;
    bool present;
    std::string_view after;
  } kRemoves[] = {
      {"q", false, R"({"":6,"c":7,"ca":5,"m":4,"z":3})"},
      {"ca", true, R"({"":6,"c":7,"m":4,"z":3})"},
      {"ca", false, R"({"":6,"c":7,"m":4,"z":3})"},
      {"", true, R"({"c":7,"m":4,"z":3})"},
      {"z", true, R"({"c":7,"m":4})"},
      {"c", true, R"({"m":4})"},
      {"m", true, R"({})"},
      {"m", false, R"({})"},
  };
  for (const auto& r : kRemoves) {
    SCOPED_TRACE(r.key);
    EXPECT_EQ(Arena::Remove(object, r.key), r.present);
    EXPECT_EQ(WriteCompact(object), r.after);
    EXPECT_EQ(object.Find(r.key), nullptr);
  }

  // Set on a tree that was read.
  ReadResult doc = Parse(R"({"b":{"y":1},"d":2})"sv);
  ASSERT_TRUE(doc.ok());
  // Points at a value held among the root's members. It is used before the root itself is changed,
  // since adding "c" updates the root's handle and nothing in the interface promises that pointers
  // to its members stay good.
  Value* inner = doc.value().root().Find("b");
  ASSERT_NE(inner, nullptr);
  // Uses the document's own arena, so that what Set allocates lives as long as the tree it joins.
  doc.value().arena().Set(*inner, "x", Value::Text("<"));
  doc.value().arena().Set(doc.value().root(), "c", Value::Boolean(true));
  EXPECT_EQ(WriteCompact(doc.value().root()),
            R"({"b":{"x":"\u003c","y":1},"c":true,"d":2})");
}

TEST(JsonArena, FindAmongManyKeys) {
  Arena arena;
  std::vector<std::string> keys;
  // The keys run from k99 down to k0, so they reach NewObject out of byte order and have to be
  // sorted.
  for (int i = 99; i >= 0; --i) keys.push_back(Cat({"k", std::to_string(i)}));
  std::vector<Member> members;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    // The member keys are views into the strings in `keys`. That vector is filled before this loop
    // and must not grow afterwards, because moving short strings would leave the views dangling.
    // The value is the index: k99 has 0 and k0 has 99.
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
  // The absent keys end the search in different places: "", "j" and "k" before the first key, "l"
  // after the last, "k010" between k0 and k1, and "k100" between k10 and k11.
  for (std::string_view absent : {"", "k", "k100", "k010", "j", "l"}) {
    SCOPED_TRACE(absent);
    EXPECT_EQ(object.Find(absent), nullptr);
  }
  for (std::size_t i = 1; i < object.members().size(); ++i) {
    // Strictly less, so this also shows that no key occurs twice.
    EXPECT_LT(object.members()[i - 1].key, object.members()[i].key);
  }
}

TEST(JsonArena, FindOnOtherKinds) {
  Arena arena;
  // Find and members() may be called on a value without checking its kind first; these rows must
  // give nullptr and an empty span. The object without the key is checked after the loop.
  const Value others[] = {Value::Null(),         Value::Boolean(true),
                          Value::Integer(1),     Value::NumberText("1"),
                          Value::Text("a"),      arena.NewArray(2)};
  for (const Value& v : others) {
    EXPECT_EQ(v.Find("a"), nullptr);
    EXPECT_TRUE(v.members().empty());
  }
  EXPECT_EQ(arena.NewObject({{"b", Value::Null()}}).Find("a"), nullptr);
}

TEST(JsonArena, ArraysAndMembersReplacedInPlace) {
  Arena arena;
  Value array = arena.NewArray(3);
  EXPECT_EQ(WriteCompact(array), "[null,null,null]");
  array.items()[1] = Value::Boolean(true);
  array.items()[2] = arena.NewArray(0);
  EXPECT_EQ(WriteCompact(array), "[null,true,[]]");
  EXPECT_EQ(WriteIndented(array), "[\n  null,\n  true,\n  []\n]");

  // Copies the handle of `array`, not its elements, so both handles refer to the same memory in
  // the arena.
  Value object = arena.NewObject({{"a", Value::Null()}, {"b", array}});
  // Index 0 is "a" because members are kept in key order. Replacing a value leaves the order as it
  // is; replacing a key this way could break the binary search.
  object.members()[0].value = Value::Text("x");
  EXPECT_EQ(WriteCompact(object), R"({"a":"x","b":[null,true,[]]})");

  const std::string_view copy = arena.Copy("bytes\0more"sv);
  // Both literals carry their length, so the comparison includes the NUL and the bytes after it.
  EXPECT_EQ(copy, "bytes\0more"sv);
}

TEST(JsonValue, TypedAccessors) {
  ReadResult r = Parse(R"([true,false,null,"t",1.50,[],{}])"sv);
  ASSERT_TRUE(r.ok());
  std::span<Value> items = r.value().root().items();
  ASSERT_EQ(items.size(), 7u);
  EXPECT_EQ(items[0].AsBoolean(), true);
  EXPECT_EQ(items[1].AsBoolean(), false);
  EXPECT_TRUE(items[2].is_null());
  EXPECT_EQ(items[3].AsText(), "t");
  // The trailing zero is kept, as this is the text that was read; the written form would be 1.5.
  EXPECT_EQ(items[4].AsNumberText(), "1.50");
  EXPECT_TRUE(items[5].is_array());
  EXPECT_TRUE(items[6].is_object());

  const Kind kinds[] = {Kind::Boolean, Kind::Boolean, Kind::Null,
                        Kind::Text,    Kind::Number,  Kind::Array,
                        Kind::Object};
  for (std::size_t i = 0; i < items.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(items[i].kind(), kinds[i]);
    // Elements 0 and 1 are both booleans, hence the range here where the other accessors leave out
    // a single index. On the other kinds each accessor must give nothing and must not convert.
    if (i > 1) {
      EXPECT_FALSE(items[i].AsBoolean().has_value());
    }
    if (i != 3) {
      EXPECT_FALSE(items[i].AsText().has_value());
    }
    if (i != 4) {
      EXPECT_FALSE(items[i].AsNumberText().has_value());
    }
    if (i != 5) {
      EXPECT_TRUE(items[i].items().empty());
    }
  }
  // An integer set by the program has no source text to return. The text "12" on the next line is
  // not a number either, even though its content looks like one.
  EXPECT_FALSE(Value::Integer(5).AsNumberText().has_value());
  EXPECT_FALSE(Value::Text("12").AsInteger().has_value());
}

TEST(JsonValue, AsInteger) {
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  // Covers both ends of int64 and the first value beyond each. The negative limit is one larger in
  // magnitude than the positive one, so 9223372036854775808 must be refused while the same digits
  // with a minus sign are accepted.
  const struct {
    std::string_view text;
    std::optional<std::int64_t> integer;
  } kCases[] = {
      {"12", 12},
      {"-12", -12},
      {"0", 0},
      {"9223372036854775807", kMax},
      {"-9223372036854775808", kMin},
      {"9223372036854775808", std::nullopt},
      {"-9223372036854775809", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"12.5", std::nullopt},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    ReadResult r = Parse(c.text);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.value().root().AsInteger(), c.integer);
  }
  EXPECT_EQ(Value::Integer(kMin).AsInteger(), kMin);
  EXPECT_EQ(Value::Integer(kMax).AsInteger(), kMax);
}

TEST(JsonValue, Equal) {
  // 1e400 and 10e399 are both too large for a double, and 12345678901234567890 and ...891 round to
  // the same one. The comparison therefore has to work on the decimal digits and exponents, not on
  // converted values. -0 equals 0 here even though the two are written differently.
  const struct {
    std::string_view a;
    std::string_view b;
    bool equal;
  } kCases[] = {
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
  for (const auto& c : kCases) {
    SCOPED_TRACE(Cat({c.a, " vs ", c.b}));
    ReadResult a = Parse(c.a);
    ReadResult b = Parse(c.b);
    ASSERT_TRUE(a.ok() && b.ok());
    EXPECT_EQ(Equal(a.value().root(), b.value().root()), c.equal);
    // Repeats the comparison with the sides swapped, which matters for {"a":1} against the object
    // with one more member: it must fail whichever side is the shorter.
    EXPECT_EQ(Equal(b.value().root(), a.value().root()), c.equal);
  }

  ReadResult hundred = Parse("1e2"sv);
  ASSERT_TRUE(hundred.ok());
  // Compares an integer stored in binary with a number stored as text, two representations of the
  // same kind that have to be brought to one decimal value.
  EXPECT_TRUE(Equal(Value::Integer(100), hundred.value().root()));
  EXPECT_FALSE(Equal(Value::Integer(101), hundred.value().root()));
  EXPECT_TRUE(Equal(Value::Integer(std::numeric_limits<std::int64_t>::min()),
                    Value::NumberText("-9223372036854775808")));
  EXPECT_TRUE(Equal(Value::Text("a"), Value::Text("a")));
}

// ---------------------------------------------------------------------------
// JSONTestSuite (test_parsing): y_ files must be read, n_ files refused;
// each i_ file is pinned below, as are the compact forms of some y_ files.

enum class Outcome { Accepted, Invalid };

// For a compact form identical to the file, which has no whitespace.
constexpr std::string_view kAsInFile = "<as in the file>";

struct SuiteCase {
  std::string_view file;
  Outcome outcome;
  std::string_view compact;  // empty when not pinned
};

// Rows are found by file name through PinnedCase. An i_ file without a row fails the Parsing test,
// an n_ file must not have one, and a row whose file is not in the folder fails too, so files and
// rows have to be added or removed together.
constexpr SuiteCase kSuiteCases[] = {
    // Numbers a double cannot hold are written as they stand.
    {"i_number_double_huge_neg_exp.json", Outcome::Accepted,
     "[123.456e-789]"},
    {"i_number_huge_exp.json", Outcome::Accepted, kAsInFile},
    {"i_number_neg_int_huge_exp.json", Outcome::Accepted, "[-1e+9999]"},
    {"i_number_pos_double_huge_exp.json", Outcome::Accepted, "[1.5e+9999]"},
    {"i_number_real_neg_overflow.json", Outcome::Accepted,
     "[-123123e100000]"},
    {"i_number_real_pos_overflow.json", Outcome::Accepted, "[123123e100000]"},
    {"i_number_real_underflow.json", Outcome::Accepted, "[123e-10000000]"},
    {"i_number_too_big_neg_int.json", Outcome::Accepted,
     "[-123123123123123123123123123123]"},
    // 1e20 is a double, and its own shortest form.
    {"i_number_too_big_pos_int.json", Outcome::Accepted,
     "[100000000000000000000]"},
    {"i_number_very_big_negative_int.json", Outcome::Accepted,
     "[-237462374673276894279832749832423479823246327846]"},
    // Escaped surrogates that are not a pair.
    {"i_object_key_lone_2nd_surrogate.json", Outcome::Accepted,
     "{\"" FFFD "\":0}"},
    {"i_string_1st_surrogate_but_2nd_missing.json", Outcome::Accepted,
     "[\"" FFFD "\"]"},
    {"i_string_1st_valid_surrogate_2nd_invalid.json", Outcome::Accepted,
     "[\"" FFFD "\xE1\x88\xB4\"]"},
    {"i_string_incomplete_surrogate_and_escape_valid.json", Outcome::Accepted,
     "[\"" FFFD "\\n\"]"},
    {"i_string_incomplete_surrogate_pair.json", Outcome::Accepted,
     "[\"" FFFD "a\"]"},
    {"i_string_incomplete_surrogates_escape_valid.json", Outcome::Accepted,
     "[\"" FFFD FFFD "\\n\"]"},
    {"i_string_invalid_lonely_surrogate.json", Outcome::Accepted,
     "[\"" FFFD "\"]"},
    {"i_string_invalid_surrogate.json", Outcome::Accepted,
     "[\"" FFFD "abc\"]"},
    {"i_string_inverted_surrogates_U+1D11E.json", Outcome::Accepted,
     "[\"" FFFD FFFD "\"]"},
    {"i_string_lone_second_surrogate.json", Outcome::Accepted,
     "[\"" FFFD "\"]"},
    // Ill-formed UTF-8 inside texts: one U+FFFD per byte that begins no
    // well-formed sequence.
    {"i_string_UTF-8_invalid_sequence.json", Outcome::Accepted,
     "[\"\xE6\x97\xA5\xD1\x88" FFFD "\"]"},
    {"i_string_UTF8_surrogate_U+D800.json", Outcome::Accepted,
     "[\"" FFFD FFFD FFFD "\"]"},
    {"i_string_invalid_utf-8.json", Outcome::Accepted, "[\"" FFFD "\"]"},
    {"i_string_iso_latin_1.json", Outcome::Accepted, "[\"" FFFD "\"]"},
    {"i_string_lone_utf8_continuation_byte.json", Outcome::Accepted,
     "[\"" FFFD "\"]"},
    {"i_string_not_in_unicode_range.json", Outcome::Accepted,
     "[\"" FFFD FFFD FFFD FFFD "\"]"},
    {"i_string_overlong_sequence_2_bytes.json", Outcome::Accepted,
     "[\"" FFFD FFFD "\"]"},
    {"i_string_overlong_sequence_6_bytes.json", Outcome::Accepted,
     "[\"" FFFD FFFD FFFD FFFD FFFD FFFD "\"]"},
    {"i_string_overlong_sequence_6_bytes_null.json", Outcome::Accepted,
     "[\"" FFFD FFFD FFFD FFFD FFFD FFFD "\"]"},
    {"i_string_truncated-utf-8.json", Outcome::Accepted,
     "[\"" FFFD FFFD "\"]"},
    // Not UTF-8 JSON at all, or with a byte-order mark.
    {"i_string_UTF-16LE_with_BOM.json", Outcome::Invalid, ""},
    {"i_string_utf16BE_no_BOM.json", Outcome::Invalid, ""},
    {"i_string_utf16LE_no_BOM.json", Outcome::Invalid, ""},
    {"i_structure_UTF-8_BOM_empty_object.json", Outcome::Invalid, ""},
    {"i_structure_500_nested_arrays.json", Outcome::Accepted, kAsInFile},
    // Some y_ files whose compact form shows the writer's rules.
    {"y_number.json", Outcome::Accepted, "[1.23e+67]"},
    {"y_number_0e+1.json", Outcome::Accepted, "[0]"},
    {"y_number_double_close_to_zero.json", Outcome::Accepted, "[-1e-78]"},
    {"y_number_int_with_exp.json", Outcome::Accepted, "[200]"},
    {"y_number_minus_zero.json", Outcome::Accepted, "[-0]"},
    {"y_number_real_capital_e.json", Outcome::Accepted, "[1e+22]"},
    {"y_number_real_capital_e_neg_exp.json", Outcome::Accepted, "[0.01]"},
    {"y_number_real_capital_e_pos_exp.json", Outcome::Accepted, "[100]"},
    {"y_number_real_fraction_exponent.json", Outcome::Accepted,
     "[1.23456e+80]"},
    {"y_object_duplicated_key.json", Outcome::Accepted, R"({"a":"c"})"},
    {"y_object_escaped_null_in_key.json", Outcome::Accepted,
     R"({"foo\u0000bar":42})"},
    {"y_object_extreme_numbers.json", Outcome::Accepted,
     R"({"max":1e+28,"min":-1e+28})"},
    {"y_string_allowed_escapes.json", Outcome::Accepted,
     R"(["\"\\/\b\f\n\r\t"])"},
    {"y_string_u+2028_line_sep.json", Outcome::Accepted, R"(["\u2028"])"},
    {"y_string_u+2029_par_sep.json", Outcome::Accepted, R"(["\u2029"])"},
    {"y_string_unescaped_char_delete.json", Outcome::Accepted, "[\"\x7F\"]"},
    {"y_structure_lonely_negative_real.json", Outcome::Accepted, "-0.1"},
};

struct SuiteFile {
  std::string name;
  std::string bytes;
};

// The suite's own files are named y_, n_ or i_ and end in .json; a folder
// copied on a Mac may also hold .DS_Store and AppleDouble "._" files.
bool IsSuiteFileName(std::string_view name) {
  // The length must exceed the two bytes of the prefix and the five of ".json", so "y_.json" is
  // refused and "y_a.json" accepted. Testing the length first also keeps name[0] and name[1] in
  // range.
  return name.size() > 2 + 5 && (name[0] == 'y' || name[0] == 'n' || name[0] == 'i') &&
         name[1] == '_' && name.ends_with(".json");
}

std::vector<SuiteFile> SuiteFiles(const std::filesystem::path& dir = JSON_TEST_SUITE_DIR) {
  std::vector<SuiteFile> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    // The file type is checked as well as the name, since a folder may carry a matching name and
    // cannot be read as a file.
    if (!entry.is_regular_file() || !IsSuiteFileName(name)) continue;
    files.push_back({name, ReadFile(entry.path())});
  }
  // A directory iterator gives entries in no fixed order; sorting makes the order of failures the
  // same on each run and lets the loader test compare whole lists.
  std::sort(files.begin(), files.end(),
            [](const SuiteFile& a, const SuiteFile& b) {
              return a.name < b.name;
            });
  return files;
}

// Returns a pointer into the constant table, valid for the whole run, or nullptr when the file has
// no row, which callers have to check.
const SuiteCase* PinnedCase(std::string_view file) {
  for (const SuiteCase& c : kSuiteCases) {
    if (c.file == file) return &c;
  }
  return nullptr;
}

// Whether the suite says the file must be read: y_ yes, n_ no, i_ as
// pinned. Fails the test for a file it has no answer for.
std::optional<Outcome> ExpectedOutcome(const SuiteFile& f) {
  const SuiteCase* pinned = PinnedCase(f.name);
  if (f.name.starts_with("y_")) {
    if (pinned) {
      // A row for a y_ file may pin its compact form but cannot change the verdict, which its name
      // already gives.
      EXPECT_EQ(pinned->outcome, Outcome::Accepted);
    }
    return Outcome::Accepted;
  }
  if (f.name.starts_with("n_")) {
    EXPECT_EQ(pinned, nullptr) << "n_ files need no row";
    return Outcome::Invalid;
  }
  if (pinned) return pinned->outcome;
  ADD_FAILURE() << f.name << " has no row in kSuiteCases";
  // The failure is already recorded; the empty result tells the caller to skip this file and go on
  // with the others.
  return std::nullopt;
}

TEST(JsonTestSuite, Parsing) {
  const std::vector<SuiteFile> files = SuiteFiles();
  // Without this check an empty folder would pass the loop below without a single file being read.
  ASSERT_FALSE(files.empty()) << JSON_TEST_SUITE_DIR;

  for (const SuiteFile& f : files) {
    SCOPED_TRACE(f.name);
    const std::optional<Outcome> outcome = ExpectedOutcome(f);
    if (!outcome) continue;
    ReadResult r = Parse(f.bytes);
    if (*outcome == Outcome::Invalid) {
      // Cuts the printed tree to 200 bytes, as some suite files are long.
      ASSERT_FALSE(r.ok()) << WriteCompact(r.value().root()).substr(0, 200);
      EXPECT_EQ(r.error().code, ReadError::Code::Invalid);
      // Equal is allowed: a text that stops too early has its error at its end, where the offset
      // is the size of the file.
      EXPECT_LE(r.error().offset, f.bytes.size());
      continue;
    }
    ASSERT_TRUE(r.ok()) << Describe(r.error());
    const SuiteCase* pinned = PinnedCase(f.name);
    if (pinned && !pinned->compact.empty()) {
      // kAsInFile is a marker, not a compact form, so it is replaced by the file's own bytes
      // before the comparison.
      const std::string_view expected =
          pinned->compact == kAsInFile ? std::string_view(f.bytes)
                                       : pinned->compact;
      EXPECT_EQ(WriteCompact(r.value().root()), expected);
    }
  }

  // Every row names a file that is there.
  for (const SuiteCase& c : kSuiteCases) {
    // Looks the other way, from rows to files. It finds a row with a misspelt or outdated file
    // name, which the loop above would not notice for a y_ file.
    EXPECT_TRUE(std::any_of(
        files.begin(), files.end(),
        [&](const SuiteFile& f) { return f.name == c.file; }))
        << c.file << " is not in " << JSON_TEST_SUITE_DIR;
  }
}

TEST(JsonTestSuite, LoaderReadsOnlyTheSuitesFiles) {
  const std::filesystem::path dir =
      std::filesystem::path(::testing::TempDir()) / "json_suite_loader_test";
  // Clears what an earlier run may have left if it stopped before its own clean-up; an extra file
  // there would change the list.
  std::filesystem::remove_all(dir);
  // Makes the test folder and, inside it, a folder whose name passes the name check, so that only
  // the test for a regular file can keep it out.
  std::filesystem::create_directories(dir / "y_folder.json");
  const char* const files[] = {
      "y_a.json", "n_b.json", "i_c.json",             // the suite's
      ".DS_Store", "._y_a.json", "README.md", "y_d",  // not the suite's
      "x_e.json", "y_.json.orig",
  };
  // The temporary stream is destroyed at the end of the statement, which flushes and closes the
  // file before SuiteFiles looks at the folder.
  for (const char* name : files) std::ofstream(dir / name) << "[]";
  std::vector<std::string> names;
  for (const SuiteFile& f : SuiteFiles(dir)) names.push_back(f.name);
  // Sorted by name, so the order in which the files were created does not matter.
  EXPECT_EQ(names, (std::vector<std::string>{"i_c.json", "n_b.json", "y_a.json"}));
  std::filesystem::remove_all(dir);
}

// ---------------------------------------------------------------------------
// Round trip

TEST(JsonRoundTrip, WrittenFormsReadBackTheSame) {
  for (const SuiteFile& f : SuiteFiles()) {
    // Files that must be refused have no tree to write.
    if (f.name.starts_with("n_")) continue;
    const SuiteCase* pinned = PinnedCase(f.name);
    // The i_ files take part only when their row says they are accepted. One without a row is
    // passed over quietly here because the Parsing test already fails for it.
    if (f.name.starts_with("i_") &&
        (!pinned || pinned->outcome != Outcome::Accepted)) {
      continue;
    }
    SCOPED_TRACE(f.name);
    ExpectRoundTrip(f.bytes);
  }
  for (const WriteCase& c : kKeyOrderCases) {
    SCOPED_TRACE(c.name);
    ExpectRoundTrip(c.input);
  }
  for (const DecodeCase& c : kDecodeCases) {
    SCOPED_TRACE(c.name);
    ExpectRoundTrip(c.input);
  }
  for (const NumberCase& c : kNumberCases) {
    SCOPED_TRACE(c.input);
    // Wrapped in an array as in NumbersReadFromText, so the numbers are followed by a bracket and
    // not by the end of the text.
    ExpectRoundTrip(Cat({"[", c.input, "]"}));
  }
  for (const WriteCase& c : kDuplicateCases) {
    SCOPED_TRACE(c.name);
    // The repeats are gone after the first reading, so the trees compared hold each key once, and
    // the written form must not bring an earlier value back.
    ExpectRoundTrip(c.input);
  }
  for (const LayoutCase& c : kLayoutCases) {
    SCOPED_TRACE(c.name);
    ExpectRoundTrip(c.input);
  }
}

#undef FFFD

}  // namespace
}  // namespace json
