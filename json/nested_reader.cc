// The reader of a JSON text nested in a string, read as the string stands
// (internal/nested_reader.h). Every quotation mark of the nested text is \"
// there; the nested text holds no reverse solidus of its own, or this
// reader gives up.

#include "json/internal/nested_reader.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>
#include <utility>
#include <vector>

#include "json/internal/embedded.h"
#include "json/internal/number.h"
#include "json/internal/scan.h"
#include "json/internal/sort.h"

namespace json {

namespace {

// Objects of fewer members are kept as members even where their members
// could be kept as texts: the saving is in large objects, and small ones
// stay open to Find and Set.
constexpr std::size_t MembersKeptAsTexts = 64;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Whether the number `text` is written as it stands.
bool CanonicalNumberText(std::string_view text) {
  if (internal::IsShortInteger(text)) return true;
  char buf[internal::CanonicalRoom];
  const std::size_t n = internal::CanonicalNumber(text, buf);
  return n == 0 || std::string_view(buf, n) == text;
}

}  // namespace

class NestedParser::Impl {
 public:
  Impl(const char* p, const char* end, std::size_t text_depth, Arena& arena)
      : p_(p), end_(end), text_depth_(text_depth), arena_(arena) {}
  ~Impl() { std::free(records_); }
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  // Reads the text; false when giving up.
  bool Run(Value& out);
  const char* position() const { return p_; }

 private:
  struct Frame {
    const char* open = nullptr;  // its { or [
    std::size_t start = 0;
    std::size_t records_start = 0;
    bool object = false;
    bool canonical = true;        // compact, keys in order, everything in it canonical
    bool records = false;         // its members kept as member texts, so far
    std::size_t hex_records = 0;  // of them, with a HexPrefix
    // The member being read.
    std::string_view key;
    const char* key_open = nullptr;   // the reverse solidus of its \"
    const char* key_close = nullptr;  // just after its closing \"
    bool key_verbatim = false;
    bool has_last = false;
    std::string_view last_key;
  };

  // Skips spaces; returns whether there were any.
  bool SkipSpaces() {
    const char* from = p_;
    while (p_ < end_ && *p_ == ' ') ++p_;
    return p_ != from;
  }
  bool ReadString(std::string_view& out, bool& verbatim);
  const char* CanonicalEnd(const char* p, std::size_t levels_left) const;
  bool ReadNumber(Value& out, bool& canonical);
  bool ReadLiteral(Value& out);
  bool ReadKey(Frame& f);
  void Store(Frame& f, const Value& v, bool canonical, const char* start);
  void KeepAsMembers(Frame& f);
  Value Close(const Frame& f, std::size_t depth, bool& canonical);
  Value Keep(const Value& v) { return KeepIn(v, arena_); }
  void PushRecord(const internal::EmbeddedMember& m);

