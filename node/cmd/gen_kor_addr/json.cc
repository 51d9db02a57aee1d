#include "node/cmd/gen_kor_addr/json.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>
#include <utility>

#if defined(__linux__) || defined(__APPLE__)
#include <sys/mman.h>
#include <unistd.h>
#endif

// KOR_JSON_PORTABLE builds the portable scanners only, so that tests can
// cover them on machines that have the vector ones.
#if defined(__SSE2__) && !defined(KOR_JSON_PORTABLE)
#include <emmintrin.h>
#define KOR_JSON_SSE2 1
#endif

#include "utils/memory.h"
#include "utils/utf8.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KOR_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define KOR_ASAN 1
#endif
#if defined(KOR_ASAN)
#include <sanitizer/asan_interface.h>
#endif

namespace json {

std::string_view KindName(Kind kind) {
  switch (kind) {
    case Kind::Null: return "null";
    case Kind::Boolean: return "a boolean";
    case Kind::Number: return "a number";
    case Kind::Text: return "a text";
    case Kind::Array: return "an array";
    case Kind::Object: return "an object";
  }
  return "an unknown value";
}

// ---------------------------------------------------------------------------
// Bytes and UTF-8

namespace {

constexpr std::uint64_t Ones = 0x0101010101010101ULL;
constexpr std::uint64_t Highs = 0x8080808080808080ULL;

inline std::uint64_t Load8(const char* p) {
  std::uint64_t x;
  std::memcpy(&x, p, 8);
  return x;
}

// Nonzero when some byte of `x` is zero. It may also flag a byte above a
// zero byte, which is harmless: callers look at the flagged word byte by
// byte.
inline std::uint64_t HasZero(std::uint64_t x) { return (x - Ones) & ~x & Highs; }
inline std::uint64_t HasByte(std::uint64_t x, unsigned char b) {
  return HasZero(x ^ (Ones * b));
}
// Nonzero when some byte of `x` is below n (n <= 128), or at or above 0x80.
inline std::uint64_t HasBelowOrHigh(std::uint64_t x, unsigned char n) {
  return ((x - Ones * n) | x) & Highs;
}

// In the masks above, a borrow only ever reaches the bytes above a flagged
// one, so the lowest flag is exact.
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr bool LittleEndian = true;
#else
constexpr bool LittleEndian = false;
#endif

// The bytes that end a plain run in a text: for reading, a quotation mark,
// reverse solidus, control character or non-ASCII byte; for writing, also
// the three characters written escaped.
enum class Stops { Reading, Writing };

// Skips blocks of 16 bytes with no stop, with SSE2 where there is SSE2.
// Returns the first stop, or a position fewer than 16 bytes before `end`
// with no stop before it.
template <Stops S>
inline const char* SkipBlocks(const char* p, const char* end) {
#if defined(KOR_JSON_SSE2)
  while (end - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    // Signed, bytes of 0x80 and above are negative: below 0x20 takes both.
    __m128i m = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\\')));
    m = _mm_or_si128(m, _mm_cmplt_epi8(v, _mm_set1_epi8(0x20)));
    if constexpr (S == Stops::Writing) {
      m = _mm_or_si128(m, _mm_cmpeq_epi8(v, _mm_set1_epi8('<')));
      m = _mm_or_si128(m, _mm_cmpeq_epi8(v, _mm_set1_epi8('>')));
      m = _mm_or_si128(m, _mm_cmpeq_epi8(v, _mm_set1_epi8('&')));
    }
    const int bits = _mm_movemask_epi8(m);
    if (bits != 0) return p + __builtin_ctz(static_cast<unsigned>(bits));
    p += 16;
  }
#else
  (void)end;
#endif
  return p;
}

// Skips words of eight bytes that Special flags nothing in; Special maps
// a word to a mask with the high bit of each flagged byte set. Returns the
// first flagged byte, or a position fewer than eight bytes before `end`
// with none flagged before it.
template <typename Special>
inline const char* SkipWords(const char* p, const char* end, Special special) {
  while (end - p >= 8) {
    const std::uint64_t mask = special(Load8(p));
    if (mask != 0) {
      if constexpr (LittleEndian) return p + (__builtin_ctzll(mask) >> 3);
      break;  // the caller looks at the bytes one by one
    }
    p += 8;
  }
  return p;
}

// A quotation mark, reverse solidus, control character or non-ASCII byte.
inline std::uint64_t TextSpecial(std::uint64_t x) {
  return HasByte(x, '"') | HasByte(x, '\\') | HasBelowOrHigh(x, 0x20);
}

using utils::Utf8Length;

constexpr char Replacement[] = "\xEF\xBF\xBD";  // U+FFFD

inline std::size_t EncodeUtf8(std::uint32_t cp, char* out) {
  if (cp < 0x80) {
    out[0] = static_cast<char>(cp);
    return 1;
  }
  if (cp < 0x800) {
    out[0] = static_cast<char>(0xC0 | cp >> 6);
    out[1] = static_cast<char>(0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp < 0x10000) {
    out[0] = static_cast<char>(0xE0 | cp >> 12);
    out[1] = static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    out[2] = static_cast<char>(0x80 | (cp & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | cp >> 18);
  out[1] = static_cast<char>(0x80 | (cp >> 12 & 0x3F));
  out[2] = static_cast<char>(0x80 | (cp >> 6 & 0x3F));
  out[3] = static_cast<char>(0x80 | (cp & 0x3F));
  return 4;
}

int CompareKeys(std::string_view a, std::string_view b) {
  // char_traits<char>::compare compares as unsigned char.
  return a.compare(b);
}

// ---------------------------------------------------------------------------
// Decimal values of number texts

// A number's decimal value as sign, significant digits (no leading or
// trailing zeros) and a power of ten: value = 0.digits * 10^exponent.
// Zero has no digits.
struct Decimal {
  bool negative = false;
  std::string digits;
  std::int64_t exponent = 0;
  // An exponent of 10^17 or more in magnitude, in place of `exponent`:
  // signed decimal digits without leading zeros.
  std::string huge_exponent;
};

// Decimal digit strings without leading zeros, for exponents too large for
// an int64.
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

// a - b for a >= b.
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

// `text` is a valid RFC 8259 number.
Decimal ToDecimal(std::string_view text) {
  Decimal d;
  std::size_t i = 0;
  if (text[i] == '-') {
    d.negative = true;
    ++i;
  }
  std::int64_t point = 0;  // digits before the decimal point, after zeros
  bool seen_nonzero = false;
  bool in_fraction = false;
  std::size_t trailing_zeros = 0;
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
    d.digits.push_back(c);
    trailing_zeros = c == '0' ? trailing_zeros + 1 : 0;
  }
  d.digits.resize(d.digits.size() - trailing_zeros);
  if (d.digits.empty()) return d;
  bool neg = false;
  std::string_view e = "0";
  if (i < text.size()) {
    ++i;
    if (text[i] == '+' || text[i] == '-') neg = text[i++] == '-';
    while (i + 1 < text.size() && text[i] == '0') ++i;
    e = text.substr(i);
  }
  if (e.size() <= 17) {
    std::int64_t exp = 0;
    for (char c : e) exp = exp * 10 + (c - '0');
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
  return a.negative == b.negative && a.exponent == b.exponent &&
         a.huge_exponent == b.huge_exponent && a.digits == b.digits;
}

bool ToDouble(std::string_view text, double& out) {
#if defined(__cpp_lib_to_chars)
  const auto r = std::from_chars(text.data(), text.data() + text.size(), out);
  return r.ec == std::errc() && r.ptr == text.data() + text.size();
#else
  const std::string copy(text);
  char* end = nullptr;
  out = std::strtod(copy.c_str(), &end);
  // strtod sets ERANGE for subnormal results too, which from_chars gives as
  // they are, so only an infinite result counts as out of range. A number
  // too small becomes zero here, whose decimal value differs from the
  // text's, so it is written as it stands, as on the other path.
  return end == copy.c_str() + copy.size() && std::isfinite(out);
#endif
}

// Writes the canonical form of the number `text` into `out`, which has room
// for 32 bytes, and returns its length; returns 0 when the number is to be
// written as it stands.
std::size_t CanonicalNumber(std::string_view text, char* out) {
  double d;
  if (!ToDouble(text, d)) return 0;  // out of a double's range
  char sci[32];
  const auto r = std::to_chars(sci, sci + sizeof sci, d, std::chars_format::scientific);
  const std::string_view shortest(sci, static_cast<std::size_t>(r.ptr - sci));
  if (!SameDecimal(ToDecimal(text), ToDecimal(shortest))) return 0;

  // shortest is "-?D(.DDD)?e[+-]XX".
  std::size_t i = 0;
  char* o = out;
  if (shortest[i] == '-') *o++ = shortest[i++];
  char digits[24];
  std::size_t n = 0;
  for (; shortest[i] != 'e'; ++i) {
    if (shortest[i] != '.') digits[n++] = shortest[i];
  }
  ++i;
  const bool neg_exp = shortest[i] == '-';
  int x = 0;
  for (++i; i < shortest.size(); ++i) x = x * 10 + (shortest[i] - '0');
  if (neg_exp) x = -x;

  if (d == 0) {
    *o++ = '0';
  } else if (x >= -6 && x <= 20) {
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

// An integer text of up to 21 digits is its own canonical form: when a
// double holds it, its shortest digits are the same integer in plain
// notation; when not, it is written as it stands anyway.
inline bool IsShortInteger(std::string_view text) {
  if (text.size() > 22) return false;
  for (char c : text) {
    if (c == '.' || c == 'e' || c == 'E') return false;
  }
  return text.size() <= 21 || text[0] == '-';
}

}  // namespace

// ---------------------------------------------------------------------------
// Value

Value Value::Boolean(bool b) { return Value(b ? Tag::True : Tag::False, 0, nullptr); }

Value Value::NumberText(std::string_view text) {
  return Value(Tag::NumberText, text.size(), text.data());
}

Value Value::Integer(std::int64_t i) {
  Value v(Tag::Integer, 0, nullptr);
  v.int_ = i;
  return v;
}

Value Value::Text(std::string_view utf8) {
  return Value(Tag::Text, utf8.size(), utf8.data());
}

Value Value::CompactTextOf(const Value* tree) {
  return Value(Tag::CompactText, 0, tree);
}

Kind Value::kind() const {
  switch (tag()) {
    case Tag::Null: return Kind::Null;
    case Tag::False:
    case Tag::True: return Kind::Boolean;
    case Tag::NumberText:
    case Tag::Integer: return Kind::Number;
    case Tag::Text:
    case Tag::CompactText: return Kind::Text;
    case Tag::Array: return Kind::Array;
    case Tag::Object: return Kind::Object;
  }
  return Kind::Null;
}

std::optional<bool> Value::AsBoolean() const {
  if (tag() == Tag::True) return true;
  if (tag() == Tag::False) return false;
  return std::nullopt;
}

std::optional<std::string_view> Value::AsNumberText() const {
  if (tag() != Tag::NumberText) return std::nullopt;
  return std::string_view(static_cast<const char*>(ptr_), size());
}

std::optional<std::int64_t> Value::AsInteger() const {
  if (tag() == Tag::Integer) return int_;
  if (tag() != Tag::NumberText) return std::nullopt;
  const char* p = static_cast<const char*>(ptr_);
  std::int64_t i;
  const auto r = std::from_chars(p, p + size(), i);
  if (r.ec != std::errc() || r.ptr != p + size()) return std::nullopt;
  return i;
}

std::optional<std::string_view> Value::AsText() const {
  if (tag() != Tag::Text) return std::nullopt;
  return std::string_view(static_cast<const char*>(ptr_), size());
}

std::span<Value> Value::items() const {
  if (tag() != Tag::Array) return {};
  return {static_cast<Value*>(const_cast<void*>(ptr_)), size()};
}

std::span<Member> Value::members() const {
  if (tag() != Tag::Object) return {};
  return {static_cast<Member*>(const_cast<void*>(ptr_)), size()};
}

namespace {

// The first member of the sorted `m` whose key is not below `key`.
std::span<Member>::iterator LowerBound(std::span<Member> m, std::string_view key) {
  return std::lower_bound(m.begin(), m.end(), key, [](const Member& a, std::string_view k) {
    return CompareKeys(a.key, k) < 0;
  });
}

}  // namespace

Value* Value::Find(std::string_view key) const {
  const std::span<Member> m = members();
  const auto it = LowerBound(m, key);
  if (it == m.end() || it->key != key) return nullptr;
  return &it->value;
}

// ---------------------------------------------------------------------------
// Equal

namespace {

Decimal NumberDecimal(const Value& v) {
  if (auto t = v.AsNumberText()) return ToDecimal(*t);
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, *v.AsInteger());
  return ToDecimal(std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)));
}

}  // namespace

bool Equal(const Value& a, const Value& b) {
  std::vector<std::pair<const Value*, const Value*>> todo{{&a, &b}};
  while (!todo.empty()) {
    auto [x, y] = todo.back();
    todo.pop_back();
    if (x->kind() != y->kind()) return false;
    switch (x->kind()) {
      case Kind::Null: break;
      case Kind::Boolean:
        if (x->AsBoolean() != y->AsBoolean()) return false;
        break;
      case Kind::Number:
        if (!SameDecimal(NumberDecimal(*x), NumberDecimal(*y))) return false;
        break;
      case Kind::Text: {
        std::string texts[2];
        const Value* both[2] = {x, y};
        for (int i = 0; i < 2; ++i) {
          if (both[i]->tag() == Value::Tag::CompactText) {
            texts[i] = WriteCompact(*static_cast<const Value*>(both[i]->ptr_));
          } else {
            texts[i] = *both[i]->AsText();
          }
        }
        if (texts[0] != texts[1]) return false;
        break;
      }
      case Kind::Array: {
        auto xs = x->items(), ys = y->items();
        if (xs.size() != ys.size()) return false;
        for (std::size_t i = 0; i < xs.size(); ++i) todo.push_back({&xs[i], &ys[i]});
        break;
      }
      case Kind::Object: {
        auto xs = x->members(), ys = y->members();
        if (xs.size() != ys.size()) return false;
        for (std::size_t i = 0; i < xs.size(); ++i) {
          if (xs[i].key != ys[i].key) return false;
          todo.push_back({&xs[i].value, &ys[i].value});
        }
        break;
      }
    }
  }
  return true;
}

// ---------------------------------------------------------------------------
// Arena

struct Arena::Block {
  Block* next;
  std::size_t size;
};

namespace {

constexpr std::size_t Align = alignof(std::max_align_t);
constexpr std::size_t FirstBlock = std::size_t{64} << 10;
constexpr std::size_t LargestBlock = std::size_t{64} << 20;

}  // namespace

Arena::Arena() = default;

Arena::~Arena() {
  while (blocks_ != nullptr) {
    Block* next = blocks_->next;
    std::free(blocks_);
    blocks_ = next;
  }
}

Arena::Arena(Arena&& other) noexcept
    : blocks_(std::exchange(other.blocks_, nullptr)),
      pos_(std::exchange(other.pos_, nullptr)),
      end_(std::exchange(other.end_, nullptr)) {}

Arena& Arena::operator=(Arena&& other) noexcept {
  if (this != &other) {
    this->~Arena();
    blocks_ = std::exchange(other.blocks_, nullptr);
    pos_ = std::exchange(other.pos_, nullptr);
    end_ = std::exchange(other.end_, nullptr);
  }
  return *this;
}

void* Arena::Allocate(std::size_t bytes) {
  bytes = (bytes + Align - 1) & ~(Align - 1);
  if (static_cast<std::size_t>(end_ - pos_) < bytes) {
    const std::size_t last = blocks_ != nullptr ? blocks_->size : FirstBlock / 2;
    const std::size_t grown = std::min(last * 2, LargestBlock);
    const std::size_t header = (sizeof(Block) + Align - 1) & ~(Align - 1);
    const std::size_t size = std::max(grown, bytes + header);
    Block* b = static_cast<Block*>(utils::AllocateLarge(size));
    b->size = size;
    b->next = blocks_;
    blocks_ = b;
    pos_ = reinterpret_cast<char*>(b) + header;
    end_ = reinterpret_cast<char*>(b) + size;
  }
  void* p = pos_;
  pos_ += bytes;
  return p;
}

std::string_view Arena::Copy(std::string_view bytes) {
  if (bytes.empty()) return {};
  char* p = static_cast<char*>(Allocate(bytes.size()));
  std::memcpy(p, bytes.data(), bytes.size());
  return {p, bytes.size()};
}

Value Arena::NewArray(std::size_t n) {
  Value* items = static_cast<Value*>(Allocate(n * sizeof(Value)));
  std::uninitialized_fill_n(items, n, Value());
  return Value(Value::Tag::Array, n, items);
}

namespace {

// Puts members[0, n) in ascending key order, keeping of equal keys only
// the last one given, into `out`, which has room for n members. Returns how
// many were written.
std::size_t SortMembers(const Member* members, std::size_t n, Member* out) {
  bool sorted = true;
  for (std::size_t i = 1; i < n && sorted; ++i) {
    sorted = CompareKeys(members[i - 1].key, members[i].key) < 0;
  }
  if (sorted) {
    std::copy(members, members + n, out);
    return n;
  }
  std::size_t w = 0;
  if (n <= 16) {
    // Insertion sort, stable, so that of equal keys the later one given
    // ends up last and wins.
    std::copy(members, members + n, out);
    for (std::size_t i = 1; i < n; ++i) {
      const Member m = out[i];
      std::size_t j = i;
      for (; j > 0 && CompareKeys(m.key, out[j - 1].key) < 0; --j) out[j] = out[j - 1];
      out[j] = m;
    }
    for (std::size_t i = 0; i < n; ++i) {
      if (w > 0 && out[w - 1].key == out[i].key) {
        out[w - 1] = out[i];
      } else {
        out[w++] = out[i];
      }
    }
    return w;
  }
  // Sort an index by eight bytes of each key, big-endian, taken after the
  // head that all keys share (often "0x" before hex digits): a stable radix
  // sort, one pass per byte that is not the same in every prefix. Only keys
  // with equal prefixes are then compared whole.
  struct Entry {
    std::uint64_t prefix;
    std::size_t index;
  };
  // The index is built in the upper half of `out`, which it fills last:
  // writing out[w] for w <= i only overwrites entries below i + 1, which
  // have been read by then.
  static_assert(sizeof(Member) == 2 * sizeof(Entry));
  Entry* order = reinterpret_cast<Entry*>(out) + n;
  std::unique_ptr<Entry[]> spare_buffer(new Entry[n]);
  Entry* spare = spare_buffer.get();
  const std::string_view first = members[0].key;
  std::size_t head = std::min<std::size_t>(first.size(), 32);
  for (std::size_t i = 1; i < n && head > 0; ++i) {
    const std::string_view k = members[i].key;
    const std::size_t limit = std::min(head, k.size());
    std::size_t j = 0;
    while (j < limit && k[j] == first[j]) ++j;
    head = j;
  }
  std::size_t counts[8][256] = {};
  for (std::size_t i = 0; i < n; ++i) {
    const std::string_view k = members[i].key.substr(head);
    std::uint64_t prefix = 0;
    if (k.size() >= 8) {
      unsigned char b[8];
      std::memcpy(b, k.data(), 8);
      for (unsigned char c : b) prefix = prefix << 8 | c;
    } else {
      for (std::size_t j = 0; j < 8; ++j) {
        prefix = prefix << 8 | (j < k.size() ? static_cast<unsigned char>(k[j]) : 0);
      }
    }
    order[i] = {prefix, i};
    for (int d = 0; d < 8; ++d) ++counts[d][prefix >> (8 * d) & 0xff];
  }
  for (int d = 0; d < 8; ++d) {
    std::size_t* count = counts[d];
    if (count[order[0].prefix >> (8 * d) & 0xff] == n) continue;  // one value: nothing to do
    std::size_t sum = 0;
    for (int b = 0; b < 256; ++b) sum += std::exchange(count[b], sum);
    for (std::size_t i = 0; i < n; ++i) {
      const Entry e = order[i];
      spare[count[e.prefix >> (8 * d) & 0xff]++] = e;
    }
    std::swap(order, spare);
  }
  if (order == spare_buffer.get()) {
    std::copy(order, order + n, spare);
    order = spare;
  }
  spare_buffer.reset();
  for (std::size_t i = 0; i < n;) {
    std::size_t j = i + 1;
    while (j < n && order[j].prefix == order[i].prefix) ++j;
    auto less = [members](const Entry& a, const Entry& b) {
      return CompareKeys(members[a.index].key, members[b.index].key) < 0;
    };
    if (j - i > 16) {
      std::stable_sort(order + i, order + j, less);
    } else {
      for (std::size_t k = i + 1; k < j; ++k) {
        const Entry e = order[k];
        std::size_t m = k;
        for (; m > i && less(e, order[m - 1]); --m) order[m] = order[m - 1];
        order[m] = e;
      }
    }
    i = j;
  }
  constexpr std::size_t Ahead = 16;
  for (std::size_t i = 0; i < n; ++i) {
    if (i + Ahead < n) __builtin_prefetch(&members[order[i + Ahead].index]);
    const Member& m = members[order[i].index];
    if (w > 0 && order[i].prefix == order[i - 1].prefix && out[w - 1].key == m.key) {
      out[w - 1] = m;  // a later one of a repeated key wins
    } else {
      out[w++] = m;
    }
  }
  return w;
}

}  // namespace

Value Arena::NewObject(std::span<const Member> members) {
  Member* out = static_cast<Member*>(Allocate(members.size() * sizeof(Member)));
  const std::size_t n = SortMembers(members.data(), members.size(), out);
  return Value(Value::Tag::Object, n, out);
}

Value Arena::NewObject(std::initializer_list<Member> members) {
  return NewObject(std::span<const Member>(members.begin(), members.size()));
}

void Arena::Set(Value& object, std::string_view key, Value value) {
  if (Value* v = object.Find(key)) {
    *v = value;
    return;
  }
  const std::span<Member> m = object.members();
  const auto at = LowerBound(m, key);
  const std::size_t pos = static_cast<std::size_t>(at - m.begin());
  Member* out = static_cast<Member*>(Allocate((m.size() + 1) * sizeof(Member)));
  std::copy(m.begin(), m.begin() + pos, out);
  out[pos] = Member{key, value};
  std::copy(m.begin() + pos, m.end(), out + pos + 1);
  object = Value(Value::Tag::Object, m.size() + 1, out);
}

bool Arena::Remove(Value& object, std::string_view key) {
  const std::span<Member> m = object.members();
  const auto at = LowerBound(m, key);
  if (at == m.end() || at->key != key) return false;
  std::copy(at + 1, m.end(), at);
  object.set_size(m.size() - 1);
  return true;
}

// ---------------------------------------------------------------------------
// Reading

std::string ReadError::Message() const {
  if (code == Code::NotObject) {
    return "the top level is " + std::string(KindName(found)) + ", not an object";
  }
  return "line " + std::to_string(line) + ", column " + std::to_string(column) + ": " + reason;
}

class Parser {
 public:
  Parser(char* data, std::size_t size, Arena& arena, const ReadOptions& options)
      : begin_(data), p_(data), end_(data + size), line_start_(data), arena_(arena), options_(options) {}

  // Reads the whole text into `out`; false on failure with error_ set.
  bool Run(Value& out);

  ReadError TakeError() { return std::move(error_); }

  static ReadResult Read(char* data, std::size_t size, Document doc, bool object_only,
                         const ReadOptions& options);
  static ReadResult ReadOwned(std::string&& text, bool object_only);

 private:
  struct Frame {
    bool object;
    bool skip;          // its content is checked but not kept
    std::size_t start;  // first element or member of this container on the scratch stacks
  };

  // Whether the value being read is to be checked only.
  bool Skipping() const {
    return !frames_.empty() && (frames_.back().skip || (frames_.size() == 1 && skip_member_));
  }
  void Release(char* from, char* to);

  bool Fail(const char* at, const char* reason);
  void SkipSpace() {
    while (p_ < end_) {
      const char c = *p_;
      if (c == ' ' || c == '\t' || c == '\r') {
        ++p_;
      } else if (c == '\n') {
        ++line_;
        line_start_ = ++p_;
      } else {
        break;
      }
    }
  }
  // The first quotation mark, reverse solidus, control character or
  // non-ASCII byte at or after p, or end_.
  char* SkipPlain(char* p) const {
    p = const_cast<char*>(SkipWords(SkipBlocks<Stops::Reading>(p, end_), end_, TextSpecial));
    while (p < end_) {
      const unsigned char c = static_cast<unsigned char>(*p);
      if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
      ++p;
    }
    return p;
  }
  bool ParseText(std::string_view& out);
  bool ParseTextSlow(char* start, std::string_view& out);
  bool ParseEscape(char*& w);
  bool ParseNumber(Value& out);
  bool ParseLiteral(Value& out);
  bool ParseKey();
  Value CloseObject(std::size_t start);
  Value CloseArray(std::size_t start);

  char* const begin_;
  char* p_;
  char* const end_;
  std::uint64_t line_ = 1;
  const char* line_start_;
  Arena& arena_;
  const ReadOptions& options_;
  bool skip_member_ = false;  // the current member of the top-level object is not kept
  std::vector<Frame> frames_;
  std::vector<Value> items_;
  std::vector<Member> members_;
  std::string spill_;
  ReadError error_{ReadError::Code::Invalid, {}, 0, 0, 0, Kind::Null};
};

bool Parser::Fail(const char* at, const char* reason) {
  error_.code = ReadError::Code::Invalid;
  error_.reason = at >= end_ ? std::string("unexpected end of input: ") + reason : reason;
  error_.offset = static_cast<std::uint64_t>(at - begin_);
  error_.line = line_;
  error_.column = static_cast<std::uint64_t>(at - line_start_) + 1;
  return false;
}

bool Parser::ParseKey() {
  if (p_ == end_ || *p_ != '"') return Fail(p_, "expected '\"' to begin an object key");
  std::string_view key;
  if (!ParseText(key)) return false;
  SkipSpace();
  if (p_ == end_ || *p_ != ':') return Fail(p_, "expected ':' after object key");
  ++p_;
  SkipSpace();
  if (frames_.back().skip) return true;
  if (frames_.size() == 1 && !options_.top_level_keys.empty()) {
    const auto& keep = options_.top_level_keys;
    skip_member_ = std::find(keep.begin(), keep.end(), key) == keep.end();
    if (skip_member_) return true;
  }
  members_.push_back(Member{key, Value()});
  return true;
}

Value Parser::CloseObject(std::size_t start) {
  const std::size_t n = members_.size() - start;
  Member* out = static_cast<Member*>(arena_.Allocate(n * sizeof(Member)));
  const std::size_t kept = SortMembers(members_.data() + start, n, out);
  members_.resize(start);
  return Value(Value::Tag::Object, kept, out);
}

Value Parser::CloseArray(std::size_t start) {
  const std::size_t n = items_.size() - start;
  Value* out = static_cast<Value*>(arena_.Allocate(n * sizeof(Value)));
  std::copy(items_.begin() + static_cast<std::ptrdiff_t>(start), items_.end(), out);
  items_.resize(start);
  return Value(Value::Tag::Array, n, out);
}

bool Parser::Run(Value& out) {
  SkipSpace();
  Value v;
  for (;;) {
    // A value begins at p_.
    if (p_ == end_) return Fail(p_, "expected a value");
    switch (*p_) {
      case '{':
      case '[': {
        if (frames_.size() >= MaxDepth) {
          return Fail(p_, "arrays and objects nested deeper than 10000 levels");
        }
        const bool object = *p_ == '{';
        ++p_;
        SkipSpace();
        if (p_ < end_ && *p_ == (object ? '}' : ']')) {
          ++p_;
          v = object ? Value(Value::Tag::Object, 0, nullptr) : Value(Value::Tag::Array, 0, nullptr);
          break;
        }
        frames_.push_back(Frame{object, Skipping(), object ? members_.size() : items_.size()});
        if (object && !ParseKey()) return false;
        continue;
      }
      case '"': {
        std::string_view text;
        if (!ParseText(text)) return false;
        v = Value::Text(text);
        break;
      }
      case 't':
      case 'f':
      case 'n':
        if (!ParseLiteral(v)) return false;
        break;
      default:
        if (*p_ == '-' || (*p_ >= '0' && *p_ <= '9')) {
          if (!ParseNumber(v)) return false;
          break;
        }
        return Fail(p_, "expected a value");
    }

    // v is complete: store it in its container, and close every container
    // that ends here.
    for (;;) {
      if (frames_.empty()) {
        SkipSpace();
        if (p_ != end_) return Fail(p_, "unexpected text after the JSON value");
        out = v;
        return true;
      }
      const Frame f = frames_.back();
      if (!Skipping()) {
        if (f.object) {
          members_.back().value = v;
        } else {
          items_.push_back(v);
        }
      }
      SkipSpace();
      if (p_ < end_ && *p_ == ',') {
        ++p_;
        SkipSpace();
        if (f.object && !ParseKey()) return false;
        break;
      }
      if (p_ < end_ && *p_ == (f.object ? '}' : ']')) {
        ++p_;
        frames_.pop_back();
        if (f.skip) {
          v = Value();
        } else {
          v = f.object ? CloseObject(f.start) : CloseArray(f.start);
        }
        continue;
      }
      return Fail(p_, f.object ? "expected ',' or '}' after object member"
                               : "expected ',' or ']' after array element");
    }
  }
}

bool Parser::ParseLiteral(Value& out) {
  static constexpr std::string_view True = "true", False = "false", Null = "null";
  const std::string_view rest(p_, static_cast<std::size_t>(end_ - p_));
  for (std::string_view lit : {True, False, Null}) {
    if (lit[0] != *p_) continue;
    if (rest.substr(0, lit.size()) != lit) break;
    p_ += lit.size();
    out = lit == True ? Value::Boolean(true) : lit == False ? Value::Boolean(false) : Value();
    return true;
  }
  return Fail(p_, "invalid literal: expected true, false or null");
}

bool Parser::ParseNumber(Value& out) {
  // RFC 8259 section 6: -? (0 | [1-9][0-9]*) (. [0-9]+)? ([eE] [+-]? [0-9]+)?
  const char* start = p_;
  auto digit = [this] { return p_ < end_ && *p_ >= '0' && *p_ <= '9'; };
  if (*p_ == '-') ++p_;
  if (!digit()) return Fail(p_, "invalid number: expected a digit");
  if (*p_ == '0') {
    ++p_;
    if (digit()) return Fail(p_, "invalid number: leading zero");
  } else {
    while (digit()) ++p_;
  }
  if (p_ < end_ && *p_ == '.') {
    ++p_;
    if (!digit()) return Fail(p_, "invalid number: expected a digit after '.'");
    while (digit()) ++p_;
  }
  if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
    ++p_;
    if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
    if (!digit()) return Fail(p_, "invalid number: expected a digit in the exponent");
    while (digit()) ++p_;
  }
  out = Value::NumberText(std::string_view(start, static_cast<std::size_t>(p_ - start)));
  return true;
}

bool Parser::ParseText(std::string_view& out) {
  char* const start = ++p_;  // after the opening quote
  // Fast path: a run with no quote, reverse solidus, control character or
  // byte above 0x7F.
  p_ = SkipPlain(p_);
  if (p_ == end_) return Fail(p_, "unterminated text");
  if (*p_ == '"') {
    out = std::string_view(start, static_cast<std::size_t>(p_ - start));
    ++p_;
    return true;
  }
  return ParseTextSlow(start, out);
}

// Decodes the rest of a text that has escapes or non-ASCII bytes. Decoded
// bytes are written over the text itself, behind the read position: an
// escape never decodes to more bytes than it takes. Only U+FFFD in place of
// an ill-formed byte grows the text; when that would overtake the read
// position, decoding goes on in a side buffer.
bool Parser::ParseTextSlow(char* start, std::string_view& out) {
  char* w = p_;
  bool spilled = false;
  // Writes n decoded bytes, which the read position has already passed.
  auto emit = [&](const char* bytes, std::size_t n) __attribute__((always_inline)) {
    if (!spilled && w + n > p_) {
      spill_.assign(start, w);
      spilled = true;
    }
    if (spilled) {
      spill_.append(bytes, n);
    } else {
      if (w != bytes) std::memmove(w, bytes, n);
      w += n;
    }
  };
  for (;;) {
    // A run of plain ASCII.
    const char* run = p_;
    p_ = SkipPlain(p_);
    if (p_ != run) {
      const std::size_t n = static_cast<std::size_t>(p_ - run);
      if (!spilled && n <= 16 && w + 16 <= p_ && end_ - run >= 16) {
        // Two words cover a short run; what they write past it lies
        // behind the read position.
        std::uint64_t a, b;
        std::memcpy(&a, run, 8);
        std::memcpy(&b, run + 8, 8);
        std::memcpy(w, &a, 8);
        std::memcpy(w + 8, &b, 8);
        w += n;
      } else {
        emit(run, n);
      }
    }
    if (p_ == end_) return Fail(p_, "unterminated text");

    const unsigned char c = static_cast<unsigned char>(*p_);
    if (c == '"') {
      if (spilled) {
        out = arena_.Copy(spill_);
      } else {
        out = std::string_view(start, static_cast<std::size_t>(w - start));
        if (options_.release_unused) Release(w, p_);
      }
      ++p_;
      return true;
    }
    if (c == '\\') {
      const char e = p_ + 1 < end_ ? p_[1] : 0;
      if (!spilled && (e == '"' || e == '\\' || e == '/')) {
        p_ += 2;
        *w++ = e;
        continue;
      }
      char buf[4];
      char* b = buf;
      if (!ParseEscape(b)) return false;
      emit(buf, static_cast<std::size_t>(b - buf));
    } else if (c < 0x20) {
      return Fail(p_, "control character in text (must be escaped)");
    } else {
      const std::size_t len = Utf8Length(reinterpret_cast<const unsigned char*>(p_),
                                         reinterpret_cast<const unsigned char*>(end_));
      if (len == 0) {
        ++p_;
        emit(Replacement, 3);
      } else {
        const char* seq = p_;
        p_ += len;
        emit(seq, len);
      }
    }
  }
}

// Gives the whole pages in [from, to) back to the system. What they hold
// afterwards differs between systems (zeros on Linux, the old bytes or zeros
// on macOS), so nothing may read them again; under AddressSanitizer a read
// is reported.
void Parser::Release(char* from, char* to) {
#if defined(__linux__) || defined(__APPLE__)
  constexpr std::uintptr_t Worth = std::uintptr_t{1} << 20;
  const std::uintptr_t page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const std::uintptr_t a = (reinterpret_cast<std::uintptr_t>(from) + page - 1) & ~(page - 1);
  const std::uintptr_t b = reinterpret_cast<std::uintptr_t>(to) & ~(page - 1);
  if (b <= a || b - a < Worth) return;
  void* const start = reinterpret_cast<void*>(a);
  const std::size_t length = b - a;
#if defined(__APPLE__) && defined(MADV_FREE_REUSABLE)
  // MADV_DONTNEED neither frees nor clears pages on macOS; this is what its
  // own allocator uses to give pages back.
  madvise(start, length, MADV_FREE_REUSABLE);
#elif defined(__APPLE__)
  madvise(start, length, MADV_FREE);
#else
  madvise(start, length, MADV_DONTNEED);
#endif
#if defined(KOR_ASAN)
  ASAN_POISON_MEMORY_REGION(start, length);
#endif
#else
  (void)from;
  (void)to;
#endif
}

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// Decodes the escape at p_ (a reverse solidus) into w, which has room for
// four bytes, and moves p_ past it. RFC 8259 section 7.
bool Parser::ParseEscape(char*& w) {
  const char* at = p_;
  if (end_ - p_ < 2) return Fail(p_ + 1, "unterminated escape");
  const char e = p_[1];
  char simple = 0;
  switch (e) {
    case '"': simple = '"'; break;
    case '\\': simple = '\\'; break;
    case '/': simple = '/'; break;
    case 'b': simple = '\b'; break;
    case 'f': simple = '\f'; break;
    case 'n': simple = '\n'; break;
    case 'r': simple = '\r'; break;
    case 't': simple = '\t'; break;
    case 'u': break;
    default: return Fail(at, "invalid escape");
  }
  if (simple != 0) {
    *w++ = simple;
    p_ += 2;
    return true;
  }
  auto hex4 = [this](const char* q, std::uint32_t& cp) {
    cp = 0;
    for (int i = 0; i < 4; ++i) {
      const int h = q + i < end_ ? HexValue(q[i]) : -1;
      if (h < 0) return Fail(q + i, "expected four hexadecimal digits after \\u");
      cp = cp << 4 | static_cast<std::uint32_t>(h);
    }
    return true;
  };
  std::uint32_t cp = 0;
  if (!hex4(p_ + 2, cp)) return false;
  p_ += 6;
  if (cp >= 0xD800 && cp <= 0xDBFF && end_ - p_ >= 2 && p_[0] == '\\' && p_[1] == 'u') {
    // A high surrogate: one character with a low surrogate escaped right
    // after it (RFC 8259 section 7, RFC 3629).
    std::uint32_t low = 0;
    if (!hex4(p_ + 2, low)) return false;
    if (low >= 0xDC00 && low <= 0xDFFF) {
      p_ += 6;
      w += EncodeUtf8(0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00), w);
      return true;
    }
  }
  if (cp >= 0xD800 && cp <= 0xDFFF) {
    std::memcpy(w, Replacement, 3);
    w += 3;
    return true;
  }
  w += EncodeUtf8(cp, w);
  return true;
}

ReadResult Parser::Read(char* data, std::size_t size, Document doc, bool object_only,
                        const ReadOptions& options) {
  Parser parser(data, size, doc.arena(), options);
  Value root;
  if (!parser.Run(root)) return parser.TakeError();
  if (object_only && !root.is_object()) {
    return ReadError{ReadError::Code::NotObject, {}, 0, 0, 0, root.kind()};
  }
  doc.root() = root;
  return doc;
}

ReadResult Parser::ReadOwned(std::string&& text, bool object_only) {
  auto owned = std::make_unique<std::string>(std::move(text));
  char* data = owned->data();
  const std::size_t size = owned->size();
  Document doc;
  doc.text_ = std::move(owned);
  return Read(data, size, std::move(doc), object_only, ReadOptions());
}

ReadResult Parse(std::string_view text) { return Parser::ReadOwned(std::string(text), false); }
ReadResult Parse(std::string&& text) { return Parser::ReadOwned(std::move(text), false); }
ReadResult ParseInPlace(std::span<char> text) {
  return Parser::Read(text.data(), text.size(), Document(), false, ReadOptions());
}
ReadResult ReadObject(std::string_view text) { return Parser::ReadOwned(std::string(text), true); }
ReadResult ReadObject(std::string&& text) { return Parser::ReadOwned(std::move(text), true); }
ReadResult ReadObjectInPlace(std::span<char> text, const ReadOptions& options) {
  return Parser::Read(text.data(), text.size(), Document(), true, options);
}

std::optional<ReadError> RefutePrefix(std::string_view prefix) {
  // A fault is decided by the bytes up to a few after it (a literal is
  // refused at its first letter once its other four have been seen).
  constexpr std::size_t Settled = 8;
  ReadResult r = Parse(prefix);
  if (r.ok() || r.error().offset + Settled > prefix.size()) return std::nullopt;
  return r.error();
}

// ---------------------------------------------------------------------------
// Output

void Output::AppendSlow(const char* data, std::size_t n) {
  while (n > 0) {
    if (pos_ == end_) Flush(n);
    const std::size_t k = std::min(n, static_cast<std::size_t>(end_ - pos_));
    std::memcpy(pos_, data, k);
    pos_ += k;
    data += k;
    n -= k;
  }
}

StringOutput::StringOutput() = default;

void StringOutput::Flush(std::size_t want) {
  const std::size_t used = s_.empty() ? 0 : static_cast<std::size_t>(pos_ - s_.data());
  s_.resize(std::max({s_.size() * 2, used + want, std::size_t{256}}));
  pos_ = s_.data() + used;
  end_ = s_.data() + s_.size();
}

std::string StringOutput::Take() {
  const std::size_t used = s_.empty() ? 0 : static_cast<std::size_t>(pos_ - s_.data());
  s_.resize(used);
  std::string out = std::move(s_);
  s_.clear();
  pos_ = end_ = nullptr;
  return out;
}

// ---------------------------------------------------------------------------
// Writing

namespace {

// Escapes of the ASCII characters that need one; empty for the others.
struct EscapeTable {
  char text[128][8] = {};
  unsigned char len[128] = {};
  // The same escapes, escaped once more for a text inside a text.
  char embedded[128][12] = {};
  unsigned char embedded_len[128] = {};
  bool special[256] = {};

