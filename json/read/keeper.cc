// The keeper of canonical texts (json/read/keeper.h), the canonical check
// (json/read/check.h), and the opening of what they kept (json/read/kept.h):
// each a sink of the one walk over a quoted text.

#include "json/read/keeper.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string_view>
#include <vector>

#include "json/read/access.h"
#include "json/read/check.h"
#include "json/read/kept.h"
#include "json/read/member_text.h"
#include "json/read/quoted_view.h"
#include "json/read/sort.h"
#include "json/read/tree_sink.h"
#include "json/read/walk.h"

namespace json {

namespace read {

namespace {

using internal::Access;
using Tag = Access::Tag;

// Objects of fewer members are kept as members even where their members
// could be kept as texts: the saving is in large objects, and small ones
// stay open to Find and Set.
constexpr std::size_t MembersKeptAsTexts = 64;

class Keeper {
 public:
  Keeper(std::size_t canonical_depth, Arena& arena) : canonical_depth_(canonical_depth), arena_(arena) {}
  ~Keeper() { std::free(texts_); }
  Keeper(const Keeper&) = delete;
  Keeper& operator=(const Keeper&) = delete;

  const Value& root() const { return root_; }

  Take Before(QuotedView& in, char c) {
    if ((c == '{' || c == '[') && canonical_depth_ > 0 && frames_.size() >= canonical_depth_) {
      const char* const start = in.p;
      const char* const close = CanonicalEnd(in.p, in.end, MaxDepth - frames_.size());
      if (close != nullptr) {
        in.p = close;
        Store(Access::Make(Tag::CanonicalText, static_cast<std::uint64_t>(close - start), start), true, start,
              close);
        return Take::Done;
      }
    }
    return Take::Walk;
  }

  bool Open(const QuotedView& in, bool object) {
    if (frames_.size() >= MaxDepth) return false;
    // An object whose members are at canonical_depth keeps them as texts.
    Frame f;
    f.open = in.p;
    f.start = object ? members_.size() : items_.size();
    f.texts_start = texts_size_;
    f.object = object;
    f.member_texts = object && canonical_depth_ > 0 && frames_.size() + 1 >= canonical_depth_;
    frames_.push_back(f);
    return true;
  }

  bool Key(const QuotedView& in, std::string_view key, const char* open, const char* close) {
    Frame& f = frames_.back();
    f.key = key;
    f.key_open = open;
    f.key_close = close;
    f.key_verbatim = in.verbatim;
    // (Once out of order, an object stays so: no more comparing.)
    if (f.canonical && f.has_last && !(internal::CompareKeys(f.last_key, f.key) < 0)) f.canonical = false;
    f.has_last = true;
    f.last_key = f.key;
    return true;
  }

  bool String(const QuotedView& in, std::string_view s, const char* open) {
    Store(Access::Make(Tag::ReadString, s.size(), s.data()), in.verbatim, open, in.p);
    return true;
  }
  bool Number(const QuotedView& in, std::string_view text) {
    Store(Value::NumberText(text), CanonicalNumberText(text), text.data(), in.p);
    return true;
  }
  bool Literal(const QuotedView& in, char c, const char* at) {
    Store(c == 't' ? Value::Boolean(true) : c == 'f' ? Value::Boolean(false) : Value(), true, at, in.p);
    return true;
  }
  bool Close(const QuotedView& in) {
    const Frame closed = frames_.back();
    frames_.pop_back();
    bool canonical = false;
    const Value v = CloseFrame(closed, frames_.size(), canonical, in.p);
    Store(v, canonical, closed.open, in.p);
    return true;
  }

  static constexpr bool TakesSpace = true;
  bool Space() {
    if (!frames_.empty()) frames_.back().canonical = false;
    return true;
  }
  std::size_t depth() const { return frames_.size(); }
  bool in_object() const { return frames_.back().object; }

 private:
  struct Frame {
    const char* open = nullptr;  // its { or [
    std::size_t start = 0;
    std::size_t texts_start = 0;
    bool object = false;
    bool canonical = true;      // compact, keys in order, everything in it canonical
    bool member_texts = false;  // its members kept as member texts, so far
    std::size_t hex_texts = 0;  // of them, with a HexPrefix
    // The member being read.
    std::string_view key;
    const char* key_open = nullptr;   // the reverse solidus of its \"
    const char* key_close = nullptr;  // just after its closing \"
    bool key_verbatim = false;
    bool has_last = false;
    std::string_view last_key;
  };

