/*
 * Checks the JSON reader through its public calls, mostly by tables: a loop names each row with
 * SCOPED_TRACE, reads its text and compares the tree, the compact writing or the error with what
 * the row expects. Strings and repeated keys come first, then faults with their positions and
 * messages, nesting depth, prefixes and the object-only option, and last the lifetime of a
 * document's text. The tests share no state, so their order does not matter. Where a later line
 * uses a result's value or error, an ASSERT on ok() comes first, because a result holds only one
 * of the two.
 */
#include <cstdint>
#include <cstdio>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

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
using testing::WriteCase;

// ---------------------------------------------------------------------------
// Decoding of strings

struct DecodeCase {
  std::string_view name;
  std::string_view input;    // a JSON text holding one string
  std::string_view decoded;  // AsString() of it
  std::string_view compact;  // how it is written
};

constexpr DecodeCase DecodeCases[] = {
    // Escaped surrogates.
    {"pair", R"("\ud83d\ude00")", "\xF0\x9F\x98\x80", "\"\xF0\x9F\x98\x80\""},
    {"pair, upper case", R"("\uD834\uDD1E")", "\xF0\x9D\x84\x9E", "\"\xF0\x9D\x84\x9E\""},
    {"last pair", R"("\uDBFF\uDFFF")", "\xF4\x8F\xBF\xBF", "\"\xF4\x8F\xBF\xBF\""},
    {"lone high", R"("\ud800")", FFFD, "\"" FFFD "\""},
    {"lone low", R"("\udc00")", FFFD, "\"" FFFD "\""},
    {"high, then non-surrogate escape", R"("\ud800\u0041")", FFFD "A", "\"" FFFD "A\""},
    {"high, then short escape", R"("\ud800\n")", FFFD "\n", "\"" FFFD "\\n\""},
    {"high, then raw character", R"("\ud800x")", FFFD "x", "\"" FFFD "x\""},
    {"inverted pair", R"("\udc00\ud800")", FFFD FFFD, "\"" FFFD FFFD "\""},
    {"two high", R"("\ud800\ud800")", FFFD FFFD, "\"" FFFD FFFD "\""},
    {"high, high, low", R"("\ud800\ud800\udc00")", FFFD "\xF0\x90\x80\x80", "\"" FFFD "\xF0\x90\x80\x80\""},
    {"high at end", R"("ab\ud800")", "ab" FFFD, "\"ab" FFFD "\""},
    // One past each bound of the surrogate ranges (D800-DBFF high, DC00-DFFF
    // low): U+D7FF and U+E000 are characters, every other a surrogate.
    {"U+D7FF, then low", R"("\uD7FF\uDC00")", "\xED\x9F\xBF" FFFD, "\"\xED\x9F\xBF" FFFD "\""},
    {"lone U+D7FF", R"("\uD7FF")", "\xED\x9F\xBF", "\"\xED\x9F\xBF\""},
    {"two low", R"("\uDC00\uDC00")", FFFD FFFD, "\"" FFFD FFFD "\""},
    {"last high, then high", R"("\uDBFF\uDBFF")", FFFD FFFD, "\"" FFFD FFFD "\""},
    {"high, then U+E000", R"("\uD800\uE000")", FFFD "\xEE\x80\x80", "\"" FFFD "\xEE\x80\x80\""},
    {"U+E000, then low", R"("\uE000\uDC00")", "\xEE\x80\x80" FFFD, "\"\xEE\x80\x80" FFFD "\""},
    {"lone last low", R"("\uDFFF")", FFFD, "\"" FFFD "\""},
    {"first pair", R"("\uD800\uDC00")", "\xF0\x90\x80\x80", "\"\xF0\x90\x80\x80\""},
    // Other escapes.
    {"short escapes", R"("\"\\\/\b\f\n\r\t")", "\"\\/\b\f\n\r\t", R"("\"\\/\b\f\n\r\t")"},
    {"escaped NUL", R"("a\u0000b")", "a\0b"sv, R"("a\u0000b")"},
    {"escaped U+00E9", R"("\u00e9")", "\xC3\xA9", "\"\xC3\xA9\""},
    {"escaped U+2028", R"("\u2028")", "\xE2\x80\xA8", R"("\u2028")"},
    {"escaped U+FFFD", R"("\uFFFD")", FFFD, "\"" FFFD "\""},
    {"escaped angle brackets", R"("\u003C\u003e\u0026")", "<>&", R"("\u003c\u003e\u0026")"},
    // Raw bytes: well-formed sequences are kept, every byte that begins
    // none becomes U+FFFD.
    {"raw U+D7FF", "\"\xED\x9F\xBF\"", "\xED\x9F\xBF", "\"\xED\x9F\xBF\""},
    {"raw U+10FFFF", "\"\xF4\x8F\xBF\xBF\"", "\xF4\x8F\xBF\xBF", "\"\xF4\x8F\xBF\xBF\""},
    {"raw U+2028", "\"\xE2\x80\xA8\"", "\xE2\x80\xA8", R"("\u2028")"},
    {"overlong C0 80", "\"\xC0\x80\"", FFFD FFFD, "\"" FFFD FFFD "\""},
    {"overlong E0 80 80", "\"\xE0\x80\x80\"", FFFD FFFD FFFD, "\"" FFFD FFFD FFFD "\""},
    {"overlong F0 80 80 80", "\"\xF0\x80\x80\x80\"", FFFD FFFD FFFD FFFD, "\"" FFFD FFFD FFFD FFFD "\""},
    {"surrogate ED A0 80", "\"\xED\xA0\x80\"", FFFD FFFD FFFD, "\"" FFFD FFFD FFFD "\""},
    {"above U+10FFFF", "\"\xF4\x90\x80\x80\"", FFFD FFFD FFFD FFFD, "\"" FFFD FFFD FFFD FFFD "\""},
    {"F5", "\"\xF5\"", FFFD, "\"" FFFD "\""},
    {"F5 to FF", "\"\xF5\xF8\xFC\xFE\xFF\"", FFFD FFFD FFFD FFFD FFFD, "\"" FFFD FFFD FFFD FFFD FFFD "\""},
    {"lone continuation", "\"\x80\"", FFFD, "\"" FFFD "\""},
    {"truncated before the closing quote", "\"a\xE2\x82\"", "a" FFFD FFFD, "\"a" FFFD FFFD "\""},
    {"truncated four-byte", "\"\xF0\x9F\x98\"", FFFD FFFD FFFD, "\"" FFFD FFFD FFFD "\""},
    {"truncated before ASCII",
     "\"\xE2\x82"
     "A\"",
     FFFD FFFD "A", "\"" FFFD FFFD "A\""},
    {"lead before a whole sequence", "\"\xC2\xC2\x80\"", FFFD "\xC2\x80", "\"" FFFD "\xC2\x80\""},
    {"lone lead C3", "\"\xC3\"", FFFD, "\"" FFFD "\""},
    {"overlong solidus C0 AF", "\"\xC0\xAF\"", FFFD FFFD, "\"" FFFD FFFD "\""},
    {"raw U+20AC", "\"\xE2\x82\xAC\"", "\xE2\x82\xAC", "\"\xE2\x82\xAC\""},
    {"raw U+1F600", "\"\xF0\x9F\x98\x80\"", "\xF0\x9F\x98\x80", "\"\xF0\x9F\x98\x80\""},
    // The decoded text is longer than its source.
    {"bad bytes only", "\"\xFF\xFF\xFF\xFF\"", FFFD FFFD FFFD FFFD, "\"" FFFD FFFD FFFD FFFD "\""},
    {"escape and bad byte", "\"\\n\xFF\"", "\n" FFFD, "\"\\n" FFFD "\""},
    {"bad byte and escape", "\"\xFF\\u0041\xFF\"", FFFD "A" FFFD, "\"" FFFD "A" FFFD "\""},
};