  constexpr EscapeTable() {
    constexpr char hex[] = "0123456789abcdef";
    for (int c = 0; c < 0x20; ++c) {
      const char e[] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 15]};
      Put(c, e, 6);
    }
    Put('\b', "\\b", 2);
    Put('\t', "\\t", 2);
    Put('\n', "\\n", 2);
    Put('\f', "\\f", 2);
    Put('\r', "\\r", 2);
    Put('"', "\\\"", 2);
    Put('\\', "\\\\", 2);
    Put('<', "\\u003c", 6);
    Put('>', "\\u003e", 6);
    Put('&', "\\u0026", 6);
    for (int c = 0x80; c < 0x100; ++c) special[c] = true;
  }
  constexpr void Put(int c, const char* e, int n) {
    int k = 0;
    for (int i = 0; i < n; ++i) {
      text[c][i] = e[i];
      if (e[i] == '\\' || e[i] == '"') embedded[c][k++] = '\\';
      embedded[c][k++] = e[i];
    }
    len[c] = static_cast<unsigned char>(n);
    embedded_len[c] = static_cast<unsigned char>(k);
    special[c] = true;
  }
};

constexpr EscapeTable Escapes;

constexpr std::size_t PrefetchAhead = 8;

constexpr char Spaces[] =
    "                                                                "
    "                                                                ";

}  // namespace

