#include "json/internal/scan.h"

#include <cstdio>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "json/json.h"

namespace json::internal {
namespace {

// Written by hand from RFC 8259 section 7 and the writer's escapes, not from
// stops.h: the ASCII bytes that a string does not hold as they are, and how
// the writer writes each. Every other byte below 0x80 is written as it is.
struct Escape {
  unsigned char byte;
  std::string_view written;
};
constexpr Escape Escapes[] = {
    {0x00, R"(\u0000)"}, {0x01, R"(\u0001)"}, {0x02, R"(\u0002)"}, {0x03, R"(\u0003)"}, {0x04, R"(\u0004)"},
    {0x05, R"(\u0005)"}, {0x06, R"(\u0006)"}, {0x07, R"(\u0007)"}, {0x08, R"(\b)"},     {0x09, R"(\t)"},
    {0x0a, R"(\n)"},     {0x0b, R"(\u000b)"}, {0x0c, R"(\f)"},     {0x0d, R"(\r)"},     {0x0e, R"(\u000e)"},
    {0x0f, R"(\u000f)"}, {0x10, R"(\u0010)"}, {0x11, R"(\u0011)"}, {0x12, R"(\u0012)"}, {0x13, R"(\u0013)"},
    {0x14, R"(\u0014)"}, {0x15, R"(\u0015)"}, {0x16, R"(\u0016)"}, {0x17, R"(\u0017)"}, {0x18, R"(\u0018)"},
    {0x19, R"(\u0019)"}, {0x1a, R"(\u001a)"}, {0x1b, R"(\u001b)"}, {0x1c, R"(\u001c)"}, {0x1d, R"(\u001d)"},
    {0x1e, R"(\u001e)"}, {0x1f, R"(\u001f)"}, {'"', R"(\")"},      {'\\', R"(\\)"},     {'<', R"(\u003c)"},
    {'>', R"(\u003e)"},  {'&', R"(\u0026)"},
};

// Where a scan must stop, by hand: reading at a quotation mark, a reverse
// solidus, a control character and every byte from 0x80; writing also at
// the three characters written as \u escapes.
bool StopsReading(unsigned char b) { return b == '"' || b == '\\' || b < 0x20 || b >= 0x80; }
bool StopsWriting(unsigned char b) { return StopsReading(b) || b == '<' || b == '>' || b == '&'; }

// How the writer writes byte `b` when it stands alone among ASCII letters:
// a byte from 0x80 then begins no well-formed sequence.
std::string WrittenAlone(unsigned char b) {
  for (const Escape& e : Escapes) {
    if (e.byte == b) return std::string(e.written);
  }
  if (b >= 0x80) return R"(\ufffd)";
  return std::string(1, static_cast<char>(b));
}

std::string ByteName(int b) {
  char name[8];
  std::snprintf(name, sizeof name, "0x%02x", b);
  return name;
}

constexpr std::size_t Length = 64;
constexpr std::size_t LastOffset = 40;

// Every byte at every offset 0 to 40 of a 64-byte run of letters, through
// every scanner compiled here: each stops right at it when it must, and
// runs to the end when it must not.
TEST(JsonScan, EveryScannerStopsAtEveryStopByteAtEveryOffset) {
  ASSERT_FALSE(Scanners().empty());
  for (const Scanner& scanner : Scanners()) {
    SCOPED_TRACE(scanner.name);
    for (int b = 0; b < 256; ++b) {
      for (std::size_t at = 0; at <= LastOffset; ++at) {
        std::string s(Length, 'a');
        s[at] = static_cast<char>(b);
        const char* begin = s.data();
        const char* end = s.data() + s.size();
        const std::size_t reading = static_cast<std::size_t>(scanner.reading(begin, end) - begin);
        const std::size_t writing = static_cast<std::size_t>(scanner.writing(begin, end) - begin);
        ASSERT_EQ(reading, StopsReading(static_cast<unsigned char>(b)) ? at : Length)
            << "reading " << ByteName(b) << " at " << at;
        ASSERT_EQ(writing, StopsWriting(static_cast<unsigned char>(b)) ? at : Length)
            << "writing " << ByteName(b) << " at " << at;
        // A scan that starts past the byte does not see it.
        ASSERT_EQ(scanner.writing(begin + at + 1, end), end) << ByteName(b) << " at " << at;
      }
    }
  }
}

// The same strings through the writer, with the escape from the table.
TEST(JsonScan, WriterEscapesEveryByteAtEveryOffset) {
  for (int b = 0; b < 256; ++b) {
    for (std::size_t at = 0; at <= LastOffset; ++at) {
      std::string s(Length, 'a');
      s[at] = static_cast<char>(b);
      std::string expected = "\"";
      expected.append(at, 'a');
      expected += WrittenAlone(static_cast<unsigned char>(b));
      expected.append(Length - at - 1, 'a');
      expected += '"';
      ASSERT_EQ(WriteCompact(Value::String(s)), expected) << ByteName(b) << " at " << at;
    }
  }
}

}  // namespace
}  // namespace json::internal