// Puts each text through three paths that must agree: the copying reader, the reader that works in
// the caller's buffer, and the same string as an object key, which the walk reads in WalkKey and
// not as a value.
TEST(JsonRead, DecodesStrings) {
  for (const DecodeCase& c : DecodeCases) {
    SCOPED_TRACE(c.name);
    // An empty optional is the passing answer. As an EXPECT, it lets the more specific checks
    // below still run and show where a failing row goes wrong.
    EXPECT_EQ(testing::RoundTripFault(c.input), std::nullopt);
    ReadResult copied = Read(c.input);
    ASSERT_TRUE(copied.ok()) << Describe(copied.error());
    std::optional<std::string_view> text = copied.value().root().AsString();
    ASSERT_TRUE(text.has_value());
    // Hex prints the bytes on failure, as many rows decode to control characters or replacement
    // characters that are hard to tell apart in a log.
    EXPECT_EQ(*text, c.decoded) << Hex(*text);
    EXPECT_EQ(WriteCompact(copied.value().root()), c.compact);

    // ReadInPlace takes a span of writable chars and the reader may write to them, so it gets a
    // copy and not the constant in the table. The buffer must outlive `in_place`, whose tree may
    // point into it.
    std::string buffer(c.input);
    ReadResult in_place = ReadInPlace(std::span<char>(buffer));
    ASSERT_TRUE(in_place.ok());
    // Compares the optional itself with the expected text, so a root that is no string fails here
    // without being dereferenced.
    EXPECT_EQ(in_place.value().root().AsString(), c.decoded);

    // The same text as an object key.
    const std::string object = Cat({"{", c.input, ":0}"});
    ReadResult keyed = Read(object);
    ASSERT_TRUE(keyed.ok());
    // An ASSERT, because the next line indexes the first member and an empty object has none.
    ASSERT_EQ(keyed.value().root().members().size(), 1u);
    EXPECT_EQ(keyed.value().root().members()[0].key, c.decoded);
  }
}

