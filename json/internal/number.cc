#include "json/internal/number.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <system_error>

namespace json::internal {

int CompareMagnitudes(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return a.compare(b);
}

std::string AddMagnitudes(std::string_view a, std::string_view b) {
  std::string out;
  int carry = 0;
  for (std::size_t i = 0; i < std::max(a.size(), b.size()) || carry; ++i) {
    int d = carry;
    if (i < a.size()) d += a[a.size() - 1 - i] - '0';
    if (i < b.size()) d += b[b.size() - 1 - i] - '0';
    out.push_back(static_cast<char>('0' + d % 10));
    carry = d / 10;
  }
  std::reverse(out.begin(), out.end());
  return out;
}

std::string SubtractMagnitudes(std::string_view a, std::string_view b) {
  std::string out;
  int borrow = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    int d = a[a.size() - 1 - i] - '0' - borrow;
    if (i < b.size()) d -= b[b.size() - 1 - i] - '0';
    borrow = d < 0;
    out.push_back(static_cast<char>('0' + (d + 10) % 10));
  }
  while (out.size() > 1 && out.back() == '0') out.pop_back();
  std::reverse(out.begin(), out.end());
  return out;
}

namespace {

// The exponent `negative`, `magnitude` plus `shift`, into d.
void SetExponent(Decimal& d, bool negative, std::string_view magnitude, std::int64_t shift) {
  const bool shift_negative = shift < 0;
  const std::string shift_magnitude =
      std::to_string(shift_negative ? -static_cast<std::uint64_t>(shift) : static_cast<std::uint64_t>(shift));
  std::string sum;
  bool sum_negative;
  if (negative == shift_negative) {
    sum = AddMagnitudes(magnitude, shift_magnitude);
    sum_negative = negative;
  } else if (CompareMagnitudes(magnitude, shift_magnitude) >= 0) {
    sum = SubtractMagnitudes(magnitude, shift_magnitude);
    sum_negative = negative;
  } else {
    sum = SubtractMagnitudes(shift_magnitude, magnitude);
    sum_negative = shift_negative;
  }
  if (sum.size() <= 17) {
    d.exponent = 0;
    for (char c : sum) d.exponent = d.exponent * 10 + (c - '0');
    if (sum_negative) d.exponent = -d.exponent;
  } else {
    d.exponent = 0;
    d.huge_exponent = (sum_negative ? "-" : "+") + sum;
  }
}

// Walks the digits of the number `text` from `i` (after its sign) up to
// its exponent or end: `digit(c)` for each digit from the first that is not
// a leading zero, while it returns true. Sets `point`, the position of the
// decimal point after those leading zeros (value = 0.digits * 10^point).
// Returns false when `digit` stopped it.
template <typename Digit>
bool WalkDigits(std::string_view text, std::size_t& i, std::int64_t& point, Digit&& digit) {
  point = 0;
  bool seen_nonzero = false;
  bool in_fraction = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '.') {
      in_fraction = true;
      continue;
    }
    if (c == 'e' || c == 'E') break;
    if (!seen_nonzero) {
      if (c == '0') {
        if (in_fraction) --point;
        continue;
      }
      seen_nonzero = true;
    }
    if (!in_fraction) ++point;
    if (!digit(c)) return false;
  }
  return true;
}

// The exponent of the number `text` whose digits end at `i` (its 'e' or
// the end): whether it is negative, and its digits without leading zeros
// ("0" when there are none).
std::string_view Exponent(std::string_view text, std::size_t i, bool& negative) {
  negative = false;
  if (i == text.size()) return "0";
  ++i;
  if (text[i] == '+' || text[i] == '-') negative = text[i++] == '-';
  while (i + 1 < text.size() && text[i] == '0') ++i;
  return text.substr(i);
}

// The value of at most 18 decimal digits.
std::int64_t SmallMagnitude(std::string_view digits) {
  std::int64_t e = 0;
  for (char c : digits) e = e * 10 + (c - '0');
  return e;
}

}  // namespace

Decimal ToDecimal(std::string_view text) {
  Decimal d;
  std::size_t i = 0;
  if (text[i] == '-') {
    d.negative = true;
    ++i;
  }
  std::int64_t point = 0;
  std::size_t trailing_zeros = 0;
  WalkDigits(text, i, point, [&](char c) {
    d.digits.push_back(c);
    trailing_zeros = c == '0' ? trailing_zeros + 1 : 0;
    return true;
  });
  d.digits.resize(d.digits.size() - trailing_zeros);
  if (d.digits.empty()) return d;
  bool neg;
  const std::string_view e = Exponent(text, i, neg);
  if (e.size() <= 17) {
    const std::int64_t exp = SmallMagnitude(e);
    d.exponent = point + (neg ? -exp : exp);
    if (d.exponent > -100000000000000000 && d.exponent < 100000000000000000) return d;
    // Past 10^17: the same exponent as a digit string.
    const std::int64_t total = d.exponent;
    SetExponent(d, total < 0, "0", total);
    return d;
  }
  SetExponent(d, neg, e, point);
  return d;
}

bool SameDecimal(const Decimal& a, const Decimal& b) {
  if (a.digits.empty() && b.digits.empty()) return true;
  return a.negative == b.negative && a.exponent == b.exponent && a.huge_exponent == b.huge_exponent &&
         a.digits == b.digits;
}

// ---------------------------------------------------------------------------
// Doubles