// Writes trees. With `Embedded`, everything written is itself escaped as
// the content of a JSON text: each quotation mark and reverse solidus gets
// a reverse solidus in front. Nothing else needs it, because the compact
// form holds no other character that a text must escape.
class Writer {
 public:
  // An open container and the position of its next element or member.
  struct Frame {
    const Value* container;
    std::size_t next;
  };
  // Frames set aside before anything is written, so that writing a tree
  // at most this deep (a text inside a text included) allocates nothing.
  static constexpr std::size_t ReservedFrames = 64;

  template <bool Embedded, bool Indent>
  static void Write(const Value& root, Output& out) {
    std::vector<Frame> stack;
    stack.reserve(ReservedFrames);
    Write<Embedded, Indent>(root, out, stack);
  }

 private:
  // Writes `root` with the frames above the current top of `stack`, which
  // it leaves as it found it.
  template <bool Embedded, bool Indent>
  static void Write(const Value& root, Output& out, std::vector<Frame>& stack);
  template <bool Embedded>
  static void WriteText(std::string_view s, Output& out);
  template <bool Embedded>
  static void WriteScalar(const Value& v, Output& out, std::vector<Frame>& stack);
  static void NewLine(std::size_t depth, Output& out);
};

// Writes `normal`, or in a text inside a text `embedded`: the same bytes
// with a reverse solidus before each reverse solidus and quotation mark.
template <bool Embedded>
inline void Token(Output& out, std::string_view normal, std::string_view embedded) {
  out.Append(Embedded ? embedded : normal);
}

