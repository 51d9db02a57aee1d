/*
 * Tests number code in layers: arithmetic on digit strings, the exact decimal value built with it,
 * equality of such values, and the canonical text written for doubles. Tables pair inputs with
 * expected results, and the loops over them name the current row in a trace, so a failure shows
 * its input. Equality is asked both of the internal decimals and of the public Equal, which must
 * give the same answer.
 */
#include "json/internal/number.h"

#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "json/json.h"
#include "json/testing/number_cases.h"

namespace json::internal {
namespace {

// For equal lengths CompareMagnitudes returns what string_view::compare gives, where only the sign
// is specified, so results are reduced to -1, 0 or 1 first.
int Sign(int x) { return (x > 0) - (x < 0); }

// The digit-string arithmetic behind exponents of any length, with values
// worked out by hand; borrows and carries through long runs of digits.
TEST(JsonNumber, MagnitudeArithmetic) {
  // Rows need a >= b without leading zeros, since SubtractMagnitudes drops a borrow left after the
  // last digit.
  struct Case {
    std::string_view a, b;
    int compare;
    std::string_view sum;
    std::string_view difference;  // a - b, for a >= b
  };
  const Case cases[] = {
      {"0", "0", 0, "0", "0"},
      {"7", "5", 1, "12", "2"},
      {"10", "10", 0, "20", "0"},
      {"100", "99", 1, "199", "1"},
      {"1000", "1", 1, "1001", "999"},
      {"1234", "999", 1, "2233", "235"},
      {"5000", "4999", 1, "9999", "1"},
      {"99999999999999999999", "1", 1, "100000000000000000000", "99999999999999999998"},
      {"100000000000000000000", "1", 1, "100000000000000000001", "99999999999999999999"},
      {"100000000000000000000", "99999999999999999999", 1, "199999999999999999999", "1"},
      {"123456789012345678901", "98765432109876543210", 1, "222222221122222222111", "24691356902469135691"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " and " + std::string(c.b));
    EXPECT_EQ(Sign(CompareMagnitudes(c.a, c.b)), c.compare);
    EXPECT_EQ(Sign(CompareMagnitudes(c.b, c.a)), -c.compare);
    EXPECT_EQ(AddMagnitudes(c.a, c.b), c.sum);
    // Swapped, the shorter operand comes first, so the loop must run to the longer length.
    EXPECT_EQ(AddMagnitudes(c.b, c.a), c.sum);
    EXPECT_EQ(SubtractMagnitudes(c.a, c.b), c.difference);
  }
  // By characters alone "99" would come after "100", as '9' is above '1'.
  EXPECT_EQ(Sign(CompareMagnitudes("99", "100")), -1);  // length first
}

// A number's exact decimal value, 0.digits * 10^exponent, with exponents of
// 10^17 and more as digit strings.
TEST(JsonNumber, ExactDecimalValues) {
  struct Case {
    std::string_view text;
    bool negative;
    // Empty for zero, where ToDecimal returns before it reads the exponent: "-0.000e5" keeps its
    // sign but has exponent 0.
    std::string_view digits;
    std::int64_t exponent;
    std::string_view huge_exponent;
  };
  // The point's position is added to the written exponent: 1e99999999999999998 gives 1 +
  // 99999999999999998, still 17 digits and an integer, while one more reaches 10^17 and moves to
  // the string.
  const Case cases[] = {
      {"0", false, "", 0, ""},
      {"-0.000e5", true, "", 0, ""},
      {"1", false, "1", 1, ""},
      {"100", false, "1", 3, ""},
      {"0.001", false, "1", -2, ""},
      {"-123.4500", true, "12345", 3, ""},
      {"1.5e-10", false, "15", -9, ""},
      {"1E+02", false, "1", 3, ""},
      {"1e99999999999999998", false, "1", 99999999999999999, ""},
      {"1e99999999999999999", false, "1", 0, "+100000000000000000"},
      {"12e99999999999999999", false, "12", 0, "+100000000000000001"},
      {"0.001e-99999999999999999", false, "1", 0, "-100000000000000001"},
      // 0.1 * 10^(1 - 10^20): the sum of an exponent of 21 digits and the
      // position of the point, with a borrow through 20 zeros.
      {"1e-100000000000000000000", false, "1", 0, "-99999999999999999999"},
      {"10e-100000000000000000000", false, "1", 0, "-99999999999999999998"},
      {"1e100000000000000000000", false, "1", 0, "+100000000000000000001"},
      {"0.00001e100000000000000000000", false, "1", 0, "+99999999999999999996"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const Decimal d = ToDecimal(c.text);
    EXPECT_EQ(d.negative, c.negative);
    EXPECT_EQ(d.digits, c.digits);
    // Stays 0 when huge_exponent is set, so both fields are checked in each row.
    EXPECT_EQ(d.exponent, c.exponent);
    EXPECT_EQ(d.huge_exponent, c.huge_exponent);
  }
}

TEST(JsonNumber, EqualComparesExactValuesAtAnyExponent) {
  struct Pair {
    std::string_view a, b;
    bool equal;
  };
  // Equal pairs can take different paths: 1e100000000000000000 adds its 18-digit exponent as a
  // string, 10e99999999999999999 adds 2 in 64 bits and converts afterwards, and both end at
  // +100000000000000001.
  const Pair pairs[] = {
      {"1", "1.0", true},
      {"1e2", "100", true},
      {"-0", "0", true},
      {"0.1", "0.10000000000000001", false},
      // 10^(9223372036854775810) against 10^(-9223372036854775806): an
      // exponent that wraps in 64 bits.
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
    SCOPED_TRACE(std::string(p.a) + " and " + std::string(p.b));
    EXPECT_EQ(SameDecimal(ToDecimal(p.a), ToDecimal(p.b)), p.equal);
    EXPECT_EQ(Equal(Value::NumberText(p.a), Value::NumberText(p.b)), p.equal);
    // Gives rows expected to differ a true result too.
    EXPECT_TRUE(Equal(Value::NumberText(p.a), Value::NumberText(p.a)));
  }
}

// Every reader of doubles this library has (from_chars and strtod here;
// strtod alone with libc++) gives every number of the table the same bytes.
TEST(JsonNumber, EveryDoubleReaderWritesTheTableAlike) {
  // With no readers the loop below would pass without checking anything.
  ASSERT_FALSE(DoubleReaders().empty());
  for (const NamedDoubleReader& reader : DoubleReaders()) {
    SCOPED_TRACE(reader.name);
    for (const testing::NumberCase& c : testing::NumberCases) {
      SCOPED_TRACE(c.input);
      char out[CanonicalRoom];
      // Here 0 means the input stands as written, whether IsShortInteger skipped the call or
      // CanonicalNumber declined; `out` is then not read.
      const std::size_t n = IsShortInteger(c.input) ? 0 : CanonicalNumber(c.input, out, reader.read);
      EXPECT_EQ(n == 0 ? c.input : std::string_view(out, n), c.written);
    }
  }
}

TEST(JsonNumber, ShortIntegersAreTheirOwnForm) {
  EXPECT_TRUE(IsShortInteger("0"));
  EXPECT_TRUE(IsShortInteger("123456789012345678901"));  // 21 digits
  // 22 characters pass only when the first is a minus sign.
  EXPECT_TRUE(IsShortInteger("-123456789012345678901"));
  EXPECT_FALSE(IsShortInteger("1234567890123456789012"));  // 22 digits
  // Judged by spelling, not value: 1.0 is whole, but its canonical form is "1".
  EXPECT_FALSE(IsShortInteger("1.0"));
  EXPECT_FALSE(IsShortInteger("1e2"));
  EXPECT_FALSE(IsShortInteger("1E2"));
}

}  // namespace
}  // namespace json::internal