// ---------------------------------------------------------------------------
// Repeated keys

constexpr WriteCase DuplicateCases[] = {
    {"last wins", R"({"a":1,"a":2})", R"({"a":2})"},
    {"three times", R"({"a":1,"a":2,"a":3})", R"({"a":3})"},
    {"among others", R"({"a":1,"b":2,"a":3})", R"({"a":3,"b":2})"},
    {"escaped after plain", R"({"a":1,"\u0061":2})", R"({"a":2})"},
    {"plain after escaped", R"({"\u0061":1,"a":2})", R"({"a":2})"},
    {"two ill-formed bytes", "{\"\xFF\":1,\"\xFE\":2}", "{\"" FFFD "\":2}"},
    {"ill-formed byte and \\ufffd", "{\"\xFF\":1,\"\\ufffd\":2}", "{\"" FFFD "\":2}"},
    {"two lone surrogates", R"({"\ud800":1,"\udc00":2})", "{\"" FFFD "\":2}"},
    {"whole value replaced", R"({"a":{"x":1},"a":{"y":2}})", R"({"a":{"y":2}})"},
    {"nested objects", R"({"o":{"x":1,"x":2},"a":[{"k":1,"k":true}]})", R"({"a":[{"k":true}],"o":{"x":2}})"},
};

TEST(JsonRead, LastOfRepeatedKeysWins) {
  for (const WriteCase& c : DuplicateCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(testing::RoundTripFault(c.input), std::nullopt);
    // Comparing the written form checks the surviving value and that the earlier member is gone,
    // since a leftover would appear in the text as a second member.
    EXPECT_EQ(CompactOf(c.input), c.compact);
  }
}

// ---------------------------------------------------------------------------
// Errors

struct ErrorCase {
  std::string_view name;
  std::string_view text;
  // Each row pins one reason, so when a text has several faults it is the first one met in reading
  // order that counts.
  Reason reason;
  bool at_end;  // the text stopped where more was needed
  std::uint64_t offset;
  std::uint64_t line;
  // Bytes, not characters: a tab counts as one, and the two bytes of U+00E9 count as two.
  std::uint64_t column;
};

using R = Reason;
// Names for the `at_end` column of the table. End goes with a position equal to the size of the
// text. A literal cut short, such as `tru`, is still Before, because its fault is placed at its
// first letter and not where the letters run out.
constexpr bool End = true;
constexpr bool Before = false;