template <bool Embedded>
void Writer::WriteText(std::string_view s, Output& out) {
  Token<Embedded>(out, "\"", "\\\"");
  const char* p = s.data();
  const char* const end = p + s.size();
  const char* run = p;
  for (;;) {
    p = SkipWords(SkipBlocks<Stops::Writing>(p, end), end, [](std::uint64_t x) {
      return TextSpecial(x) | HasByte(x, '<') | HasByte(x, '>') | HasByte(x, '&');
    });
    while (p < end && !Escapes.special[static_cast<unsigned char>(*p)]) ++p;
    if (p == end) break;
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c < 0x80) {
      out.Append(run, static_cast<std::size_t>(p - run));
      if constexpr (Embedded) {
        out.Append(Escapes.embedded[c], Escapes.embedded_len[c]);
      } else {
        out.Append(Escapes.text[c], Escapes.len[c]);
      }
      run = ++p;
      continue;
    }
    const std::size_t len = Utf8Length(reinterpret_cast<const unsigned char*>(p),
                                       reinterpret_cast<const unsigned char*>(end));
    if (len == 0) {
      out.Append(run, static_cast<std::size_t>(p - run));
      Token<Embedded>(out, "\\ufffd", "\\\\ufffd");
      run = ++p;
    } else if (len == 3 && c == 0xE2 && static_cast<unsigned char>(p[1]) == 0x80 &&
               (static_cast<unsigned char>(p[2]) == 0xA8 || static_cast<unsigned char>(p[2]) == 0xA9)) {
      // U+2028 and U+2029 end lines in JavaScript source.
      out.Append(run, static_cast<std::size_t>(p - run));
      if (p[2] == '\xA8') {
        Token<Embedded>(out, "\\u2028", "\\\\u2028");
      } else {
        Token<Embedded>(out, "\\u2029", "\\\\u2029");
      }
      p += 3;
      run = p;
    } else {
      p += len;
    }
  }
  out.Append(run, static_cast<std::size_t>(end - run));
  Token<Embedded>(out, "\"", "\\\"");
}