bool ReadDoubleStrtod(std::string_view text, double& out) {
  char copy[CanonicalRoom + 16];
  if (text.size() >= sizeof copy) return false;
  std::copy(text.begin(), text.end(), copy);
  copy[text.size()] = '\0';
  char* end = nullptr;
  out = std::strtod(copy, &end);
  // strtod sets ERANGE for subnormal results too, which from_chars gives as
  // they are, so only an infinite result counts as out of range.
  return end == copy + text.size() && std::isfinite(out);
}

#if defined(__cpp_lib_to_chars)
bool ReadDoubleFromChars(std::string_view text, double& out) {
  const auto r = std::from_chars(text.data(), text.data() + text.size(), out);
  return r.ec == std::errc() && r.ptr == text.data() + text.size();
}
#endif

std::span<const NamedDoubleReader> DoubleReaders() {
  static constexpr NamedDoubleReader All[] = {
#if defined(__cpp_lib_to_chars)
    {"from_chars", ReadDoubleFromChars},
#endif
    {"strtod", ReadDoubleStrtod},
  };
  return All;
}

namespace {

// A double's shortest digits are at most 17; a number with more significant
// digits is not any double's shortest form.
constexpr std::size_t MaxDigits = 17;

}  // namespace

std::size_t CanonicalNumber(std::string_view text, char* out, DoubleReader read) {
  // The text's significant digits and decimal exponent, as ToDecimal has
  // them (value = 0.digits * 10^exponent), without a copy.
  std::size_t i = 0;
  const bool negative = text[0] == '-';
  if (negative) ++i;
  char digits[MaxDigits];
  std::size_t n = 0;
  std::size_t zeros = 0;  // zeros after the last nonzero digit, not yet in digits
  std::int64_t point = 0;
  const bool few = WalkDigits(text, i, point, [&](char c) {
    if (c == '0') {
      ++zeros;
      return true;
    }
    if (n + zeros + 1 > MaxDigits) return false;
    for (; zeros > 0; --zeros) digits[n++] = '0';
    digits[n++] = c;
    return true;
  });
  if (!few) return 0;
  if (n == 0) {
    // Zero, whatever its exponent: the double zero, with the text's sign.
    char* o = out;
    if (negative) *o++ = '-';
    *o++ = '0';
    return static_cast<std::size_t>(o - out);
  }
  bool negative_exponent;
  const std::string_view e = Exponent(text, i, negative_exponent);
  // Beyond a double either way; the digits' position cannot make up for an
  // exponent this long in a text that fits in memory.
  if (e.size() > 15) return 0;
  const std::int64_t exponent = point + (negative_exponent ? -SmallMagnitude(e) : SmallMagnitude(e));
  // Doubles reach from about 4.9e-324 to 1.8e308.
  if (exponent > 310 || exponent < -330) return 0;

  // The same value written short, "-d.ddde-x", for the reader.
  char normal[CanonicalRoom];
  char* w = normal;
  if (negative) *w++ = '-';
  *w++ = digits[0];
  if (n > 1) {
    *w++ = '.';
    w = std::copy(digits + 1, digits + n, w);
  }
  *w++ = 'e';
  w = std::to_chars(w, normal + sizeof normal, exponent - 1).ptr;
  double d;
  if (!read(std::string_view(normal, static_cast<std::size_t>(w - normal)), d)) return 0;

  // The shortest digits of that double, "-D.DDDe+XX": the same number?
  char sci[CanonicalRoom];
  const char* const sci_end = std::to_chars(sci, sci + sizeof sci, d, std::chars_format::scientific).ptr;
  const char* s = sci;
  if (*s == '-') ++s;
  char shortest[MaxDigits + 1];
  std::size_t m = 0;
  for (; *s != 'e'; ++s) {
    if (*s != '.') shortest[m++] = *s;
  }
  ++s;
  const bool negative_x = *s == '-';
  int x = 0;
  for (++s; s < sci_end; ++s) x = x * 10 + (*s - '0');
  if (negative_x) x = -x;
  if ((sci[0] == '-') != negative || m != n || !std::equal(digits, digits + n, shortest) ||
      x + 1 != exponent) {
    return 0;
  }

  char* o = out;
  if (negative) *o++ = '-';
  if (x >= -6 && x <= 20) {
    if (x >= 0) {
      const std::size_t whole = static_cast<std::size_t>(x) + 1;
      if (n <= whole) {
        o = std::copy(digits, digits + n, o);
        o = std::fill_n(o, whole - n, '0');
      } else {
        o = std::copy(digits, digits + whole, o);
        *o++ = '.';
        o = std::copy(digits + whole, digits + n, o);
      }
    } else {
      *o++ = '0';
      *o++ = '.';
      o = std::fill_n(o, -x - 1, '0');
      o = std::copy(digits, digits + n, o);
    }
  } else {
    *o++ = digits[0];
    if (n > 1) {
      *o++ = '.';
      o = std::copy(digits + 1, digits + n, o);
    }
    *o++ = 'e';
    *o++ = x < 0 ? '-' : '+';
    o = std::to_chars(o, o + 8, x < 0 ? -x : x).ptr;
  }
  return static_cast<std::size_t>(o - out);
}

bool IsShortInteger(std::string_view text) {
  if (text.size() > 22) return false;
  for (char c : text) {
    if (c == '.' || c == 'e' || c == 'E') return false;
  }
  return text.size() <= 21 || text[0] == '-';
}

}  // namespace json::internal
