/*
 * Compares the digit table and the functions that read it with plain strings of digits, over all
 * 256 byte values. The table's entries are checked alone and in pairs, and DecodeHex is run on a
 * list of good and bad inputs.
 */
#include "utils/hex.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "utils/testing/helpers.h"

namespace utils {
namespace {

using testing::ByteName;

constexpr std::string_view LowerDigits = "0123456789abcdef";  // values 0-15
constexpr std::string_view UpperDigits = "ABCDEF";            // values 10-15

// Byte 0 is not found, because the view's length leaves out the literal's terminating NUL.
bool IsLowerDigit(int b) { return LowerDigits.find(static_cast<char>(b)) != std::string_view::npos; }

TEST(HexDigits, EveryByteAgainstTheDigitStrings) {
  int digits = 0;
  for (int b = 0; b < 256; ++b) {
    SCOPED_TRACE("byte " + ByteName(b));
    const char c = static_cast<char>(b);
    unsigned char entry = 0xff;
    int value = -1;
    if (const auto i = LowerDigits.find(c); i != std::string_view::npos) {
      entry = static_cast<unsigned char>(i);
      value = static_cast<int>(i);
    } else if (const auto j = UpperDigits.find(c); j != std::string_view::npos) {
      entry = static_cast<unsigned char>(0x1a + j);  // 0x10, the upper-case flag, and 10-15
      // For 'C', j is 2: the entry is 0x1c and the value 12, since HexDigitValue masks the flag
      // off.
      value = static_cast<int>(10 + j);
    }
    digits += value >= 0;
    EXPECT_EQ(HexDigits[b], entry);
    EXPECT_EQ(HexDigitValue(c), value);
  }
  // 16 bytes from LowerDigits and 6 from UpperDigits.
  EXPECT_EQ(digits, 22);
}

// A caller that takes lower case alone ORs entries and compares once: the
// OR of two entries is below HexUpperCase exactly when both bytes are
// lower-case (or decimal) digits.
TEST(HexDigits, OrOfTwoEntriesIsBelowTheUpperCaseFlagOnlyForLowerCaseDigits) {
  EXPECT_EQ(HexUpperCase, 0x10);
  EXPECT_EQ(HexNotDigit, 0xff);
  for (int a = 0; a < 256; ++a) {
    for (int b = 0; b < 256; ++b) {
      // '9' and 'f' give 0x09 | 0x0f = 0x0f, below 0x10; 'a' and 'A' give 0x0a | 0x1a = 0x1a,
      // which is not.
      const bool lower = (HexDigits[a] | HexDigits[b]) < HexUpperCase;
      if (lower != (IsLowerDigit(a) && IsLowerDigit(b))) {
        ADD_FAILURE() << "bytes " << ByteName(a) << " and " << ByteName(b);
      }
    }
  }
}

TEST(DecodeHex, DigitPairsOfEitherCase) {
  using Bytes = std::array<std::uint8_t, 2>;
  struct Case {
    const char* name;
    std::string_view hex;
    std::optional<Bytes> bytes;
  };
  // Rows with a wrong character still hold four bytes, so they pass the length check and are
  // refused by the digit lookup.
  const Case cases[] = {
      {"lower case", "c7a6", Bytes{0xc7, 0xa6}},
      {"upper case", "C7A6", Bytes{0xc7, 0xa6}},
      {"mixed case", "c7A6", Bytes{0xc7, 0xa6}},
      {"extremes", "00ff", Bytes{0x00, 0xff}},
      {"every decimal digit", "9081", Bytes{0x90, 0x81}},
      {"one digit short", "c7a", std::nullopt},
      {"one digit over", "c7a60", std::nullopt},
      {"empty", "", std::nullopt},
      {"g is no digit", "c7g6", std::nullopt},
      {"G is no digit", "C7G6", std::nullopt},
      {"a space", "c7 6", std::nullopt},
      {"a sign", "-7a6", std::nullopt},
      {"a byte above 0x7f", "c7\xc3\xa6", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DecodeHex<2>(c.hex), c.bytes);
  }
  // Evaluated while compiling, so DecodeHex must stay usable in constant expressions: 10 << 4 | 15
  // is 0xaf.
  static_assert(DecodeHex<1>("Af") == std::array<std::uint8_t, 1>{0xaf});
}

}  // namespace
}  // namespace utils