void Writer::NewLine(std::size_t depth, Output& out) {
  out.Put('\n');
  std::size_t n = depth * 2;
  while (n > 0) {
    const std::size_t k = std::min(n, sizeof Spaces - 1);
    out.Append(Spaces, k);
    n -= k;
  }
}

template <bool Embedded>
void Writer::WriteScalar(const Value& v, Output& out, std::vector<Frame>& stack) {
  switch (v.tag()) {
    case Value::Tag::Null: out.Append("null", 4); break;
    case Value::Tag::False: out.Append("false", 5); break;
    case Value::Tag::True: out.Append("true", 4); break;
    case Value::Tag::Integer: {
      char buf[24];
      const auto r = std::to_chars(buf, buf + sizeof buf, v.int_);
      out.Append(buf, static_cast<std::size_t>(r.ptr - buf));
      break;
    }
    case Value::Tag::NumberText: {
      const std::string_view text(static_cast<const char*>(v.ptr_), v.size());
      char buf[32];
      const std::size_t n = IsShortInteger(text) ? 0 : CanonicalNumber(text, buf);
      if (n == 0) {
        out.Append(text);
      } else {
        out.Append(buf, n);
      }
      break;
    }
    case Value::Tag::Text:
      WriteText<Embedded>(std::string_view(static_cast<const char*>(v.ptr_), v.size()), out);
      break;
    case Value::Tag::CompactText:
      if constexpr (Embedded) {
        // A second level of nesting: rare enough to make the text whole.
        WriteText<true>(WriteCompact(*static_cast<const Value*>(v.ptr_)), out);
      } else {
        out.Put('"');
        Write<true, false>(*static_cast<const Value*>(v.ptr_), out, stack);
        out.Put('"');
      }
      break;
    case Value::Tag::Array:
    case Value::Tag::Object: break;
  }
}

