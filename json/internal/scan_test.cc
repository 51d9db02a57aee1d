#include "json/internal/scan.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "json/json.h"
#include "json/testing/escapes.h"

namespace json::internal {
namespace {

// Where a scan must stop, by hand: reading at a quotation mark, a reverse
// solidus, a control character and every byte from 0x80; writing also at
// the three characters written as \u escapes.
bool StopsReading(unsigned char b) { return b == '"' || b == '\\' || b < 0x20 || b >= 0x80; }
bool StopsWriting(unsigned char b) { return StopsReading(b) || b == '<' || b == '>' || b == '&'; }

// How the writer writes byte `b` when it stands alone among ASCII letters:
// a byte from 0x80 then begins no well-formed sequence.
std::string WrittenAlone(unsigned char b) {
  if (b >= 0x80) return R"(\ufffd)";
  return std::string(testing::EscapedAscii(static_cast<char>(b)));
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

// Runs of 0 to 40 letters that end where the memory ends (so that a read
// past it is seen under AddressSanitizer), and the same runs followed by
// letters and a stop byte that lie past `end`: every scanner stops at `end`,
// or at a stop byte in the last place before it.
TEST(JsonScan, EveryScannerStopsAtTheEnd) {
  for (const Scanner& scanner : Scanners()) {
    SCOPED_TRACE(scanner.name);
    for (std::size_t n = 0; n <= LastOffset; ++n) {
      SCOPED_TRACE(n);
      const std::unique_ptr<char[]> exact(new char[n]);
      std::memset(exact.get(), 'a', n);
      const char* end = exact.get() + n;
      EXPECT_EQ(scanner.reading(exact.get(), end), end);
      EXPECT_EQ(scanner.writing(exact.get(), end), end);
      if (n > 0) {
        exact[n - 1] = '"';
        EXPECT_EQ(scanner.reading(exact.get(), end), end - 1);
        EXPECT_EQ(scanner.writing(exact.get(), end), end - 1);
      }
      std::string longer = std::string(n, 'a') + std::string(Length, 'a') + '"';
      const char* before = longer.data() + n;
      EXPECT_EQ(scanner.reading(longer.data(), before), before);
      EXPECT_EQ(scanner.writing(longer.data(), before), before);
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