  void Store(const Value& v, bool canonical, const char* start, const char* end);
  void KeepAsMembers(Frame& f);
  Value CloseFrame(const Frame& f, std::size_t depth, bool& canonical, const char* end);
  Value Keep(const Value& v) { return internal::KeepIn(v, arena_); }
  void PushRecord(const internal::MemberText& m);

  const std::size_t canonical_depth_;
  Arena& arena_;
  Value root_;
  std::vector<Frame> frames_;
  std::vector<Value> items_;
  std::vector<Member> members_;
  // Member texts of the open objects that keep them, from malloc so that it
  // grows in place and can be handed to the arena whole.
  internal::MemberText* texts_ = nullptr;
  std::size_t texts_size_ = 0;
  std::size_t texts_capacity_ = 0;
};

void Keeper::PushRecord(const internal::MemberText& m) {
  if (texts_size_ == texts_capacity_) {
    // realloc moves large blocks by remapping their pages, not by copying.
    const std::size_t grown = texts_capacity_ == 0 ? 1024 : texts_capacity_ * 2;
    void* p = std::realloc(texts_, grown * sizeof(internal::MemberText));
    if (p == nullptr) throw std::bad_alloc();
    texts_ = static_cast<internal::MemberText*>(p);
    texts_capacity_ = grown;
  }
  texts_[texts_size_++] = m;
}

// The member texts of `f` become members.
void Keeper::KeepAsMembers(Frame& f) {
  for (std::size_t i = f.texts_start; i < texts_size_; ++i)
    members_.push_back(internal::MemberOf(texts_[i], arena_));
  texts_size_ = f.texts_start;
  f.member_texts = false;
}

// Puts `v`, whose text is [start, end), in its place.
void Keeper::Store(const Value& v, bool canonical, const char* start, const char* end) {
  if (frames_.empty()) {
    root_ = Keep(v);
    return;
  }
  Frame& f = frames_.back();
  if (!f.object) {
    items_.push_back(Keep(v));
    f.canonical = f.canonical && canonical;
    return;
  }
  const bool compact_member = start == f.key_close + 1;
  f.canonical = f.canonical && canonical && f.key_verbatim && compact_member;
  if (f.member_texts) {
    using internal::MemberText;
    const std::size_t size = static_cast<std::size_t>(end - f.key_open);
    std::uint64_t prefix;
    const std::uint32_t hex = internal::SortPrefix(f.key, prefix);
    f.hex_texts += hex != 0;
    if (canonical && f.key_verbatim && compact_member && f.key.size() <= MemberText::MaxKeySize &&
        size <= UINT32_MAX) {
      PushRecord({prefix, f.key_open, hex | static_cast<std::uint32_t>(f.key.size()),
                  static_cast<std::uint32_t>(size)});
    } else {
      // Not canonical as it stands: the member is kept as a tree.
      Member* m = static_cast<Member*>(Access::Allocate(arena_, sizeof(Member)));
      *m = Member{f.key, Keep(v)};
      PushRecord({prefix, reinterpret_cast<const char*>(m), hex | MemberText::InTree, 0});
    }
    return;
  }
  members_.push_back({f.key, Keep(v)});
}

Value Keeper::CloseFrame(const Frame& f, std::size_t depth, bool& canonical, const char* end) {
  canonical = f.canonical;
  if (canonical_depth_ > 0 && depth >= canonical_depth_ && f.canonical) {
    // Its text is its canonical form.
    if (f.object) {
      members_.resize(f.start);
    } else {
      items_.resize(f.start);
    }
    texts_size_ = f.texts_start;
    return Access::Make(Tag::CanonicalText, static_cast<std::uint64_t>(end - f.open), f.open);
  }
  Frame g = f;
  if (g.object && g.member_texts) {
    const std::size_t n = texts_size_ - g.texts_start;
    if (n >= MembersKeptAsTexts && g.canonical) {
      // Compact, its keys in order, each member canonical: its text is its
      // canonical form, written in one run. (The records go unused.)
      texts_size_ = g.texts_start;
      return Access::Make(Tag::CanonicalText, static_cast<std::uint64_t>(end - g.open), g.open);
    }
    if (n >= MembersKeptAsTexts) {
      internal::MemberText* kept;
      if (g.texts_start == 0) {
        // The buffer holds this object's members alone: it becomes theirs.
        kept = texts_;
        Access::Adopt(arena_, texts_);
        texts_ = nullptr;
        texts_size_ = texts_capacity_ = 0;
      } else {
        kept = static_cast<internal::MemberText*>(Access::Allocate(arena_, n * sizeof(internal::MemberText)));
        std::copy(texts_ + g.texts_start, texts_ + texts_size_, kept);
        texts_size_ = g.texts_start;
      }
      const std::size_t sorted = internal::SortMemberTexts(kept, n, g.hex_texts == n);
      auto* node = static_cast<internal::Kept*>(Access::Allocate(arena_, sizeof(internal::Kept)));
      *node = internal::Kept{kept, sorted, &arena_, Value(), false};
      return Access::Make(Tag::MemberTexts, sorted, node);
    }
    KeepAsMembers(g);
  }
  if (g.object) {
    const std::size_t n = members_.size() - g.start;
    if (n == 0) return Access::Make(Tag::Object, 0, nullptr);
    Member* out = static_cast<Member*>(Access::Allocate(arena_, n * sizeof(Member)));
    const std::size_t kept = internal::SortMembers(members_.data() + g.start, n, out);
    members_.resize(g.start);
    return Access::Make(Tag::Object, kept, out);
  }
  const std::size_t n = items_.size() - g.start;
  if (n == 0) return Access::Make(Tag::Array, 0, nullptr);
  Value* out = static_cast<Value*>(Access::Allocate(arena_, n * sizeof(Value)));
  std::copy(items_.begin() + static_cast<std::ptrdiff_t>(g.start), items_.end(), out);
  items_.resize(g.start);
  return Access::Make(Tag::Array, n, out);
}

}  // namespace

const char* CanonicalEnd(const char* p, const char* end, std::size_t levels_left) {
  QuotedView in{p, end};
  CanonicalCheck check(levels_left);
  return Walk<false>(in, check) ? in.p : nullptr;
}

const char* ReadQuotedText(const char* p, const char* end, std::size_t canonical_depth, Document& doc) {
  QuotedView in{p, end};
  Keeper keeper(canonical_depth, doc.arena());
  if (!Walk<true>(in, keeper)) return nullptr;
  doc.root() = keeper.root();
  return in.p;
}

}  // namespace read

namespace internal {

Value ValueOfText(const char* text, std::size_t size) {
  switch (text[0]) {
    case '{':
    case '[': return Access::Make(Access::Tag::CanonicalText, size, text);
    case '\\': return Access::Make(Access::Tag::ReadString, size - 4, text + 2);
    case 't': return Value::Boolean(true);
    case 'f': return Value::Boolean(false);
    case 'n': return Value();
    default: return Value::NumberText(std::string_view(text, size));
  }
}

Value KeepIn(const Value& v, Arena& arena) {
  if (Access::TagOf(v) != Access::Tag::CanonicalText) return v;
  auto* node = static_cast<Kept*>(Access::Allocate(arena, sizeof(Kept)));
  *node = Kept{Access::PtrOf(v), Access::SizeOf(v), &arena, Value(), false};
  return Access::Make(Access::Tag::CanonicalText, Access::SizeOf(v), node);
}

Member MemberOf(const MemberText& m, Arena& arena) {
  if (m.in_tree()) return m.member();
  const std::size_t value_at = m.key_size() + 5;  // \"key\":
  return Member{m.key(), KeepIn(ValueOfText(m.text + value_at, m.size - value_at), arena)};
}

void Open(Kept& kept, bool members) {
  Arena& arena = *kept.arena;
  if (members) {
    // Sorted, each key once, when they were kept: each becomes a member.
    const auto* texts = static_cast<const MemberText*>(kept.data);
    Member* out = static_cast<Member*>(Access::Allocate(arena, kept.size * sizeof(Member)));
    for (std::size_t i = 0; i < kept.size; ++i) out[i] = MemberOf(texts[i], arena);
    kept.tree = Access::Make(Access::Tag::Object, kept.size, out);
  } else {
    // The canonical text, read by the walk as it stands into a tree: its
    // strings hold no escapes, so they are views into it.
    const char* const text = static_cast<const char*>(kept.data);
    read::QuotedView in{text, text + kept.size};
    static const Projection None;
    read::TreeSink sink(arena, nullptr, None);
    // It was read once already.
    if (!read::Walk<false>(in, sink) || in.p != in.end) std::abort();
    kept.tree = sink.root();
  }
  kept.opened = true;
}

}  // namespace internal

}  // namespace json