  const char* p_;
  const char* const end_;
  const std::size_t text_depth_;
  Arena& arena_;
  std::vector<Frame> frames_;
  std::vector<Value> items_;
  std::vector<Member> members_;
  // Member texts of the open objects that keep them, from malloc so that it
  // grows in place and can be handed to the arena whole.
  internal::EmbeddedMember* records_ = nullptr;
  std::size_t records_size_ = 0;
  std::size_t records_capacity_ = 0;
};

Value NestedParser::ValueOfText(const char* text, std::size_t size) {
  switch (text[0]) {
    case '{':
    case '[': return Value(Value::Tag::EmbeddedText, size, text);
    case '\\': return Value(Value::Tag::ReadString, size - 4, text + 2);
    case 't': return Value::Boolean(true);
    case 'f': return Value::Boolean(false);
    case 'n': return Value();
    default: return Value::NumberText(std::string_view(text, size));
  }
}

Value NestedParser::KeepIn(const Value& v, Arena& arena) {
  if (v.tag() != Value::Tag::EmbeddedText) return v;
  auto* node = static_cast<internal::Kept*>(arena.Allocate(sizeof(internal::Kept)));
  *node = internal::Kept{v.ptr_, v.size(), &arena, Value(), false};
  return Value(Value::Tag::EmbeddedText, v.size(), node);
}

void NestedParser::Open(internal::Kept& kept, bool members) {
  Arena& arena = *kept.arena;
  if (members) {
    // Sorted, each key once, when they were kept: each becomes a member.
    const auto* records = static_cast<const internal::EmbeddedMember*>(kept.data);
    Member* out = static_cast<Member*>(arena.Allocate(kept.size * sizeof(Member)));
    for (std::size_t i = 0; i < kept.size; ++i) {
      const internal::EmbeddedMember& m = records[i];
      if (m.in_tree()) {
        out[i] = m.member();
      } else {
        const std::size_t value_at = m.key_size() + 5;  // \"key\":
        out[i] = Member{m.key(), KeepIn(ValueOfText(m.text + value_at, m.size - value_at), arena)};
      }
    }
    kept.tree = Value(Value::Tag::Object, kept.size, out);
  } else {
    // The compact text, read by the general reader.
    const std::string_view escaped(static_cast<const char*>(kept.data), kept.size);
    char* text = static_cast<char*>(arena.Allocate(kept.size));
    std::size_t n = 0;
    internal::Unescape(escaped, [&](const char* p, std::size_t k) {
      std::memcpy(text + n, p, k);
      n += k;
    });
    // It was read once already: the general reader takes it as well.
    if (!internal::ReadTree(text, n, arena, kept.tree)) std::abort();
  }
  kept.opened = true;
}

const char* NestedParser::Read(const char* p, const char* end, std::size_t text_depth, Document& doc) {
  Impl reader(p, end, text_depth, *doc.arena_);
  Value root;
  if (!reader.Run(root)) return nullptr;
  doc.root_ = root;
  return reader.position();
}

// A string: \" then printable ASCII but the reverse solidus, then \".
bool NestedParser::Impl::ReadString(std::string_view& out, bool& verbatim) {
  if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != '"') return false;
  const char* const content = p_ + 2;
  const char* q = content;
  verbatim = true;
  for (;;) {
    q = internal::Scan<internal::Stops::Writing>(q, end_);
    if (q == end_) return false;
    const char c = *q;
    if (c == '\\') {
      if (q + 1 == end_ || q[1] != '"') return false;
      out = std::string_view(content, static_cast<std::size_t>(q - content));
      p_ = q + 2;
      return true;
    }
    if (c != '<' && c != '>' && c != '&') return false;
    verbatim = false;  // written escaped
    ++q;
  }
}

// RFC 8259 section 6, as the general reader has it.
bool NestedParser::Impl::ReadNumber(Value& out, bool& canonical) {
  const char* start = p_;
  auto digit = [this] { return p_ < end_ && IsDigit(*p_); };
  if (*p_ == '-') ++p_;
  if (!digit()) return false;
  if (*p_ == '0') {
    ++p_;
    if (digit()) return false;
  } else {
    while (digit()) ++p_;
  }
  if (p_ < end_ && *p_ == '.') {
    ++p_;
    if (!digit()) return false;
    while (digit()) ++p_;
  }
  if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
    ++p_;
    if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
    if (!digit()) return false;
    while (digit()) ++p_;
  }
  const std::string_view text(start, static_cast<std::size_t>(p_ - start));
  out = Value::NumberText(text);
  canonical = CanonicalNumberText(text);
  return true;
}

bool NestedParser::Impl::ReadLiteral(Value& out) {
  const std::string_view rest(p_, static_cast<std::size_t>(end_ - p_));
  for (const auto& [word, value] : {std::pair{std::string_view("true"), Value::Boolean(true)},
                                    std::pair{std::string_view("false"), Value::Boolean(false)},
                                    std::pair{std::string_view("null"), Value()}}) {
    if (rest.starts_with(word)) {
      p_ += word.size();
      out = value;
      return true;
    }
  }
  return false;
}

