// The reader: RFC 8259 JSON text into a tree, without recursion.

#include "json/json.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "json/internal/nested.h"
#include "json/internal/nested_reader.h"
#include "json/internal/scan.h"
#include "json/internal/sort.h"
#include "json/internal/utf8.h"
#include "utils/hex.h"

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

std::string_view ReasonText(Reason reason) {
  switch (reason) {
    case Reason::ExpectedValue: return "expected a value";
    case Reason::ExpectedKey: return "expected '\"' to begin an object key";
    case Reason::ExpectedColon: return "expected ':' after object key";
    case Reason::ExpectedCommaOrBrace: return "expected ',' or '}' after object member";
    case Reason::ExpectedCommaOrBracket: return "expected ',' or ']' after array element";
    case Reason::TextAfterValue: return "unexpected text after the JSON value";
    case Reason::TooDeep: return "arrays and objects nested deeper than 10000 levels";
    case Reason::InvalidLiteral: return "invalid literal: expected true, false or null";
    case Reason::NumberWithoutDigit: return "invalid number: expected a digit";
    case Reason::NumberLeadingZero: return "invalid number: leading zero";
    case Reason::NumberWithoutFraction: return "invalid number: expected a digit after '.'";
    case Reason::NumberWithoutExponent: return "invalid number: expected a digit in the exponent";
    case Reason::UnterminatedString: return "unterminated text";
    case Reason::ControlCharacter: return "control character in text (must be escaped)";
    case Reason::UnterminatedEscape: return "unterminated escape";
    case Reason::InvalidEscape: return "invalid escape";
    case Reason::ExpectedHexDigits: return "expected four hexadecimal digits after \\u";
  }
  return "invalid JSON";
}

std::string ReadError::Message() const {
  if (code == Code::NotObject) {
    return "the top level is " + std::string(KindName(found)) + ", not an object";
  }
  return "line " + std::to_string(line) + ", column " + std::to_string(column) + ": " +
         (at_end ? "unexpected end of input: " : "") + std::string(ReasonText(reason));
}

class Parser {
 public:
  // Reads into `arena`; `doc`, which owns it, holds what is read with
  // ReadOptions::nested_keys (none without it).
  Parser(char* data, std::size_t size, Arena& arena, Document* doc, const ReadOptions& options)
      : begin_(data),
        p_(data),
        end_(data + size),
        line_start_(data),
        doc_(doc),
        arena_(arena),
        options_(options) {}

  // Reads the whole text into `out`; false on failure with error_ set.
  bool Run(Value& out);

  ReadError TakeError() const { return error_; }

  static ReadResult Read(char* data, std::size_t size, Document doc, const ReadOptions& options);
  static ReadResult ReadCopy(std::string_view text, const ReadOptions& options);
  static ReadResult ReadNested(const Value& s, const ReadOptions& options);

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

  bool Fail(const char* at, Reason reason);
  void SkipSpace() {
    while (p_ < end_) {
      const char c = *p_;
      if (c == ' ' || c == '\t' || c == '\r') {
        ++p_;
      } else if (c == '\n') {
        ++line_;
        line_start_ = ++p_;
        // The indentation of the line, eight spaces at a time.
        while (end_ - p_ >= 8 && internal::swar::Load8(p_) == 0x2020202020202020ULL) p_ += 8;
      } else {
        break;
      }
    }
  }
  // The first byte at or after p that ends a plain run of a string
  // (internal/stops.h), or end_.
  char* SkipPlain(char* p) const {
    return const_cast<char*>(internal::Scan<internal::Stops::Reading>(p, end_));
  }
  bool ParseString(std::string_view& out);
  bool ParseStringSlow(char* start, std::string_view& out);
  bool ParseEscape(char*& w);
  bool ParseNumber(Value& out);
  bool ParseLiteral(Value& out);
  bool ParseKey();
  // Reads the string at p_ as a nested text in this pass, into `out`;
  // false when that is not for this string (p_ is then where it was).
  bool ReadNestedNow(Value& out);
  Value CloseObject(std::size_t start);
  Value CloseArray(std::size_t start);

  char* const begin_;
  char* p_;
  char* const end_;
  std::uint64_t line_ = 1;
  const char* line_start_;
  Document* const doc_;
  Arena& arena_;
  const ReadOptions& options_;
  bool skip_member_ = false;      // the current member of the top-level object is not kept
  bool nested_member_ = false;    // its string holds a text to read (ReadOptions::nested_keys)
  char* member_value_ = nullptr;  // where the value of that member begins
  std::vector<Frame> frames_;
  std::vector<Value> items_;
  std::vector<Member> members_;
  std::string spill_;
  ReadError error_;
};

