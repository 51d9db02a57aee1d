/*
 * Checks, byte for byte, what the JSON writer puts out: the order of object keys, the escapes in
 * strings, the spelling of numbers, the compact and indented layouts, and a tree written as a
 * string value. Several tests walk a table of inputs and expected texts, with the row's name or
 * input in the trace so that a failure points to its row. Trees come from two sides, read from a
 * text with Read or built with Value and Arena, and the same output rules are checked for both.
 * SmallOutput replaces the string output where the points at which a buffer runs full have to be
 * moved.
 */
#include <cstdint>
#include <cstdio>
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
#include "json/testing/escapes.h"
#include "json/testing/helpers.h"
#include "json/testing/number_cases.h"
#include "json/testing/round_trip.h"

namespace json {
namespace {

using namespace std::literals;
using testing::Cat;
using testing::CompactOf;
using testing::Describe;
using testing::IndentedOf;
using testing::WriteCase;

// ---------------------------------------------------------------------------
// Key order

constexpr WriteCase KeyOrderCases[] = {
    {"prefix first", R"({"b":1,"a":2,"ab":3})", R"({"a":2,"ab":3,"b":1})"},
    {"digits by bytes", R"({"k9":1,"k10":2,"k1":3})", R"({"k1":3,"k10":2,"k9":1})"},
    {"upper case before lower", R"({"a":1,"Z":2})", R"({"Z":2,"a":1})"},
    {"non-ASCII after z", "{\"\xC3\xA9\":1,\"z\":2}", "{\"z\":2,\"\xC3\xA9\":1}"},
    {"non-ASCII inside key", "{\"a\xC3\xA9\":1,\"az\":2}", "{\"az\":2,\"a\xC3\xA9\":1}"},
    {"bytes compared unsigned", R"({"\u0080":1,"\u007f":2})", "{\"\x7F\":2,\"\xC2\x80\":1}"},
    {"three-byte before four-byte", R"({"\ud83d\ude00":1,"\uffff":2})",
     "{\"\xEF\xBF\xBF\":2,\"\xF0\x9F\x98\x80\":1}"},
    {"empty key first", R"({"a":1,"":2})", R"({"":2,"a":1})"},
    {"NUL does not end a key", R"({"a\u0000":1,"a":2})", R"({"a":2,"a\u0000":1})"},
    // Sorting the escaped forms would put "=" first.
    {"raw bytes, not escaped form", R"({"=":1,">":2,"<":3,"&":4})",
     R"({"\u0026":4,"\u003c":3,"=":1,"\u003e":2})"},
    {"escaped key sorted decoded", R"({"b":1,"\u0061":2})", R"({"a":2,"b":1})"},
    {"every depth", R"({"z":{"y":[{"b":1,"a":2}],"x":0},"a":null})",
     R"({"a":null,"z":{"x":0,"y":[{"a":2,"b":1}]}})"},
};

// Keys are ordered by the bytes of their decoded UTF-8. So k10 comes before k9, as '1' (0x31) is
// below '9' (0x39). U+0080, bytes C2 80, comes after 0x7F, where a signed char would make C2
// negative and put it first. U+FFFF (EF BF BF) comes before U+1F600 (F0 9F 98 80), where an order
// by UTF-16 units would compare FFFF with D83D and turn the two round.
TEST(JsonWrite, SortsKeysByUnsignedBytes) {
  for (const WriteCase& c : KeyOrderCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(testing::RoundTripFault(c.input), std::nullopt);
    EXPECT_EQ(CompactOf(c.input), c.compact);
  }
}

// ---------------------------------------------------------------------------
// Text escapes

TEST(JsonWrite, EscapesEveryAsciiByte) {
  for (int b = 0; b < 0x80; ++b) {
    const char c = static_cast<char>(b);
    // The length is given because a view made from the pointer alone would look for a terminating
    // NUL: it would be empty for byte 0 and run past `c` for the others.
    const std::string_view one(&c, 1);
    char hex[8];
    std::snprintf(hex, sizeof hex, "%02X", b);
    SCOPED_TRACE("byte 0x"s + hex);

    const std::string expected = Cat({"\"", testing::EscapedAscii(c), "\""});

    EXPECT_EQ(WriteCompact(Value::String(one)), expected);

    // The same character read from a \u escape (upper-case hex digits).
    ReadResult escaped = Read("\"\\u00"s + hex + "\"");
    // An ASSERT, since the lines after it use value(); it ends the whole test, so the bytes after
    // a failing one are not tried.
    ASSERT_TRUE(escaped.ok()) << Describe(escaped.error());
    EXPECT_EQ(escaped.value().root().AsString(), one);
    EXPECT_EQ(WriteCompact(escaped.value().root()), expected);

    // And as a raw byte, which a text may hold from U+0020 on.
    ReadResult raw = Read("\""s + c + "\"");
    // Three outcomes by byte: control characters are refused, the quote and the backslash are left
    // out, and the rest are read as they stand. The two left out would change the text itself: a
    // raw quote closes the string early, and a raw backslash escapes the closing quote.
    if (b < 0x20) {
      ASSERT_FALSE(raw.ok());
      EXPECT_EQ(raw.error().code, ReadError::Code::Invalid);
      // The opening quote is at offset 0, so the refused byte is at 1.
      EXPECT_EQ(raw.error().offset, 1u);
    } else if (c != '"' && c != '\\') {
      ASSERT_TRUE(raw.ok()) << Describe(raw.error());
      EXPECT_EQ(raw.value().root().AsString(), one);
      EXPECT_EQ(WriteCompact(raw.value().root()), expected);
    }
  }
}

TEST(JsonWrite, TextsSetByTheProgram) {
  // Some literals are split in two because a hex escape in C++ takes in every hex digit that
  // follows: "\x82A" would be one escape, not the byte 82 and the letter A.
  constexpr WriteCase Cases[] = {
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
      {"mixed", "a\xE2\x80\xA8<\xC3\xA9\n",
       R"("a\u2028\u003c)"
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
      {"overlong F0 8F BF BF", "\xF0\x8F\xBF\xBF", R"("\ufffd\ufffd\ufffd\ufffd")"},
      {"surrogate ED A0 80", "\xED\xA0\x80", R"("\ufffd\ufffd\ufffd")"},
      {"surrogate ED BF BF", "\xED\xBF\xBF", R"("\ufffd\ufffd\ufffd")"},
      {"above U+10FFFF", "\xF4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")"},
      {"F5 lead", "\xF5\x80\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")"},
      {"truncated at end", "a\xE2\x82", R"("a\ufffd\ufffd")"},
      {"truncated U+2028 at end", "\xE2\x80", R"("\ufffd\ufffd")"},
      {"truncated four-byte", "\xF0\x9F\x98", R"("\ufffd\ufffd\ufffd")"},
      {"truncated before ASCII",
       "\xE2\x82"
       "A",
       R"("\ufffd\ufffdA")"},
      {"lead before a whole sequence", "\xC2\xC2\x80", "\"\\ufffd\xC2\x80\""},
      {"between ASCII",
       "a\xC2"
       "b",
       R"("a\ufffdb")"},
  };
  for (const WriteCase& c : Cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(WriteCompact(Value::String(c.input)), c.compact);
  }
}

TEST(JsonWrite, LongTextsAcrossTheOutputBuffer) {
  // Escapes that straddle any buffer size.
  const std::string lt(70001, '<');
  // Each '<' grows from one byte to six, so 70001 of them make 420006 bytes of output, and 420008
  // with the quotes.
  std::string expected = "\"";
  for (std::size_t i = 0; i < lt.size(); ++i) expected += "\\u003c";
  expected += "\"";
  EXPECT_EQ(WriteCompact(Value::String(lt)), expected);

  // Bad bytes and whole two-byte characters take turns, so the writer switches between escaping
  // and copying at every step. The 30000 bytes of input become 10000 * 6 + 10000 * 2 = 80000 bytes
  // of output.
  std::string mixed;
  std::string mixed_expected;
  for (int i = 0; i < 20000; ++i) {
    mixed += i % 2 ? "\xC3\xA9" : "\xFF";
    mixed_expected += i % 2 ? "\xC3\xA9" : "\\ufffd";
  }
  Arena arena;
  Value array = arena.NewArray(3);
  array.items()[0] = Value::String(mixed);
  array.items()[1] = Value::Integer(-1);
  // The same text a second time, now starting at offset 80007 of the output and not at 1, so that
  // its pieces fall elsewhere in the buffer.
  array.items()[2] = Value::String(mixed);
  EXPECT_EQ(WriteCompact(array), Cat({"[\"", mixed_expected, "\",-1,\"", mixed_expected, "\"]"}));
}

// Strings and keys read from a text, at any depth, in a text of its own
// and in a string of another read in the same pass: those that need no
// escape are copied, the others escaped as ever. `compact` worked out by
// hand.
TEST(JsonWrite, StringsReadFromTextEscapedAtEveryDepth) {
  constexpr WriteCase Cases[] = {
      {"plain", R"({"k":"v","a":["x",{"y":"z"}]})", R"({"a":["x",{"y":"z"}],"k":"v"})"},
      {"<, > and & in values", R"({"k":"a<b","l":[">"],"m":{"n":"&"}})",
       R"({"k":"a\u003cb","l":["\u003e"],"m":{"n":"\u0026"}})"},
      {"<, > and & in keys", R"({"a<":1,"b":{"c>":2,"d":3},"e":[{"&":4}]})",
       R"({"a\u003c":1,"b":{"c\u003e":2,"d":3},"e":[{"\u0026":4}]})"},
      {"one key of many", R"({"a":1,"b":2,"c\"":3,"d":4})", R"({"a":1,"b":2,"c\"":3,"d":4})"},
      {"escapes decoded, written again", R"({"k\n":"\t\\\u0001/","l":"\/"})",
       R"({"k\n":"\t\\\u0001/","l":"/"})"},
      {"after a long plain run", R"({"k":"0123456789abcdef0123456789abcdef<"})",
       R"({"k":"0123456789abcdef0123456789abcdef\u003c"})"},
      {"U+2028 and non-ASCII", "{\"k\":\"\xE2\x80\xA8\xC3\xA9\"}", "{\"k\":\"\\u2028\xC3\xA9\"}"},
  };
  // The key whose string value is itself a JSON text; the projection below names it to Read.
  constexpr std::string_view QuotedKeys[] = {"n"};
  for (const WriteCase& c : Cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(testing::RoundTripFault(c.input), std::nullopt);
    EXPECT_EQ(CompactOf(c.input), c.compact);
    // The expected output is the same for each depth: `canonical_depth` must not show in what is
    // written.
    for (std::size_t depth : {0, 1, 2}) {
      Projection projection;
      projection.quoted_texts = QuotedKeys;
      projection.canonical_depth = depth;
      // Wraps the case as a string member, so {"k":"v"} becomes {"n":"{\"k\":\"v\"}"}. The inner
      // tree must then write the same bytes as the case read directly above.
      ReadResult outer = Read(Cat({"{\"n\":", testing::Quoted(c.input), "}"}), {}, projection);
      ASSERT_TRUE(outer.ok()) << Describe(outer.error());
      ReadResult inner = TakeQuotedText(*outer.value().root().Find("n"));
      ASSERT_TRUE(inner.ok()) << Describe(inner.error());
      // The depth is added to the message because the trace holds only the name of the case.
      EXPECT_EQ(WriteCompact(inner.value().root()), c.compact) << "canonical depth " << depth;
    }
  }
}

// Objects read from a text and then changed: a key added or left keeps
// its escapes, whatever the others' were.
TEST(JsonWrite, ChangedObjectsEscapeTheirKeys) {
  // The two objects start out opposite: "a" has a key that needs an escape beside plain ones,
  // while the keys of "d" are all plain.
  ReadResult r = Read(R"({"a":{"<":1,"b":2,"c":3},"d":{"e":4,"f":5}})");
  ASSERT_TRUE(r.ok()) << Describe(r.error());
  Value& root = r.value().root();
  Arena& arena = r.value().arena();
  EXPECT_TRUE(Arena::Remove(*root.Find("a"), "b"));
  // Adds to "d" its first key that needs an escape. It is written before "e", since '&' (0x26)
  // sorts below 'e' (0x65).
  arena.Set(*root.Find("d"), "&", Value::String(">"));
  // "e" is already there, so its 4 is replaced and the key is still written once.
  arena.Set(*root.Find("d"), "e", Value::String("g"));
  EXPECT_TRUE(Arena::Remove(*root.Find("d"), "f"));
  EXPECT_EQ(WriteCompact(root), R"({"a":{"\u003c":1,"c":3},"d":{"\u0026":"\u003e","e":"g"}})");
}

// A string set by the program may be written many times, and share its
// bytes with another: one that needs no escape is no word on the other.
TEST(JsonWrite, TextsSetByTheProgramThatShareBytes) {
  constexpr std::string_view Bytes = "ab<c";
  Arena arena;
  Value array = arena.NewArray(6);
  // Lengths of prefixes of "ab<c". The '<' is at index 2, so lengths 4 and 3 take it in and length
  // 2 does not, though all begin at the same address. Plain prefixes stand before and after the
  // escaped ones, so a finding kept by address alone would give a wrong result in one direction or
  // the other.
  const std::size_t sizes[] = {2, 2, 4, 2, 3, 0};
  for (std::size_t i = 0; i < 6; ++i) array.items()[i] = Value::String(Bytes.substr(0, sizes[i]));
  EXPECT_EQ(WriteCompact(array), R"(["ab","ab","ab\u003cc","ab","ab\u003c",""])");
}

// An Output whose buffer is `size` bytes from the heap, no more, so that a
// write past its end is one past the allocation; what it flushes it keeps.
class SmallOutput final : public Output {
 public:
  explicit SmallOutput(std::size_t size) : buffer_(new char[size]), size_(size) {
    // Set in the body and not earlier, because the Output base is constructed before `buffer_` has
    // its memory.
    pos_ = buffer_.get();
    end_ = buffer_.get() + size_;
  }
  // Call it once, after the last write: the final bytes may still be in the buffer, so they are
  // flushed first, and then the collected string is moved out.
  std::string Take() {
    Flush(0);
    return std::move(out_);
  }

