#include "node/cmd/gen_kor_addr/json.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <system_error>
#include <utility>

#if defined(__linux__)
#include <sys/mman.h>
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

// The length of the well-formed UTF-8 sequence that starts at p, or 0 when
// none does. Well-formed as Unicode 15 table 3-7 has it: no overlong forms,
// no surrogates, nothing above U+10FFFF. `p[0]` is at least 0x80.
inline std::size_t Utf8Length(const unsigned char* p, const unsigned char* end) {
  const unsigned char c = p[0];
  const std::size_t room = static_cast<std::size_t>(end - p);
  auto cont = [&](std::size_t i, unsigned char lo = 0x80, unsigned char hi = 0xBF) {
    return i < room && p[i] >= lo && p[i] <= hi;
  };
  if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    const unsigned char lo = c == 0xE0 ? 0xA0 : 0x80;
    const unsigned char hi = c == 0xED ? 0x9F : 0xBF;
    return cont(1, lo, hi) && cont(2) ? 3 : 0;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    const unsigned char lo = c == 0xF0 ? 0x90 : 0x80;
    const unsigned char hi = c == 0xF4 ? 0x8F : 0xBF;
    return cont(1, lo, hi) && cont(2) && cont(3) ? 4 : 0;
  }
  return 0;
}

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
};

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
  std::int64_t exp = 0;
  if (i < text.size()) {
    ++i;
    bool neg = false;
    if (text[i] == '+' || text[i] == '-') neg = text[i++] == '-';
    // Saturate: no finite double has an exponent near this bound, and no
    // text is long enough for the digit count to bring it back.
    constexpr std::int64_t Limit = std::int64_t{1} << 60;
    for (; i < text.size(); ++i) {
      if (exp < Limit) exp = exp * 10 + (text[i] - '0');
    }
    if (neg) exp = -exp;
  }
  d.exponent = d.digits.empty() ? 0 : point + exp;
  return d;
}

bool SameDecimal(const Decimal& a, const Decimal& b) {
  if (a.digits.empty() && b.digits.empty()) return true;
  return a.negative == b.negative && a.exponent == b.exponent &&
         a.digits == b.digits;
}