// The position is that of the first byte that cannot continue a JSON text,
// or the end of the text when it stops too early; a misspelt literal is
// placed at its first letter and an unknown escape at its backslash.
constexpr ErrorCase ErrorCases[] = {
    {"value where ':' belongs", "{\n  \"a\": 1,\n  \"b\" 2\n}", R::ExpectedColon, Before, 18, 3, 7},
    {"missing ':'", R"({"a" 1})", R::ExpectedColon, Before, 5, 1, 6},
    {"missing value", R"({"a":})", R::ExpectedValue, Before, 5, 1, 6},
    {"key without value", R"({"a":1,"a"})", R::ExpectedColon, Before, 10, 1, 11},
    {"number as key", R"({1:2})", R::ExpectedKey, Before, 1, 1, 2},
    {"single quotes", R"(['a'])", R::ExpectedValue, Before, 1, 1, 2},
    {"missing comma", "[1 2]", R::ExpectedCommaOrBracket, Before, 3, 1, 4},
    {"double comma", "[1,,2]", R::ExpectedValue, Before, 3, 1, 4},
    {"trailing comma in array", "[1,]", R::ExpectedValue, Before, 3, 1, 4},
    {"trailing comma in object", R"({"a":1,})", R::ExpectedKey, Before, 7, 1, 8},
    {"unterminated object", R"({"a":1)", R::ExpectedCommaOrBrace, End, 6, 1, 7},
    {"unterminated object over lines", "{\n\"a\":1\n\n", R::ExpectedCommaOrBrace, End, 9, 4, 1},
    {"unterminated array", "[1,2", R::ExpectedCommaOrBracket, End, 4, 1, 5},
    {"unterminated string", R"("abc)", R::UnterminatedString, End, 4, 1, 5},
    {"unterminated string in array", R"(["abc)", R::UnterminatedString, End, 5, 1, 6},
    {"backslash at end", "\"\\", R::UnterminatedEscape, End, 2, 1, 3},
    {"extra closing bracket", "[]]", R::TextAfterValue, Before, 2, 1, 3},
    {"closing bracket alone", "]", R::ExpectedValue, Before, 0, 1, 1},
    {"mismatched close", "[}", R::ExpectedValue, Before, 1, 1, 2},
    {"leading zero", "01", R::NumberLeadingZero, Before, 1, 1, 2},
    {"leading zero in array", "[01]", R::NumberLeadingZero, Before, 2, 1, 3},
    {"negative leading zero", "-01", R::NumberLeadingZero, Before, 2, 1, 3},
    {"point without digits", "1.", R::NumberWithoutFraction, End, 2, 1, 3},
    {"point before exponent", "[1.e5]", R::NumberWithoutFraction, Before, 3, 1, 4},
    {"minus alone", "-", R::NumberWithoutDigit, End, 1, 1, 2},
    {"minus in array", "[-]", R::NumberWithoutDigit, Before, 2, 1, 3},
    {"minus before letter", "-a", R::NumberWithoutDigit, Before, 1, 1, 2},
    {"exponent without digits", "[1e]", R::NumberWithoutExponent, Before, 3, 1, 4},
    {"exponent sign without digits", "[1e+]", R::NumberWithoutExponent, Before, 4, 1, 5},
    {"point first", "[.5]", R::ExpectedValue, Before, 1, 1, 2},
    {"plus sign", "[+1]", R::ExpectedValue, Before, 1, 1, 2},
    {"hex number", "0x10", R::TextAfterValue, Before, 1, 1, 2},
    {"NaN", "[NaN]", R::ExpectedValue, Before, 1, 1, 2},
    {"truncated literal", "tru", R::InvalidLiteral, Before, 0, 1, 1},
    {"misspelt literal", "[nul]", R::InvalidLiteral, Before, 1, 1, 2},
    {"capitalised literal", "True", R::ExpectedValue, Before, 0, 1, 1},
    {"byte order mark", "\xEF\xBB\xBF{}", R::ExpectedValue, Before, 0, 1, 1},
    {"line comment", "{} // c", R::TextAfterValue, Before, 3, 1, 4},
    {"block comment", "[1,/*x*/2]", R::ExpectedValue, Before, 3, 1, 4},
    {"form feed between tokens", "[\f1]", R::ExpectedValue, Before, 1, 1, 2},
    {"no-break space between tokens", "\xC2\xA0[]", R::ExpectedValue, Before, 0, 1, 1},
    {"byte above 0x7F between tokens", "[1,\xFF]", R::ExpectedValue, Before, 3, 1, 4},
    {"raw tab in text", "[\"a\tb\"]", R::ControlCharacter, Before, 3, 1, 4},
    {"raw line feed in text", "[\"a\nb\"]", R::ControlCharacter, Before, 3, 1, 4},
    {"raw NUL in text", "[\"\0\"]"sv, R::ControlCharacter, Before, 2, 1, 3},
    {"raw U+001F in text", "[\"\x1F\"]", R::ControlCharacter, Before, 2, 1, 3},
    {"invalid escape", R"(["\x"])", R::InvalidEscape, Before, 2, 1, 3},
    {"truncated \\u escape", R"(["\u12"])", R::ExpectedHexDigits, Before, 6, 1, 7},
    {"truncated \\u escape near the end", R"("\u12")", R::ExpectedHexDigits, Before, 5, 1, 6},
    {"non-hex digit in \\u escape", R"(["\u12G4"])", R::ExpectedHexDigits, Before, 6, 1, 7},
    {"truncated escape after high surrogate", R"(["\uD800\u"])", R::ExpectedHexDigits, Before, 10, 1, 11},
    {"text after value", "{} x", R::TextAfterValue, Before, 3, 1, 4},
    {"second value", "[] []", R::TextAfterValue, Before, 3, 1, 4},
    {"number continued", "1e5.0", R::TextAfterValue, Before, 3, 1, 4},
    {"NUL after value", "{}\0"sv, R::TextAfterValue, Before, 2, 1, 3},
    {"empty text", "", R::ExpectedValue, End, 0, 1, 1},
    {"only whitespace", "  \n ", R::ExpectedValue, End, 4, 2, 2},
    {"tab is one column", "[\t1 2]", R::ExpectedCommaOrBracket, Before, 4, 1, 5},
    {"columns count bytes", "[\"\xC3\xA9\" x]", R::ExpectedCommaOrBracket, Before, 6, 1, 7},
    {"error on a later line", "[\n1,\n2,\n]", R::ExpectedValue, Before, 8, 4, 1},
    {"truncated \\u escape at the end", "\"\\u12", R::ExpectedHexDigits, End, 5, 1, 6},
    {"reverse solidus alone at the end", "\"\\", R::UnterminatedEscape, End, 2, 1, 3},
    {"low surrogate escape cut short", "\"\\ud800\\udc0", R::ExpectedHexDigits, End, 12, 1, 13},
    {"\\u after a high surrogate at the end", "\"\\ud800\\u", R::ExpectedHexDigits, End, 9, 1, 10},
    {"reverse solidus after a high surrogate at the end", "\"\\ud800\\", R::UnterminatedEscape, End, 8, 1, 9},
    {"high surrogate at the end", "\"\\ud800", R::UnterminatedString, End, 7, 1, 8},
    {"truncated \\u escape in a key", "{\"\\u12", R::ExpectedHexDigits, End, 6, 1, 7},
    {"reverse solidus at the end of a key", "{\"a\\", R::UnterminatedEscape, End, 4, 1, 5},
    {"non-hex digit g", "\"\\u12g4\"", R::ExpectedHexDigits, Before, 5, 1, 6},
    {"upper-case \\U", "\"\\U0041\"", R::InvalidEscape, Before, 1, 1, 2},
    {"invalid escape after a high surrogate", "\"\\ud800\\x\"", R::InvalidEscape, Before, 7, 1, 8},
    {"minus in \\u escape", "\"\\u-123\"", R::ExpectedHexDigits, Before, 3, 1, 4},
    {"space in \\u escape", "\"\\u 123\"", R::ExpectedHexDigits, Before, 3, 1, 4},
    {"escaped apostrophe", "\"\\\'\"", R::InvalidEscape, Before, 1, 1, 2},
    {"escaped digit zero", "\"\\0\"", R::InvalidEscape, Before, 1, 1, 2},
    {"UTF-8 cut short at the end", "\"\xE2\x82", R::UnterminatedString, End, 3, 1, 4},
    {"UTF-8 lead byte at the end", "\"\xF0\x9F\x98", R::UnterminatedString, End, 4, 1, 5},
    {"UTF-8 cut short at the end of a key", "{\"\xE2\x82", R::UnterminatedString, End, 4, 1, 5},
    {"UTF-8 outside a string", "\xE2\x82", R::ExpectedValue, Before, 0, 1, 1},
    {"UTF-8 after the value", "[1]\xE2\x82", R::TextAfterValue, Before, 3, 1, 4},
    {"UTF-8 where a value belongs", "[\xE2]", R::ExpectedValue, Before, 1, 1, 2},
    {"raw NUL in a key", "{\"a\0\":1}"sv, R::ControlCharacter, Before, 3, 1, 4},
    {"NUL alone", "\0"sv, R::ExpectedValue, Before, 0, 1, 1},
    {"NUL where a value belongs",
     "[1,\0"
     "2]"sv,
     R::ExpectedValue, Before, 3, 1, 4},
    {"NUL before the value", "\0[1]"sv, R::ExpectedValue, Before, 0, 1, 1},
    {"NUL where the colon belongs", "{\"a\"\0:1}"sv, R::ExpectedColon, Before, 4, 1, 5},
    {"NUL after whitespace", " \0"sv, R::ExpectedValue, Before, 1, 1, 2},
    {"NUL inside a literal", "nu\0ll"sv, R::InvalidLiteral, Before, 0, 1, 1},
    {"NUL after a number", "1\0"sv, R::TextAfterValue, Before, 1, 1, 2},
    {"raw U+0001 in text", "\"\x01\"", R::ControlCharacter, Before, 1, 1, 2},
    {"raw carriage return in text", "\"\r\"", R::ControlCharacter, Before, 1, 1, 2},
    {"vertical tab between tokens", "[1,\v2]", R::ExpectedValue, Before, 3, 1, 4},
    // After a line feed the indentation is skipped eight spaces at a time: a
    // NUL at any place of those eight is no space.
    {"NUL and seven spaces after a line feed", "[\n\0       1]"sv, R::ExpectedValue, Before, 2, 2, 1},
    {"NUL second of eight", "[\n \0      1]"sv, R::ExpectedValue, Before, 3, 2, 2},
    {"NUL third of eight", "[\n  \0     1]"sv, R::ExpectedValue, Before, 4, 2, 3},
    {"NUL fourth of eight", "[\n   \0    1]"sv, R::ExpectedValue, Before, 5, 2, 4},
    {"NUL fifth of eight", "[\n    \0   1]"sv, R::ExpectedValue, Before, 6, 2, 5},
    {"NUL sixth of eight", "[\n     \0  1]"sv, R::ExpectedValue, Before, 7, 2, 6},
    {"NUL seventh of eight", "[\n      \0 1]"sv, R::ExpectedValue, Before, 8, 2, 7},
    {"seven spaces and a NUL after a line feed",
     "[\n       \0"
     "1]"sv,
     R::ExpectedValue, Before, 9, 2, 8},
    // The first byte that is not a space in a later word of eight.
    {"NUL after eight spaces", "[\n        \0 1]"sv, R::ExpectedValue, Before, 10, 2, 9},
    {"NUL after thirteen spaces", "[\n             \0  1]"sv, R::ExpectedValue, Before, 15, 2, 14},
    {"x after five spaces", "[\n     x        ]"sv, R::ExpectedValue, Before, 7, 2, 6},
    // Numbers that end where the text ends (read in place, the buffer ends
    // there too).
    {"exponent cut by the end", "1e", R::NumberWithoutExponent, End, 2, 1, 3},
    {"exponent sign cut by the end", "-1E-", R::NumberWithoutExponent, End, 4, 1, 5},
    {"fraction cut by the end", "-0.", R::NumberWithoutFraction, End, 3, 1, 4},
};