bool NestedParser::Impl::ReadKey(Frame& f) {
  if (p_ == end_ || *p_ != '\\') return false;
  f.key_open = p_;
  if (!ReadString(f.key, f.key_verbatim)) return false;
  f.key_close = p_;
  // (Once out of order, an object stays so: no more comparing.)
  if (f.canonical && f.has_last && !(internal::CompareKeys(f.last_key, f.key) < 0)) f.canonical = false;
  f.has_last = true;
  f.last_key = f.key;
  if (SkipSpaces()) f.canonical = false;
  if (p_ == end_ || *p_ != ':') return false;
  ++p_;
  if (SkipSpaces()) f.canonical = false;
  return true;
}

void NestedParser::Impl::PushRecord(const internal::EmbeddedMember& m) {
  if (records_size_ == records_capacity_) {
    // realloc moves large blocks by remapping their pages, not by copying.
    const std::size_t grown = records_capacity_ == 0 ? 1024 : records_capacity_ * 2;
    void* p = std::realloc(records_, grown * sizeof(internal::EmbeddedMember));
    if (p == nullptr) throw std::bad_alloc();
    records_ = static_cast<internal::EmbeddedMember*>(p);
    records_capacity_ = grown;
  }
  records_[records_size_++] = m;
}

// The member texts of `f` become members.
void NestedParser::Impl::KeepAsMembers(Frame& f) {
  for (std::size_t i = f.records_start; i < records_size_; ++i) {
    const internal::EmbeddedMember& m = records_[i];
    if (m.in_tree()) {
      members_.push_back(m.member());
      continue;
    }
    const std::size_t value_at = m.key_size() + 5;  // \"key\":
    members_.push_back({m.key(), Keep(ValueOfText(m.text + value_at, m.size - value_at))});
  }
  records_size_ = f.records_start;
  f.records = false;
}

// Puts `v`, whose text begins at `start` and ends at p_, into `f`.
void NestedParser::Impl::Store(Frame& f, const Value& v, bool canonical, const char* start) {
  if (!f.object) {
    items_.push_back(Keep(v));
    f.canonical = f.canonical && canonical;
    return;
  }
  const bool compact_member = start == f.key_close + 1;
  f.canonical = f.canonical && canonical && f.key_verbatim && compact_member;
  if (f.records) {
    using internal::EmbeddedMember;
    const std::size_t size = static_cast<std::size_t>(p_ - f.key_open);
    std::uint64_t prefix;
    const std::uint32_t hex = internal::SortPrefix(f.key, prefix);
    f.hex_records += hex != 0;
    if (canonical && f.key_verbatim && compact_member && f.key.size() <= EmbeddedMember::MaxKeySize &&
        size <= UINT32_MAX) {
      PushRecord({prefix, f.key_open, hex | static_cast<std::uint32_t>(f.key.size()),
                  static_cast<std::uint32_t>(size)});
    } else {
      // Not canonical as it stands: the member is kept as a tree.
      Member* m = static_cast<Member*>(arena_.Allocate(sizeof(Member)));
      *m = Member{f.key, Keep(v)};
      PushRecord({prefix, reinterpret_cast<const char*>(m), hex | EmbeddedMember::InTree, 0});
    }
    return;
  }
  members_.push_back({f.key, Keep(v)});
}