bool Parser::Fail(const char* at, Reason reason) {
  error_.code = ReadError::Code::Invalid;
  error_.reason = reason;
  error_.at_end = at >= end_;
  error_.offset = static_cast<std::uint64_t>(at - begin_);
  error_.line = line_;
  error_.column = static_cast<std::uint64_t>(at - line_start_) + 1;
  return false;
}

bool Parser::ParseKey() {
  if (p_ == end_ || *p_ != '"') return Fail(p_, Reason::ExpectedKey);
  std::string_view key;
  if (!ParseString(key)) return false;
  SkipSpace();
  if (p_ == end_ || *p_ != ':') return Fail(p_, Reason::ExpectedColon);
  ++p_;
  SkipSpace();
  if (frames_.back().skip) return true;
  if (frames_.size() == 1) {
    member_value_ = p_;
    const auto& keep = options_.top_level_keys;
    skip_member_ = !keep.empty() && std::find(keep.begin(), keep.end(), key) == keep.end();
    if (skip_member_) return true;
    const auto& nested = options_.nested_keys;
    nested_member_ = std::find(nested.begin(), nested.end(), key) != nested.end();
  }
  members_.push_back(Member{key, Value()});
  return true;
}

Value Parser::CloseObject(std::size_t start) {
  const std::size_t n = members_.size() - start;
  Member* out = static_cast<Member*>(arena_.Allocate(n * sizeof(Member)));
  const std::size_t kept = internal::SortMembers(members_.data() + start, n, out);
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
    if (p_ == end_) return Fail(p_, Reason::ExpectedValue);
    switch (*p_) {
      case '{':
      case '[': {
        if (frames_.size() >= MaxDepth) {
          return Fail(p_, Reason::TooDeep);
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
        if (nested_member_ && frames_.size() == 1 && doc_ != nullptr && ReadNestedNow(v)) break;
        std::string_view text;
        if (!ParseString(text)) return false;
        v = Value(Value::Tag::ReadString, text.size(), text.data());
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
        return Fail(p_, Reason::ExpectedValue);
    }

    // v is complete: store it in its container, and close every container
    // that ends here.
    for (;;) {
      if (frames_.empty()) {
        SkipSpace();
        if (p_ != end_) return Fail(p_, Reason::TextAfterValue);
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
      } else if (frames_.size() == 1 && options_.release_unused) {
        Release(member_value_, p_);  // a member checked, not kept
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
      return Fail(p_, f.object ? Reason::ExpectedCommaOrBrace : Reason::ExpectedCommaOrBracket);
    }
  }
}

bool Parser::ReadNestedNow(Value& out) {
  auto nested = std::make_unique<Document::Nested>();
  const char* close = NestedParser::Read(p_ + 1, end_, options_.text_depth, nested->doc);
  if (close == nullptr) return false;
  nested->escaped = std::string_view(p_ + 1, static_cast<std::size_t>(close - (p_ + 1)));
  out = Value(Value::Tag::NestedDocument, 0, nested.get());
  doc_->nested_.push_back(std::move(nested));
  p_ = const_cast<char*>(close) + 1;
  return true;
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
  return Fail(p_, Reason::InvalidLiteral);
}

bool Parser::ParseNumber(Value& out) {
  // RFC 8259 section 6: -? (0 | [1-9][0-9]*) (. [0-9]+)? ([eE] [+-]? [0-9]+)?
  const char* start = p_;
  auto digit = [this] { return p_ < end_ && *p_ >= '0' && *p_ <= '9'; };
  if (*p_ == '-') ++p_;
  if (!digit()) return Fail(p_, Reason::NumberWithoutDigit);
  if (*p_ == '0') {
    ++p_;
    if (digit()) return Fail(p_, Reason::NumberLeadingZero);
  } else {
    while (digit()) ++p_;
  }
  if (p_ < end_ && *p_ == '.') {
    ++p_;
    if (!digit()) return Fail(p_, Reason::NumberWithoutFraction);
    while (digit()) ++p_;
  }
  if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
    ++p_;
    if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
    if (!digit()) return Fail(p_, Reason::NumberWithoutExponent);
    while (digit()) ++p_;
  }
  out = Value::NumberText(std::string_view(start, static_cast<std::size_t>(p_ - start)));
  return true;
}

bool Parser::ParseString(std::string_view& out) {
  char* const start = ++p_;  // after the opening quote
  // Fast path: a run with no quote, reverse solidus, control character or
  // byte above 0x7F.
  p_ = SkipPlain(p_);
  if (p_ == end_) return Fail(p_, Reason::UnterminatedString);
  if (*p_ == '"') {
    out = std::string_view(start, static_cast<std::size_t>(p_ - start));
    ++p_;
    return true;
  }
  return ParseStringSlow(start, out);
}

// Decodes the rest of a text that has escapes or non-ASCII bytes. Decoded
// bytes are written over the text itself, behind the read position: an
// escape never decodes to more bytes than it takes. Only U+FFFD in place of
// an ill-formed byte grows the text; when that would overtake the read
// position, decoding goes on in a side buffer.
bool Parser::ParseStringSlow(char* start, std::string_view& out) {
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
    if (p_ == end_) return Fail(p_, Reason::UnterminatedString);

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
      const char e = p_ + 1 < end_ ? p_[1] : '\0';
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
      return Fail(p_, Reason::ControlCharacter);
    } else {
      const std::size_t len = internal::Utf8Length(reinterpret_cast<const unsigned char*>(p_),
                                                   reinterpret_cast<const unsigned char*>(end_));
      if (len == 0) {
        ++p_;
        emit(internal::Replacement.data(), internal::Replacement.size());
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
  void* const start = reinterpret_cast<void*>(a);  // NOLINT(performance-no-int-to-ptr): page arithmetic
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

// Decodes the escape at p_ (a reverse solidus) into w, which has room for
// four bytes, and moves p_ past it. RFC 8259 section 7.
bool Parser::ParseEscape(char*& w) {
  const char* at = p_;
  if (end_ - p_ < 2) return Fail(p_ + 1, Reason::UnterminatedEscape);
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
    default: return Fail(at, Reason::InvalidEscape);
  }
  if (simple != 0) {
    *w++ = simple;
    p_ += 2;
    return true;
  }
  auto hex4 = [this](const char* q, std::uint32_t& cp) {
    cp = 0;
    for (int i = 0; i < 4; ++i) {
      const int h = q + i < end_ ? utils::HexDigitValue(q[i]) : -1;
      if (h < 0) return Fail(q + i, Reason::ExpectedHexDigits);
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
      w += internal::EncodeUtf8(0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00), w);
      return true;
    }
  }
  if (cp >= 0xD800 && cp <= 0xDFFF) {
    std::memcpy(w, internal::Replacement.data(), internal::Replacement.size());
    w += internal::Replacement.size();
    return true;
  }
  w += internal::EncodeUtf8(cp, w);
  return true;
}

ReadResult Parser::Read(char* data, std::size_t size, Document doc, const ReadOptions& options) {
  Parser parser(data, size, doc.arena(), &doc, options);
  Value root;
  if (!parser.Run(root)) return parser.TakeError();
  if (options.object_only && !root.is_object()) {
    ReadError e;
    e.code = ReadError::Code::NotObject;
    e.found = root.kind();
    return e;
  }
  doc.root() = root;
  return doc;
}

ReadResult Parser::ReadCopy(std::string_view text, const ReadOptions& options) {
  auto owned = std::make_unique<std::string>(text);
  char* data = owned->data();
  Document doc;
  doc.text_ = std::move(owned);
  ReadOptions copy_options = options;
  copy_options.release_unused = false;
  return Read(data, text.size(), std::move(doc), copy_options);
}

ReadResult Parser::ReadNested(const Value& s, const ReadOptions& options) {
  if (s.tag() == Value::Tag::NestedDocument) {
    // Read already, with the text it came in.
    auto* nested = static_cast<Document::Nested*>(const_cast<void*>(s.ptr_));
    Document doc = std::move(nested->doc);
    if (options.object_only && !doc.root().is_object()) {
      ReadError e;
      e.code = ReadError::Code::NotObject;
      e.found = doc.root().kind();
      return e;
    }
    return doc;
  }
  if (s.tag() != Value::Tag::ReadString) {
    const std::optional<std::string_view> bytes = s.AsString();
    return ReadCopy(bytes ? *bytes : WriteCompact(*static_cast<const Value*>(s.ptr_)), options);
  }
  // The reader left these bytes in memory of its own document, which it may
  // write: the source text or the arena.
  char* data = static_cast<char*>(const_cast<void*>(s.ptr_));
  return Read(data, s.size(), Document(), options);
}

ReadResult Read(std::string_view text, const ReadOptions& options) { return Parser::ReadCopy(text, options); }

ReadResult ReadInPlace(std::span<char> text, const ReadOptions& options) {
  return Parser::Read(text.data(), text.size(), Document(), options);
}

ReadResult ReadNested(const Value& s, const ReadOptions& options) { return Parser::ReadNested(s, options); }

bool internal::ReadTree(char* data, std::size_t size, Arena& arena, Value& out) {
  const ReadOptions options;
  Parser parser(data, size, arena, nullptr, options);
  return parser.Run(out);
}

std::optional<ReadError> RefutePrefix(std::string_view prefix) {
  // A fault is decided by the bytes up to a few after it (a literal is
  // refused at its first letter once its other four have been seen).
  constexpr std::size_t Settled = 8;
  ReadResult r = Read(prefix);
  if (r.ok() || r.error().offset + Settled > prefix.size()) return std::nullopt;
  return r.error();
}

}  // namespace json