template <bool Embedded, bool Indent>
void Writer::Write(const Value& root, Output& out, std::vector<Frame>& stack) {
  const std::size_t base = stack.size();
  const Value* v = &root;
  for (;;) {
    // Write v, or open it.
    const Value::Tag tag = v->tag();
    if ((tag == Value::Tag::Array || tag == Value::Tag::Object) && v->size() > 0) {
      out.Put(tag == Value::Tag::Array ? '[' : '{');
      stack.push_back(Frame{v, 0});
    } else if (tag == Value::Tag::Array) {
      out.Append("[]", 2);
    } else if (tag == Value::Tag::Object) {
      out.Append("{}", 2);
    } else {
      WriteScalar<Embedded>(*v, out, stack);
    }
    // Find the next value to write, closing finished containers.
    for (;;) {
      if (stack.size() == base) return;
      Frame& f = stack.back();
      const bool object = f.container->tag() == Value::Tag::Object;
      if (f.next == f.container->size()) {
        if constexpr (Indent) NewLine(stack.size() - 1 - base, out);
        out.Put(object ? '}' : ']');
        stack.pop_back();
        continue;
      }
      if (f.next > 0) out.Put(',');
      if constexpr (Indent) NewLine(stack.size() - base, out);
      if (object) {
        const std::span<Member> members = f.container->members();
        // Members in key order are scattered in memory, as are the members
        // of their values: fetch both ahead, the second level when the
        // first has arrived.
        if (f.next + 2 * PrefetchAhead < members.size()) {
          const Member& ahead = members[f.next + 2 * PrefetchAhead];
          __builtin_prefetch(ahead.key.data());
          __builtin_prefetch(ahead.value.ptr_);
        }
        if (f.next + PrefetchAhead < members.size()) {
          const Value& ahead = members[f.next + PrefetchAhead].value;
          if (ahead.tag() == Value::Tag::Object && ahead.size() > 0) {
            const Member& first = ahead.members()[0];
            __builtin_prefetch(first.key.data());
            __builtin_prefetch(first.value.ptr_);
          }
        }
        const Member& m = members[f.next++];
        WriteText<Embedded>(m.key, out);
        if constexpr (Indent) {
          out.Append(": ", 2);
        } else {
          out.Put(':');
        }
        v = &m.value;
      } else {
        v = &f.container->items()[f.next++];
      }
      break;
    }
  }
}

void WriteCompact(const Value& v, Output& out) { Writer::Write<false, false>(v, out); }
void WriteIndented(const Value& v, Output& out) { Writer::Write<false, true>(v, out); }

std::string WriteCompact(const Value& v) {
  StringOutput out;
  WriteCompact(v, out);
  return out.Take();
}

std::string WriteIndented(const Value& v) {
  StringOutput out;
  WriteIndented(v, out);
  return out.Take();
}

}  // namespace json