Value NestedParser::Impl::Close(const Frame& f, std::size_t depth, bool& canonical) {
  canonical = f.canonical;
  if (text_depth_ > 0 && depth >= text_depth_ && f.canonical) {
    // Its text is its canonical form.
    if (f.object) {
      members_.resize(f.start);
    } else {
      items_.resize(f.start);
    }
    records_size_ = f.records_start;
    return Value(Value::Tag::EmbeddedText, static_cast<std::uint64_t>(p_ - f.open), f.open);
  }
  Frame g = f;
  if (g.object && g.records) {
    const std::size_t n = records_size_ - g.records_start;
    if (n >= MembersKeptAsTexts) {
      internal::EmbeddedMember* kept;
      if (g.records_start == 0) {
        // The buffer holds this object's members alone: it becomes theirs.
        kept = records_;
        arena_.Adopt(records_);
        records_ = nullptr;
        records_size_ = records_capacity_ = 0;
      } else {
        kept = static_cast<internal::EmbeddedMember*>(arena_.Allocate(n * sizeof(internal::EmbeddedMember)));
        std::copy(records_ + g.records_start, records_ + records_size_, kept);
        records_size_ = g.records_start;
      }
      const std::size_t sorted = internal::SortEmbeddedMembers(kept, n, g.hex_records == n);
      auto* node = static_cast<internal::Kept*>(arena_.Allocate(sizeof(internal::Kept)));
      *node = internal::Kept{kept, sorted, &arena_, Value(), false};
      return Value(Value::Tag::EmbeddedMembers, sorted, node);
    }
    KeepAsMembers(g);
  }
  if (g.object) {
    const std::size_t n = members_.size() - g.start;
    Member* out = static_cast<Member*>(arena_.Allocate(n * sizeof(Member)));
    const std::size_t kept = internal::SortMembers(members_.data() + g.start, n, out);
    members_.resize(g.start);
    return Value(Value::Tag::Object, kept, out);
  }
  const std::size_t n = items_.size() - g.start;
  Value* out = static_cast<Value*>(arena_.Allocate(n * sizeof(Value)));
  std::copy(items_.begin() + static_cast<std::ptrdiff_t>(g.start), items_.end(), out);
  items_.resize(g.start);
  return Value(Value::Tag::Array, n, out);
}

// Where the container at `p` ends, when its text is valid and already in
// canonical compact form: nullptr otherwise (and for one nested deeper than
// a few dozen levels, or more than `levels_left`, which the general path
// reads). A quick look, which builds nothing: most of what lies deep in a
// large text passes it.
const char* NestedParser::Impl::CanonicalEnd(const char* p, std::size_t levels_left) const {
  // Left uninitialized: a level is set when it is entered.
  struct Level {
    bool object;
    const char* last_key;
    std::size_t last_key_size;
  };
  constexpr std::size_t Most = 48;
  Level levels[Most];
  const std::size_t deepest = levels_left < Most ? levels_left : Most;
  std::size_t depth = 0;
  // A string at p, \"...\", verbatim; its content, or nullptr.
  auto string = [this](const char*& q, std::string_view& content) {
    if (end_ - q < 2 || q[0] != '\\' || q[1] != '"') return false;
    const char* c = q + 2;
    const char* e = internal::Scan<internal::Stops::Writing>(c, end_);
    if (e + 1 >= end_ || e[0] != '\\' || e[1] != '"') return false;
    content = std::string_view(c, static_cast<std::size_t>(e - c));
    q = e + 2;
    return true;
  };
  for (;;) {
    // A value at p.
    if (p == end_) return nullptr;
    const char c = *p;
    if (c == '{' || c == '[') {
      if (depth == deepest) return nullptr;
      const bool object = c == '{';
      ++p;
      if (p < end_ && *p == (object ? '}' : ']')) {
        ++p;
      } else {
        levels[depth++] = Level{object, nullptr, 0};
        if (object) {
          std::string_view key;
          if (!string(p, key) || p == end_ || *p != ':') return nullptr;
          levels[depth - 1].last_key = key.data();
          levels[depth - 1].last_key_size = key.size();
          ++p;
        }
        continue;
      }
    } else if (c == '\\') {
      std::string_view content;
      if (!string(p, content)) return nullptr;
    } else if (c == '-' || IsDigit(c)) {
      const char* start = p;
      if (*p == '-') ++p;
      if (p == end_ || !IsDigit(*p)) return nullptr;
      if (*p == '0') {
        ++p;
      } else {
        while (p < end_ && IsDigit(*p)) ++p;
      }
      if (p < end_ && *p == '.') {
        ++p;
        if (p == end_ || !IsDigit(*p)) return nullptr;
        while (p < end_ && IsDigit(*p)) ++p;
      }
      if (p < end_ && (*p == 'e' || *p == 'E')) {
        ++p;
        if (p < end_ && (*p == '+' || *p == '-')) ++p;
        if (p == end_ || !IsDigit(*p)) return nullptr;
        while (p < end_ && IsDigit(*p)) ++p;
      }
      if (p < end_ && IsDigit(*p)) return nullptr;  // a leading zero
      if (!CanonicalNumberText(std::string_view(start, static_cast<std::size_t>(p - start)))) return nullptr;
    } else {
      const std::string_view rest(p, static_cast<std::size_t>(end_ - p));
      const std::string_view word = c == 't' ? "true" : c == 'f' ? "false" : "null";
      if (!rest.starts_with(word)) return nullptr;
      p += word.size();
    }
    // After a value: the next one, or the end of containers.
    for (;;) {
      if (depth == 0) return p;
      if (p == end_) return nullptr;
      Level& l = levels[depth - 1];
      if (*p == ',') {
        ++p;
        if (l.object) {
          std::string_view key;
          if (!string(p, key) || p == end_ || *p != ':') return nullptr;
          if (!(internal::CompareKeys(std::string_view(l.last_key, l.last_key_size), key) < 0))
            return nullptr;
          l.last_key = key.data();
          l.last_key_size = key.size();
          ++p;
        }
        break;
      }
      if (*p != (l.object ? '}' : ']')) return nullptr;
      ++p;
      --depth;
    }
  }
}