 private:
  // Empties the whole buffer and leaves `end_` where it is. The wanted size is ignored and the
  // buffer does not grow, so a writer gets at most `size_` bytes at a time and has to split
  // anything longer.
  void Flush(std::size_t /*want*/) override {
    out_.append(buffer_.get(), static_cast<std::size_t>(pos_ - buffer_.get()));
    pos_ = buffer_.get();
  }
  std::unique_ptr<char[]> buffer_;
  std::size_t size_;
  std::string out_;
};

// Every buffer size from one byte up gives the bytes of a string output:
// indentation, separators and strings that fill the buffer at any point.
TEST(JsonWrite, AnyOutputBufferSize) {
  // Nested deeply enough that the line of "f" lies inside ten containers and starts with 20
  // spaces, which alone overfill the smaller buffers.
  ReadResult r = Read(R"({"a":[1,{"b":[[],{"c":{"d":["e<",[[{"f":"0123456789abcdef0123"}]]]}}]}],"g":"h"})");
  ASSERT_TRUE(r.ok()) << Describe(r.error());
  const Value& root = r.value().root();
  const std::string indented = WriteIndented(root);
  const std::string compact = WriteCompact(root);
  for (std::size_t size = 1; size <= 80; ++size) {
    SCOPED_TRACE(size);
    SmallOutput a(size);
    WriteIndented(root, a);
    EXPECT_EQ(a.Take(), indented);
    SmallOutput b(size);
    WriteCompact(root, b);
    EXPECT_EQ(b.Take(), compact);
  }
}

// ---------------------------------------------------------------------------
// Numbers

using testing::NumberCase;
using testing::NumberCases;

TEST(JsonWrite, NumbersReadFromText) {
  for (const NumberCase& c : NumberCases) {
    SCOPED_TRACE(c.input);
    // Between brackets a ']' follows the last digit and ends the number.
    EXPECT_EQ(testing::RoundTripFault(Cat({"[", c.input, "]"})), std::nullopt);
    // Alone, the number ends where the text and its buffer end.
    EXPECT_EQ(testing::RoundTripFault(c.input), std::nullopt);
    const std::string text = Cat({"[", c.input, "]"});
    EXPECT_EQ(CompactOf(text), Cat({"[", c.written, "]"}));
    ReadResult r = Read(text);
    ASSERT_TRUE(r.ok());
    // The tree keeps a number in the spelling it was read with; the form in `written` comes about
    // only on writing.
    EXPECT_EQ(r.value().root().items()[0].AsNumberText(), c.input);
  }
}

TEST(JsonWrite, NumbersSetByTheProgram) {
  // The two ends of the range. The least value has no positive counterpart in 64 bits, so writing
  // a minus sign and then the negated value as a signed integer would overflow.
  constexpr std::int64_t Min = std::numeric_limits<std::int64_t>::min();
  constexpr std::int64_t Max = std::numeric_limits<std::int64_t>::max();
  // 9007199254740993 is 2^53 + 1, which a double cannot hold; a detour through one would give
  // ...992. The last number is above INT64_MAX and so can be set only as text, whose digits must
  // all be kept.
  const struct {
    std::string_view name;
    Value value;
    std::string_view written;
  } cases[] = {
      {"INT64_MIN", Value::Integer(Min), "-9223372036854775808"},
      {"INT64_MAX", Value::Integer(Max), "9223372036854775807"},
      {"zero", Value::Integer(0), "0"},
      {"minus one", Value::Integer(-1), "-1"},
      {"above 2^53", Value::Integer(9007199254740993), "9007199254740993"},
      {"number text, shortest form", Value::NumberText("100e-2"), "1"},
      {"number text, as it stands", Value::NumberText("12345678901234567890"), "12345678901234567890"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(WriteCompact(c.value), c.written);
    // A lone scalar has nothing to indent, so both layouts give the same bytes.
    EXPECT_EQ(WriteIndented(c.value), c.written);
  }
}

// ---------------------------------------------------------------------------
// Layout

struct LayoutCase {
  std::string_view name;
  std::string_view input;
  std::string_view compact;
  // Compared exactly, so the line breaks and leading spaces inside the raw strings of the table
  // are part of the expected output.
  std::string_view indented;
};

// Indented output puts each item or member on a line of its own, two spaces further in per level,
// with one space after the colon. An empty container stays on one line as {} or [], whatever
// whitespace it had in the input.
constexpr LayoutCase LayoutCases[] = {
    {"empty object", "{}", "{}", "{}"},
    {"empty array", "[]", "[]", "[]"},
    {"empty with whitespace inside", "[ \n\t]", "[]", "[]"},
    {"empty object with whitespace inside", "{\r\n }", "{}", "{}"},
    {"scalar", " 1 ", "1", "1"},
    {"text", R"("a\nb")", R"("a\nb")", R"("a\nb")"},
    {"null", "null", "null", "null"},
    {"literals", "[true,false,null]", "[true,false,null]", "[\n  true,\n  false,\n  null\n]"},
    {"empty containers inside", R"([[],{},{"a":{},"b":[]}])", R"([[],{},{"a":{},"b":[]}])", R"([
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
  for (const LayoutCase& c : LayoutCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(testing::RoundTripFault(c.input), std::nullopt);
    EXPECT_EQ(CompactOf(c.input), c.compact);
    const std::string indented = IndentedOf(c.input);
    EXPECT_EQ(indented, c.indented);
    // Searching the whole output is sound because a line break inside a string is written as the
    // two characters \n, so a real one can come only from the layout.
    EXPECT_EQ(indented.find(" \n"), std::string::npos) << "trailing space";
    // Needed before back(), which is undefined on an empty string.
    ASSERT_FALSE(indented.empty());
    EXPECT_NE(indented.back(), '\n');
    EXPECT_NE(indented.back(), ' ');
  }
}

// ---------------------------------------------------------------------------
// A tree written as a text value

TEST(JsonWrite, CompactStringOfATree) {
  struct Case {
    std::string_view name;
    std::string_view tree;
    std::string_view compact;  // of the tree
    std::string_view as_text;  // the compact form written as a text
  };
  constexpr Case Cases[] = {
      {"quote and angle bracket", R"({"a":"<\"x"})", R"({"a":"\u003c\"x"})", R"("{\"a\":\"\\u003c\\\"x\"}")"},
      {"sorted, with escapes", "{\"b\":[1,{}],\"a\":\"\\n\xE2\x80\xA8\xC3\xA9&\"}",
       "{\"a\":\"\\n\\u2028\xC3\xA9\\u0026\",\"b\":[1,{}]}",
       "\"{\\\"a\\\":\\\"\\\\n\\\\u2028\xC3\xA9\\\\u0026\\\",\\\"b\\\":[1,{}]}"
       "\""},
      {"numbers", R"([1.0,1e400,-0])", R"([1,1e400,-0])", R"("[1,1e400,-0]")"},
  };
  for (const Case& c : Cases) {
    SCOPED_TRACE(c.name);
    ReadResult tree = Read(c.tree);
    ASSERT_TRUE(tree.ok()) << Describe(tree.error());
    const Value& root = tree.value().root();
    const std::string compact = WriteCompact(root);
    EXPECT_EQ(compact, c.compact);

    Arena lazy_arena;
    // The tree is handed over by pointer, so `tree` has to outlive `lazy` and stay unchanged while
    // it is in use.
    const Value lazy = lazy_arena.QuotedTextOf(&root);
    EXPECT_EQ(lazy.kind(), Kind::String);
    EXPECT_EQ(lazy.AsString(), compact);
    const Value eager = Value::String(compact);
    // Equal compares a lazily written string by its bytes.
    EXPECT_TRUE(Equal(lazy, eager));
    // A single added space must make them unequal, so that an Equal that accepts any two strings
    // does not pass.
    EXPECT_FALSE(Equal(lazy, Value::String(compact + " ")));

    // The string written from the tree and the one made beforehand go through the same checks and
    // must not differ in the output.
    for (const Value& v : {lazy, eager}) {
      Arena arena;
      Value outer = arena.NewObject({{"n", Value::Integer(1)}, {"tree", v}});
      EXPECT_EQ(WriteCompact(v), c.as_text);
      EXPECT_EQ(WriteCompact(outer), Cat({R"({"n":1,"tree":)", c.as_text, "}"}));
      const std::string indented = WriteIndented(outer);
      // To the outer layout the tree is a string, so it stays compact on one line while the object
      // around it is indented.
      EXPECT_EQ(indented, Cat({"{\n  \"n\": 1,\n  \"tree\": ", c.as_text, "\n}"}));

      // Reading the text back gives the compact form, which reads back as
      // the tree.
      ReadResult back = Read(indented);
      ASSERT_TRUE(back.ok()) << Describe(back.error());
      std::optional<std::string_view> text = back.value().root().Find("tree")->AsString();
      ASSERT_TRUE(text.has_value());
      EXPECT_EQ(*text, compact);
      ReadResult inner = Read(*text);
      ASSERT_TRUE(inner.ok());
      // In the numbers row `root` was read from 1.0 and the inner tree from 1, so this expects
      // Equal to look past the spelling of a number.
      EXPECT_TRUE(Equal(inner.value().root(), root));
    }
  }
}

// A quoted text whose tree holds a quoted text: the inner text is
// escaped once as a string of the outer tree, and all of that once more.
TEST(JsonWrite, QuotedTextInsideAQuotedText) {
  Arena arena;
  const Value inner = arena.NewObject({{"a", Value::String("<")}});
  Value outer = arena.NewArray(2);
  outer.items()[0] = Value::String("x");
  outer.items()[1] = arena.QuotedTextOf(&inner);
  EXPECT_EQ(WriteCompact(outer), R"(["x","{\"a\":\"\\u003c\"}"])");
  const Value both = arena.QuotedTextOf(&outer);
  EXPECT_EQ(WriteCompact(both), R"("[\"x\",\"{\\\"a\\\":\\\"\\\\u003c\\\"}\"]")");
  EXPECT_TRUE(Equal(both, Value::String(WriteCompact(outer))));
}

TEST(JsonWrite, CompactStringOfBuiltTree) {
  // A text set with a bad byte gives \ufffd in the tree's compact form.
  Arena arena;
  const Value tree = arena.NewObject({{"k", Value::String("\xFF")}});
  // The bad byte is replaced when the inner tree is written, so the outer round sees plain ASCII
  // and only doubles the backslash.
  EXPECT_EQ(WriteCompact(arena.QuotedTextOf(&tree)), R"("{\"k\":\"\\ufffd\"}")");

  // A tree larger than any output buffer.
  Value big = arena.NewArray(30000);
  for (Value& item : big.items()) item = Value::String("<\"");
  std::string expected = "\"[";
  for (std::size_t i = 0; i < big.items().size(); ++i) {
    if (i) expected += ",";
    expected += R"(\"\\u003c\\\"\")";
  }
  expected += "]\"";
  EXPECT_EQ(WriteCompact(arena.QuotedTextOf(&big)), expected);
  const std::string compact = WriteCompact(big);
  // The same bytes by the other way, from a compact form made in full beforehand, so that the two
  // ways are also compared at this size.
  EXPECT_EQ(WriteCompact(Value::String(compact)), expected);
}

}  // namespace
}  // namespace json