bool ToDouble(std::string_view text, double& out) {
#if defined(__cpp_lib_to_chars)
  const auto r = std::from_chars(text.data(), text.data() + text.size(), out);
  return r.ec == std::errc() && r.ptr == text.data() + text.size();
#else
  const std::string copy(text);
  errno = 0;
  char* end = nullptr;
  out = std::strtod(copy.c_str(), &end);
  return errno == 0 && end == copy.c_str() + copy.size();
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

Value* Value::Find(std::string_view key) const {
  const std::span<Member> m = members();
  auto it = std::lower_bound(m.begin(), m.end(), key, [](const Member& a, std::string_view k) {
    return CompareKeys(a.key, k) < 0;
  });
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
constexpr std::size_t HugePage = std::size_t{2} << 20;

void* AllocateBlock(std::size_t bytes) {
  void* p = nullptr;
  if (bytes >= HugePage) {
    // Large blocks on huge-page boundaries, so the kernel can back them
    // with huge pages and fault them in a few hundred times fewer steps.
    p = std::aligned_alloc(HugePage, (bytes + HugePage - 1) / HugePage * HugePage);
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    if (p != nullptr) madvise(p, bytes, MADV_HUGEPAGE);
#endif
  } else {
    p = std::malloc(bytes);
  }
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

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
    Block* b = static_cast<Block*>(AllocateBlock(size));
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
  // Sort an index by an 8-byte big-endian prefix of each key first: most
  // comparisons then touch no key bytes.
  struct Entry {
    std::uint64_t prefix;
    std::size_t index;
  };
  std::vector<Entry> order(n);
  for (std::size_t i = 0; i < n; ++i) {
    const std::string_view k = members[i].key;
    std::uint64_t prefix = 0;
    for (std::size_t j = 0; j < 8; ++j) {
      prefix = prefix << 8 | (j < k.size() ? static_cast<unsigned char>(k[j]) : 0);
    }
    order[i] = {prefix, i};
  }
  std::sort(order.begin(), order.end(), [members](const Entry& a, const Entry& b) {
    if (a.prefix != b.prefix) return a.prefix < b.prefix;
    const int c = CompareKeys(members[a.index].key, members[b.index].key);
    if (c != 0) return c < 0;
    return a.index < b.index;
  });
  std::size_t w = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const Member& m = members[order[i].index];
    if (w > 0 && out[w - 1].key == m.key) {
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
  const auto at = std::lower_bound(m.begin(), m.end(), key, [](const Member& a, std::string_view k) {
    return CompareKeys(a.key, k) < 0;
  });
  const std::size_t pos = static_cast<std::size_t>(at - m.begin());
  Member* out = static_cast<Member*>(Allocate((m.size() + 1) * sizeof(Member)));
  std::copy(m.begin(), m.begin() + pos, out);
  out[pos] = Member{key, value};
  std::copy(m.begin() + pos, m.end(), out + pos + 1);
  object = Value(Value::Tag::Object, m.size() + 1, out);
}

bool Arena::Remove(Value& object, std::string_view key) {
  const std::span<Member> m = object.members();
  const auto at = std::lower_bound(m.begin(), m.end(), key, [](const Member& a, std::string_view k) {
    return CompareKeys(a.key, k) < 0;
  });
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
  Parser(char* data, std::size_t size, Arena& arena)
      : begin_(data), p_(data), end_(data + size), line_start_(data), arena_(arena) {}

  // Reads the whole text into `out`; false on failure with error_ set.
  bool Run(Value& out);

  ReadError TakeError() { return std::move(error_); }

  static ReadResult Read(char* data, std::size_t size, Document doc, bool object_only);
  static ReadResult ReadOwned(std::string&& text, bool object_only);

 private:
  struct Frame {
    bool object;
    std::size_t start;  // first element or member of this container on the scratch stacks
  };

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
        frames_.push_back(Frame{object, object ? members_.size() : items_.size()});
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
      if (f.object) {
        members_.back().value = v;
      } else {
        items_.push_back(v);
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
        v = f.object ? CloseObject(f.start) : CloseArray(f.start);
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
  // byte above 0x7F, eight bytes at a time.
  while (end_ - p_ >= 8) {
    const std::uint64_t x = Load8(p_);
    if (HasByte(x, '"') | HasByte(x, '\\') | HasBelowOrHigh(x, 0x20)) break;
    p_ += 8;
  }
  while (p_ < end_) {
    const unsigned char c = static_cast<unsigned char>(*p_);
    if (c == '"') {
      out = std::string_view(start, static_cast<std::size_t>(p_ - start));
      ++p_;
      return true;
    }
    if (c == '\\' || c < 0x20 || c >= 0x80) return ParseTextSlow(start, out);
    ++p_;
  }
  return Fail(p_, "unterminated text");
}

// Decodes the rest of a text that has escapes or non-ASCII bytes. Decoded
// bytes are written over the text itself, behind the read position: an
// escape never decodes to more bytes than it takes. Only U+FFFD in place of
// an ill-formed byte grows the text; when that would overtake the read
// position, decoding goes on in a side buffer.
bool Parser::ParseTextSlow(char* start, std::string_view& out) {
  char* w = p_;
  std::string* spill = nullptr;
  auto emit = [&](const char* bytes, std::size_t n) {
    if (spill == nullptr && w + n > p_) {
      spill_.assign(start, w);
      spill = &spill_;
    }
    if (spill != nullptr) {
      spill->append(bytes, n);
    } else {
      std::memmove(w, bytes, n);
      w += n;
    }
  };
  while (p_ < end_) {
    const unsigned char c = static_cast<unsigned char>(*p_);
    if (c == '"') {
      if (spill != nullptr) {
        out = arena_.Copy(*spill);
      } else {
        out = std::string_view(start, static_cast<std::size_t>(w - start));
      }
      ++p_;
      return true;
    }
    if (c == '\\') {
      char buf[4];
      char* b = buf;
      if (!ParseEscape(b)) return false;
      emit(buf, static_cast<std::size_t>(b - buf));
      continue;
    }
    if (c < 0x20) return Fail(p_, "control character in text (must be escaped)");
    if (c < 0x80) {
      // A run of plain ASCII.
      const char* run = p_;
      ++p_;
      while (p_ < end_) {
        const unsigned char d = static_cast<unsigned char>(*p_);
        if (d == '"' || d == '\\' || d < 0x20 || d >= 0x80) break;
        ++p_;
      }
      emit(run, static_cast<std::size_t>(p_ - run));
      continue;
    }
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
  return Fail(p_, "unterminated text");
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
    if (end_ - q < 4) return Fail(end_, "expected four hexadecimal digits after \\u");
    cp = 0;
    for (int i = 0; i < 4; ++i) {
      const int h = HexValue(q[i]);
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

ReadResult Parser::Read(char* data, std::size_t size, Document doc, bool object_only) {
  Parser parser(data, size, doc.arena());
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
  return Read(data, size, std::move(doc), object_only);
}

ReadResult Parse(std::string_view text) { return Parser::ReadOwned(std::string(text), false); }
ReadResult Parse(std::string&& text) { return Parser::ReadOwned(std::move(text), false); }
ReadResult ParseInPlace(std::span<char> text) {
  return Parser::Read(text.data(), text.size(), Document(), false);
}
ReadResult ReadObject(std::string_view text) { return Parser::ReadOwned(std::string(text), true); }
ReadResult ReadObject(std::string&& text) { return Parser::ReadOwned(std::move(text), true); }
ReadResult ReadObjectInPlace(std::span<char> text) {
  return Parser::Read(text.data(), text.size(), Document(), true);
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
    for (int i = 0; i < n; ++i) text[c][i] = e[i];
    len[c] = static_cast<unsigned char>(n);
    special[c] = true;
  }
};

constexpr EscapeTable Escapes;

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
  template <bool Embedded, bool Indent>
  static void Write(const Value& root, Output& out);

 private:
  template <bool Embedded>
  static void WriteText(std::string_view s, Output& out);
  template <bool Embedded>
  static void WriteEscape(std::string_view e, Output& out);
  template <bool Embedded, bool Indent>
  static void WriteScalar(const Value& v, Output& out);
  static void NewLine(std::size_t depth, Output& out);
};

template <bool Embedded>
void Writer::WriteEscape(std::string_view e, Output& out) {
  if constexpr (Embedded) {
    for (char c : e) {
      if (c == '\\' || c == '"') out.Put('\\');
      out.Put(c);
    }
  } else {
    out.Append(e);
  }
}

template <bool Embedded>
void Writer::WriteText(std::string_view s, Output& out) {
  WriteEscape<Embedded>("\"", out);
  const char* p = s.data();
  const char* const end = p + s.size();
  const char* run = p;
  for (;;) {
    while (end - p >= 8) {
      const std::uint64_t x = Load8(p);
      if (HasByte(x, '"') | HasByte(x, '\\') | HasByte(x, '<') | HasByte(x, '>') | HasByte(x, '&') |
          HasBelowOrHigh(x, 0x20)) {
        break;
      }
      p += 8;
    }
    while (p < end && !Escapes.special[static_cast<unsigned char>(*p)]) ++p;
    if (p == end) break;
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c < 0x80) {
      out.Append(run, static_cast<std::size_t>(p - run));
      WriteEscape<Embedded>(std::string_view(Escapes.text[c], Escapes.len[c]), out);
      run = ++p;
      continue;
    }
    const std::size_t len = Utf8Length(reinterpret_cast<const unsigned char*>(p),
                                       reinterpret_cast<const unsigned char*>(end));
    if (len == 0) {
      out.Append(run, static_cast<std::size_t>(p - run));
      WriteEscape<Embedded>("\\ufffd", out);
      run = ++p;
    } else if (len == 3 && c == 0xE2 && static_cast<unsigned char>(p[1]) == 0x80 &&
               (static_cast<unsigned char>(p[2]) == 0xA8 || static_cast<unsigned char>(p[2]) == 0xA9)) {
      // U+2028 and U+2029 end lines in JavaScript source.
      out.Append(run, static_cast<std::size_t>(p - run));
      WriteEscape<Embedded>(p[2] == '\xA8' ? "\\u2028" : "\\u2029", out);
      p += 3;
      run = p;
    } else {
      p += len;
    }
  }
  out.Append(run, static_cast<std::size_t>(end - run));
  WriteEscape<Embedded>("\"", out);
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

template <bool Embedded, bool Indent>
void Writer::WriteScalar(const Value& v, Output& out) {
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
        Write<true, false>(*static_cast<const Value*>(v.ptr_), out);
        out.Put('"');
      }
      break;
    case Value::Tag::Array:
    case Value::Tag::Object: break;
  }
}

template <bool Embedded, bool Indent>
void Writer::Write(const Value& root, Output& out) {
  struct Frame {
    const Value* container;
    std::size_t next;
  };
  std::vector<Frame> stack;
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
      WriteScalar<Embedded, Indent>(*v, out);
    }
    // Find the next value to write, closing finished containers.
    for (;;) {
      if (stack.empty()) return;
      Frame& f = stack.back();
      const bool object = f.container->tag() == Value::Tag::Object;
      if (f.next == f.container->size()) {
        if constexpr (Indent) NewLine(stack.size() - 1, out);
        out.Put(object ? '}' : ']');
        stack.pop_back();
        continue;
      }
      if (f.next > 0) out.Put(',');
      if constexpr (Indent) NewLine(stack.size(), out);
      if (object) {
        const Member& m = f.container->members()[f.next++];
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
