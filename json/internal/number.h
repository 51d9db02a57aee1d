// File: number.h
//
// Internal to the json library; do not include from elsewhere.
//
// Numbers kept as the text they were read from: their exact decimal value,
// for comparing them, and the canonical form the writer gives them (the
// shortest digits that read back to the same double, when that has the same
// decimal value as the text).

#ifndef JSON_INTERNAL_NUMBER_H_
#define JSON_INTERNAL_NUMBER_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace json::internal {

// Decimal
//
// A number's decimal value as sign, significant digits (no leading or
// trailing zeros) and a power of ten: value = 0.digits * 10^exponent. Zero
// has no digits. Exact for any exponent: one of 10^17 or more in magnitude
// is held as a digit string instead.
struct Decimal {
  bool negative = false;
  std::string digits;
  std::int64_t exponent = 0;
  // Signed decimal digits without leading zeros, in place of `exponent`.
  std::string huge_exponent;
};

// The decimal value of `text`, a valid RFC 8259 number.
Decimal ToDecimal(std::string_view text);
// Whether two values are the same number (all zeros are the same).
bool SameDecimal(const Decimal& a, const Decimal& b);

// Arithmetic on magnitudes: decimal digit strings without leading zeros
// ("0" for zero), for exponents too large for an int64.
int CompareMagnitudes(std::string_view a, std::string_view b);
std::string AddMagnitudes(std::string_view a, std::string_view b);
// a - b, for a >= b.
std::string SubtractMagnitudes(std::string_view a, std::string_view b);

// A reader of doubles: the nearest double to the number `text` (short, as
// CanonicalNumber gives it), or false when that is not finite.
using DoubleReader = bool (*)(std::string_view text, double& out);
bool ReadDoubleStrtod(std::string_view text, double& out);
#if defined(__cpp_lib_to_chars)
bool ReadDoubleFromChars(std::string_view text, double& out);
#endif

struct NamedDoubleReader {
  std::string_view name;
  DoubleReader read;
};
// Every reader this standard library has, the one CanonicalNumber uses
// first: std::from_chars where there is one for doubles (not in libc++
// before 20, so not on macOS), strtod everywhere.
std::span<const NamedDoubleReader> DoubleReaders();

// Room CanonicalNumber needs at `out`.
inline constexpr std::size_t CanonicalRoom = 32;

// CanonicalNumber
//
// Writes the canonical form of the number `text` at `out` (CanonicalRoom
// bytes) and returns its length, or returns 0 when the number is to be
// written as it stands: when a double cannot hold it, or would change its
// value. Allocates nothing.
//
// The canonical form is the shortest digit string that reads back to the
// same double; plain notation from 1e-6 up to below 1e21 (no trailing point
// or zeros), otherwise one digit, the others after a point, "e", the sign
// and the exponent; -0 for negative zero.
//
// Example:
//   CanonicalNumber("1.0", out)       // "1"
//   CanonicalNumber("0.0000001", out) // "1e-7"
//   CanonicalNumber("1E21", out)      // "1e+21"
//   CanonicalNumber("0.1000000000000000000001", out)   // 0: as it stands
std::size_t CanonicalNumber(std::string_view text, char* out, DoubleReader read = DoubleReaders()[0].read);

// IsShortInteger
//
// Whether `text` is an integer of at most 21 digits, which is its own
// canonical form: a double that holds it has the same integer as its
// shortest digits, in plain notation; one that does not leaves it as it
// stands.
bool IsShortInteger(std::string_view text);

}  // namespace json::internal

#endif  // JSON_INTERNAL_NUMBER_H_