bool NestedParser::Impl::Run(Value& out) {
  SkipSpaces();
  for (;;) {
    // A value begins at p_.
    if (p_ == end_) return false;
    const char* start = p_;
    Value v;
    bool canonical = true;
    const char c = *p_;
    const char* canonical_end = nullptr;
    if ((c == '{' || c == '[') && text_depth_ > 0 && frames_.size() >= text_depth_ &&
        (canonical_end = CanonicalEnd(p_, MaxDepth - frames_.size())) != nullptr) {
      v = Value(Value::Tag::EmbeddedText, static_cast<std::uint64_t>(canonical_end - p_), p_);
      p_ = canonical_end;
    } else if (c == '{' || c == '[') {
      if (frames_.size() >= MaxDepth) return false;
      const bool object = c == '{';
      ++p_;
      const bool space = SkipSpaces();
      if (p_ < end_ && *p_ == (object ? '}' : ']')) {
        ++p_;
        v = Value(object ? Value::Tag::Object : Value::Tag::Array, 0, nullptr);
        canonical = !space;
      } else {
        // An object whose members are at text_depth keeps them as texts.
        Frame f;
        f.open = start;
        f.start = object ? members_.size() : items_.size();
        f.records_start = records_size_;
        f.object = object;
        f.canonical = !space;
        f.records = object && text_depth_ > 0 && frames_.size() + 1 >= text_depth_;
        frames_.push_back(f);
        if (object && !ReadKey(frames_.back())) return false;
        continue;
      }
    } else if (c == '\\') {
      std::string_view s;
      if (!ReadString(s, canonical)) return false;
      v = Value(Value::Tag::ReadString, s.size(), s.data());
    } else if (c == '-' || IsDigit(c)) {
      if (!ReadNumber(v, canonical)) return false;
    } else if (c == 't' || c == 'f' || c == 'n') {
      if (!ReadLiteral(v)) return false;
    } else {
      return false;
    }

    // v is complete: store it, and close every container that ends here.
    for (;;) {
      if (frames_.empty()) {
        SkipSpaces();
        // The string's own closing quotation mark.
        if (p_ == end_ || *p_ != '"') return false;
        out = Keep(v);
        return true;
      }
      Frame& f = frames_.back();
      Store(f, v, canonical, start);
      if (SkipSpaces()) f.canonical = false;
      if (p_ == end_) return false;
      if (*p_ == ',') {
        ++p_;
        if (SkipSpaces()) f.canonical = false;
        if (f.object && !ReadKey(f)) return false;
        break;
      }
      if (*p_ != (f.object ? '}' : ']')) return false;
      ++p_;
      const Frame closed = f;
      frames_.pop_back();
      start = closed.open;
      v = Close(closed, frames_.size(), canonical);
    }
  }
}

}  // namespace json