// Checks all the parts of an error separately, so that a row with the right reason in the wrong
// place fails on the position alone.
TEST(JsonRead, RefusesInvalidTextsWithReasonAndPosition) {
  for (const ErrorCase& c : ErrorCases) {
    SCOPED_TRACE(c.name);
    ReadResult r = Read(c.text);
    // Should the reader accept the text, what it made of it is printed. The streamed expression is
    // evaluated only on failure, which is just when the result has a value to write.
    ASSERT_FALSE(r.ok()) << WriteCompact(r.value().root());
    const ReadError& e = r.error();
    // Invalid means that reason and position describe the error. The other code, NotObject, is
    // given only to a text that was read whole, and these reads do not ask for an object.
    EXPECT_EQ(e.code, ReadError::Code::Invalid);
    EXPECT_EQ(e.reason, c.reason) << ReasonText(e.reason);
    EXPECT_EQ(e.at_end, c.at_end);
    EXPECT_EQ(e.offset, c.offset);
    EXPECT_EQ(e.line, c.line);
    EXPECT_EQ(e.column, c.column);

    // Every reader refuses it alike, the object reader included, which
    // validates before it looks at the top level.
    EXPECT_EQ(testing::RoundTripFault(c.text), std::nullopt);
  }
}

// Covers the two shapes of a message, position with reason and top-level kind, and then that each
// reason can be brought about by a text.
TEST(JsonRead, MessagesSayTheReasonAndWhere) {
  struct Case {
    std::string_view text;
    std::string_view message;
  };
  const Case cases[] = {
      {"{\n  \"a\": 1,\n  \"b\" 2\n}", "line 3, column 7: expected ':' after object key"},
      {R"(["abc)", "line 1, column 6: unexpected end of input: unterminated text"},
      {R"(["\u12G4"])", "line 1, column 7: expected four hexadecimal digits after \\u"},
      {"[1]", "the top level is an array, not an object"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Asking for an object does not hide faults of syntax: ReadText walks the whole text before it
    // looks at the root. `["abc` is therefore reported as unterminated although its top level is
    // an array, and only the valid `[1]` gets the message about the top level.
    ReadResult r = Read(c.text, ReadOptions::ObjectOnly());
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().Message(), c.message);
  }
  // One text for each reason, in the order of the enumeration.
  const std::string_view texts[] = {
      "[",  "{1}", "{\"a\"}", "{\"a\":1]", "[1}",      "1 1",  std::string_view(), "nul",      "-",
      "01", "1.",  "1e",      "\"",        "\"\x01\"", "\"\\", "\"\\x\"",          "\"\\u1\"",
  };
  // Keeps the list in step with the enumeration, as the index in one is the value in the other: 17
  // texts for the values 0 to 16. A reason inserted before ExpectedHexDigits stops the build until
  // a text is put at the same index.
  static_assert(std::size(texts) == static_cast<std::size_t>(Reason::ExpectedHexDigits) + 1);
  for (std::size_t i = 0; i < std::size(texts); ++i) {
    SCOPED_TRACE(ReasonText(static_cast<Reason>(i)));
    // A default string_view has a null data pointer, which a literal never has, so it can mark the
    // entry to pass over without being taken for an empty text. The entry stays in the list to
    // keep the later indexes right.
    if (texts[i].data() == nullptr) continue;  // TooDeep: see NestingDepth
    ReadResult r = Read(texts[i]);
    ASSERT_FALSE(r.ok());
    // Only the reason is compared, since the positions are covered by ErrorCases.
    EXPECT_EQ(r.error().reason, static_cast<Reason>(i));
  }
}

// ---------------------------------------------------------------------------
// Depth

std::string NestedArrays(std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); }

// Builds `levels` objects, each but the innermost holding the next under the key a: 3 gives
// `{"a":{"a":{}}}`. `levels` must be at least 1, because levels - 1 is unsigned and would wrap
// around at 0.
std::string NestedObjects(std::size_t levels) {
  std::string out;
  // Starts at 1 because the innermost object is the `{}` added after the loop, which leaves levels
  // - 1 braces to close.
  for (std::size_t i = 1; i < levels; ++i) out += R"({"a":)";
  out += "{}";
  out += std::string(levels - 1, '}');
  return out;
}

// Tests both sides of the limit, MaxDepth levels accepted and one more refused, for arrays and for
// objects, as the walk reaches a nested object by way of a key and a nested array directly.
TEST(JsonRead, NestingDepth) {
  struct Case {
    std::string_view name;
    std::string (*make)(std::size_t);
    // 1 for `[` and 5 for `{"a":`. It turns a depth into the offset of the bracket that opens it.
    std::size_t bytes_per_level;  // before the innermost opening
  };
  const Case cases[] = {
      {"arrays", NestedArrays, 1},
      {"objects", NestedObjects, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string deepest = c.make(MaxDepth);
    ReadResult r = Read(deepest);
    ASSERT_TRUE(r.ok()) << Describe(r.error());
    // Goes down by the first element or the member a, one step for each container, and ends when
    // the innermost, which is empty, gives a null pointer. A loop, so that the test itself needs
    // no stack for each of the levels.
    std::size_t levels = 0;
    const Value* v = &r.value().root();
    while (v != nullptr && (v->is_array() || v->is_object())) {
      ++levels;
      v = v->is_array() ? (v->items().empty() ? nullptr : &v->items()[0]) : v->Find("a");
    }
    // Guards against a reader that accepts the text but drops or flattens levels, which ok() alone
    // would not show.
    EXPECT_EQ(levels, MaxDepth);

    // Written both ways without trouble, and read back the same.
    const Value& tree = r.value().root();
    const std::string compact = WriteCompact(tree);
    // The generated text has no whitespace and no repeated keys, so the compact form must give it
    // back byte for byte.
    EXPECT_EQ(compact, deepest);
    {
      // The indented form has the same depth and so sits right at the limit too; its whitespace
      // must not count as nesting.
      ReadResult from_indented = Read(WriteIndented(tree));
      ASSERT_TRUE(from_indented.ok()) << Describe(from_indented.error());
      // Compares the trees directly, and the next line compares them through the writer, so a
      // fault in either comparison does not go unnoticed.
      EXPECT_TRUE(Equal(tree, from_indented.value().root()));
      EXPECT_EQ(WriteCompact(from_indented.value().root()), compact);
    }

    // One level more is refused at its opening bracket, for a reason of its
    // own.
    ReadResult too_deep = Read(c.make(MaxDepth + 1));
    // The extra container is empty, yet it is refused: the walk compares the depth with the limit
    // before it moves past the opening bracket, and so before it could see the closing one.
    ASSERT_FALSE(too_deep.ok());
    EXPECT_EQ(too_deep.error().code, ReadError::Code::Invalid);
    EXPECT_EQ(too_deep.error().reason, Reason::TooDeep);
    // The offending bracket is there in the text, so this is not a text that stopped too early.
    EXPECT_FALSE(too_deep.error().at_end);
    // MaxDepth openings come before the refused one. With MaxDepth at 10000 that is offset 10000
    // for arrays and 5 * 10000 = 50000 for objects, at columns 10001 and 50001.
    EXPECT_EQ(too_deep.error().offset, c.bytes_per_level * MaxDepth);
    EXPECT_EQ(too_deep.error().line, 1u);
    EXPECT_EQ(too_deep.error().column, c.bytes_per_level * MaxDepth + 1);
  }
}

// ---------------------------------------------------------------------------
// Top level

TEST(JsonRead, RefutePrefixOnlyWhatNoContinuationCouldMend) {
  // A prefix is refuted only when its fault lies far enough before its end that more bytes could
  // not change it. `message` therefore stands for two outcomes: a text to match, or null when the
  // prefix must be left open.
  struct Case {
    const char* name;
    std::string prefix;
    const char* message;  // nullptr: not refuted
  };
  // Moves the end of a prefix away from its fault. RefutePrefix wants the fault's offset plus 5,
  // the length of `false`, to be within the prefix: `{} x` alone has 3 + 5 = 8 against a size of 4
  // and would be left open, but with the spaces the size is 20.
  const std::string spaces(16, ' ');
  // The rows with `fals` stand on either side of that bound. `[fals` has its fault at 1 and 1 + 5
  // = 6 is more than its 5 bytes, so it may still become `false`. `[falsx` has 6 bytes, just
  // enough, and is refused. In the open text the spaces are part of the string, so the fault is at
  // the very end and nothing is settled.
  const Case cases[] = {
      {"empty", "", nullptr},
      {"NUL bytes", std::string(64, '\0'), "line 1, column 1: expected a value"},
      {"open array", R"({"a": [1, 2)", nullptr},
      {"open text", "[\"abc" + spaces, nullptr},
      {"text after the value", "{} x" + spaces, "line 1, column 4: unexpected text after the JSON value"},
      {"misspelt literal", "[tru " + spaces,
       "line 1, column 2: invalid literal: expected true, false or null"},
      {"literal cut by the end", "[tru", nullptr},
      {"literal near the end", "   [tru", nullptr},
      {"the longest literal cut by the end", "[fals", nullptr},
      {"the longest literal misspelt at the end", "[falsx",
       "line 1, column 2: invalid literal: expected true, false or null"},
      {"trailing comma", "[1,]" + spaces, "line 1, column 4: expected a value"},
      {"fault on a later line", "{\n  \"a\": 1,\n  \"b\" 2" + spaces,
       "line 3, column 7: expected ':' after object key"},
      {"too deep", std::string(10001, '[') + spaces,
       "line 1, column 10001: arrays and objects nested deeper than 10000 levels"},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    const std::optional<ReadError> e = RefutePrefix(tc.prefix);
    if (tc.message == nullptr) {
      // Message() is called only if the expectation fails, and then the optional does hold an
      // error, so the arrow is never used on an empty one.
      EXPECT_FALSE(e.has_value()) << e->Message();
    } else {
      // Stops the test here if nothing was refuted, since the next line dereferences the optional.
      ASSERT_TRUE(e.has_value());
      EXPECT_EQ(e->Message(), tc.message);
    }
  }
}

// Each text is valid JSON with a top level that is no object. `[{}]` is among them because an
// object further in must not satisfy the option.
TEST(JsonRead, ObjectOnlyRefusesOtherTopLevels) {
  const struct {
    std::string_view text;
    // One kind can stand for several rows: both true and false are reported as Boolean.
    Kind found;
    std::string_view message;
  } cases[] = {
      {"null", Kind::Null, "the top level is null, not an object"},
      {"[]", Kind::Array, "the top level is an array, not an object"},
      {"[{}]", Kind::Array, "the top level is an array, not an object"},
      {R"("x")", Kind::String, "the top level is a text, not an object"},
      {"1", Kind::Number, "the top level is a number, not an object"},
      {"true", Kind::Boolean, "the top level is a boolean, not an object"},
      {"false", Kind::Boolean, "the top level is a boolean, not an object"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    ReadResult r = Read(c.text, ReadOptions::ObjectOnly());
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().code, ReadError::Code::NotObject);
    // For this code `found` is the field that carries the cause; the message is made from it,
    // without a line or column.
    EXPECT_EQ(r.error().found, c.found);
    EXPECT_EQ(r.error().Message(), c.message);

    std::string buffer(c.text);
    // The check sits in ReadText, which both readers go through, so the in-place one must report
    // the same kind.
    ReadResult in_place = ReadInPlace(std::span<char>(buffer), ReadOptions::ObjectOnly());
    ASSERT_FALSE(in_place.ok());
    EXPECT_EQ(in_place.error().found, c.found);

    // The same text without the option is accepted, which shows that the refusal came from the
    // option and not from the text.
    EXPECT_TRUE(Read(c.text).ok());
  }

  // The positive case: whitespace before and after the object is no obstacle, as the kind is taken
  // from the root of the tree and not from the first byte of the text.
  ReadResult object = Read(" {\"a\":[]}\n"sv, ReadOptions::ObjectOnly());
  ASSERT_TRUE(object.ok());
  EXPECT_TRUE(object.value().root().Find("a")->is_array());
}

// A document from Read must own the bytes its strings and numbers point into. The reader keeps its
// copy in a string allocated on its own, so moving the document hands over a pointer and leaves
// the characters where they are.
TEST(JsonRead, DocumentOutlivesItsSourceAndMoves) {
  // Short texts fit in a std::string's own storage; views into them must
  // survive moving the document.
  ReadResult r = Read(std::string(R"({"a":"b","c":1.5})"));
  // The temporary string passed to Read is gone by this line, so whatever is read from the
  // document below comes from its own copy.
  ASSERT_TRUE(r.ok());
  Document doc = std::move(r).value();
  // A second move, from one named document to another, after the one out of the result. The checks
  // use only the last owner.
  Document moved = std::move(doc);
  EXPECT_EQ(moved.root().Find("a")->AsString(), "b");
  // Number text is a view of the source bytes as well, so it is checked beside the string.
  EXPECT_EQ(moved.root().Find("c")->AsNumberText(), "1.5");

  std::string source = R"({"k":"v\n"})";
  ReadResult copied = Read(std::string_view(source));
  // Overwrites the caller's text with as many x, before anything is looked up. A tree still
  // pointing into `source` would now show x in its key or value.
  source.assign(source.size(), 'x');
  ASSERT_TRUE(copied.ok());
  // The value holds an escape, so this covers a string that had to be decoded as well as a key
  // that stands as it was.
  EXPECT_EQ(WriteCompact(copied.value().root()), R"({"k":"v\n"})");
}

}  // namespace
}  // namespace json
