// The keeper of canonical texts (json/read/keeper.h): a sink of the walk
// over a quoted text, which runs the canonical check (json/read/check.h)
// ahead of it.

#include "json/read/keeper.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string_view>
#include <vector>

#include "json/read/builder.h"
#include "json/read/check.h"
#include "json/read/quoted_view.h"
#include "json/read/walk.h"
#include "json/threads/split.h"
#include "json/tree/access.h"
#include "json/tree/kept.h"
#include "json/tree/member_text.h"
#include "json/tree/sort.h"
#include "utils/memory.h"
#include "utils/threads.h"

namespace json::read {

namespace {

using internal::Access;
using Tag = Access::Tag;
using internal::TextKind;

// Objects of fewer members are kept as members even where their members
// could be kept as texts: the saving is in large objects, and small ones
// stay open to Find and Set.
constexpr std::size_t MembersKeptAsTexts = 64;

std::atomic<std::size_t> texts_read{0};
std::atomic<std::size_t> runs_taken{0};

}  // namespace

class Keeper : public SinkBase {
 public:
  // Sorts its large objects with the sorters `threads` may start, and
  // stops at the first key read once `threads` is asked to stop.
  Keeper(std::size_t canonical_depth, Arena& arena, const utils::Threads& threads)
      : canonical_depth_(canonical_depth), build_(arena), threads_(threads) {}
  ~Keeper() { std::free(texts_); }
  Keeper(const Keeper&) = delete;
  Keeper& operator=(const Keeper&) = delete;

  const Value& root() const { return root_; }

  // Members of the text's large objects read ahead by a split helper
  // (json/threads/split.h), taken where the walk comes to them (Members).
  void TakeRunsOf(Gate<TakenRun> split) {
    split_ = split;
    next_split_ = split.watch() == UINTPTR_MAX ? UINTPTR_MAX : split.watch() + 1;
  }

  // For a helper: the members read from in.p on are those of an object
  // open at canonical_depth, which keeps them as member texts.
  void StartMembers(const QuotedView& in) {
    Frame f;
    f.open = in.mark();
    f.start = build_.Start(Kind::Object);
    f.texts_start = texts_size_;
    f.rule.Start();
    f.member_texts = true;
    f.key = StringToken{{}, {}, true};
    f.compact_member = true;
    frames_.push_back(f);
  }
  // For a helper, after each member read whole: where its run stands.
  void Checkpoint(const QuotedView& in, MemberRun& run) const;

  __attribute__((always_inline)) bool Members(QuotedView& in, const Nesting& at) {
    if (reinterpret_cast<std::uintptr_t>(in.p) < next_split_) return false;  // as almost always
    return TakeRun(in, at);
  }

  Take Before(QuotedView& in, Kind kind, const Nesting& at) {
    if ((kind == Kind::Object || kind == Kind::Array) && canonical_depth_ > 0 &&
        at.depth >= canonical_depth_) {
      QuotedView ahead = in;
      if (CanonicalCheck::Passes(ahead, MaxDepth - at.depth)) {
        StoreCanonical(in, in.Through(ahead), TextKindOf(kind), at);
        return Take::Done;
      }
    }
    return Take::Walk;
  }

  bool Open(const QuotedView& in, Kind kind, const Nesting& at) {
    Frame f;
    f.open = in.mark();
    f.start = build_.Start(kind);
    f.texts_start = texts_size_;
    f.rule.Start();
    // An object whose members are at canonical_depth keeps them as texts.
    f.member_texts = kind == Kind::Object && canonical_depth_ > 0 && at.depth + 1 >= canonical_depth_;
    frames_.push_back(f);
    return true;
  }

  bool Key(const QuotedView& /*in*/, const StringToken& key, const Nesting& /*at*/) {
    if (threads_.stopping()) [[unlikely]]
      return false;
    Frame& f = frames_.back();
    // (Member by member: a copy of the whole token is a string move.)
    f.key.value = key.value;
    f.key.raw = key.raw;
    f.key.verbatim = key.verbatim;
    f.compact_member = true;
    f.rule.Key(key);
    if (!f.member_texts) build_.Key(key.value);
    return true;
  }

  bool String(const QuotedView& in, const StringToken& s, const Nesting& at) {
    Store(in, Access::Make(Tag::ReadString, s.value.size(), s.value.data()), TextKind::String,
          Canonical::String(s), at);
    return true;
  }
  bool Number(const QuotedView& in, std::string_view text, const Nesting& at) {
    Store(in, Value::NumberText(text), TextKind::Number, Canonical::Number(text), at);
    return true;
  }
  bool Literal(const QuotedView& in, const Value& value, const Nesting& at) {
    const TextKind kind = value.is_null()             ? TextKind::Null
                          : value.AsBoolean() == true ? TextKind::True
                                                      : TextKind::False;
    Store(in, value, kind, true, at);
    return true;
  }
  bool Close(const QuotedView& in, Kind kind, const Nesting& at) {
    const Frame closed = frames_.back();
    frames_.pop_back();
    // An object the split helper's members could belong to ends past its
    // place, which the walk did not take: the helper's runs are of no use.
    if (closed.member_texts && at.depth + 1 == canonical_depth_ &&
        reinterpret_cast<std::uintptr_t>(in.p) > split_.watch()) [[unlikely]] {
      split_.Drop();
      next_split_ = UINTPTR_MAX;
    }
    const bool canonical = closed.rule.ok();
    Store(in, CloseFrame(in, closed, kind, at.depth), TextKindOf(kind), canonical, at);
    return true;
  }

  bool Space(const QuotedView& /*in*/, const Nesting& at) {
    if (at.depth > 0) {
      frames_.back().rule.Space();
      frames_.back().compact_member = false;
    }
    return true;
  }

 private:
  struct Frame {
    QuotedView::Mark open;  // its { or [
    std::size_t start;
    std::size_t texts_start;
    Canonical rule;
    bool member_texts;          // its members kept as member texts, so far
    std::size_t hex_texts = 0;  // of them, with a HexPrefix
    // The member being read, and whether no whitespace stands in it.
    StringToken key;
    bool compact_member;
  };

  static Value CanonicalText(std::string_view text) {
    return Access::Make(Tag::CanonicalText, text.size(), text.data());
  }
  static TextKind TextKindOf(Kind container) {
    return container == Kind::Object ? TextKind::Object : TextKind::Array;
  }
  __attribute__((noinline)) void Store(const QuotedView& in, const Value& v, TextKind kind, bool canonical,
                                       const Nesting& at);
  // Store of a canonical `text` that ends at in.p; the member text of most
  // members of a large object, pushed here.
  __attribute__((always_inline)) void StoreCanonical(const QuotedView& in, std::string_view text,
                                                     TextKind kind, const Nesting& at) {
    using internal::MemberText;
    if (at.depth > 0) {
      Frame& f = frames_.back();
      const std::string_view member = in.Since(f.key.raw.data());
      if (f.member_texts && f.key.verbatim && f.compact_member &&
          f.key.value.size() <= MemberText::MaxKeySize && member.size() <= UINT32_MAX) {
        std::uint64_t prefix;
        const std::uint32_t hex = internal::SortPrefix(f.key.value, prefix);
        f.hex_texts += hex != 0;
        PushMemberText({prefix, member.data(),
                        hex | MemberText::KindFlags(kind) | static_cast<std::uint32_t>(f.key.value.size()),
                        static_cast<std::uint32_t>(member.size())});
        return;
      }
    }
    Store(in, CanonicalText(text), kind, true, at);
  }
  void KeepAsMembers(const Frame& f);
  __attribute__((noinline)) Value CloseFrame(const QuotedView& in, const Frame& f, Kind kind,
                                             std::size_t depth);
  Value Keep(const Value& v, TextKind kind) {
    return internal::KeepIn(v, kind == TextKind::Object, build_.arena());
  }
  void PushMemberText(const internal::MemberText& m) {
    if (texts_size_ == texts_capacity_) GrowTexts();
    texts_[texts_size_++] = m;
  }
  __attribute__((noinline)) void GrowTexts();
  __attribute__((noinline)) bool TakeRun(QuotedView& in, const Nesting& at);

  const std::size_t canonical_depth_;
  Builder build_;
  Value root_;
  std::vector<Frame> frames_;
  // Member texts of the open objects that keep them, from malloc so that it
  // grows in place and can be handed to the arena whole.
  internal::MemberText* texts_ = nullptr;
  std::size_t texts_size_ = 0;
  std::size_t texts_capacity_ = 0;
  // The split helper's runs, and where the first of them may begin.
  Gate<TakenRun> split_;
  std::uintptr_t next_split_ = UINTPTR_MAX;
  const utils::Threads threads_;

  friend struct MemberRun;
};

// MemberRun
//
// Members of an object at canonical_depth that a helper read from just
// after a comma at `start` to just after the last one's value at `end`:
// the first `texts` member texts of `keeper`, and the rule and count of
// hex keys over them, as the keeper of the whole text would have had them
// had it read them there.
struct MemberRun {
  const char* start = nullptr;
  const char* end = nullptr;  // null: no member read whole
  std::unique_ptr<Keeper> keeper;
  std::size_t texts = 0;
  std::size_t hex_texts = 0;
  Canonical rule;
  std::string_view first_key;

  const internal::MemberText* records() const { return keeper->texts_; }
};

// The runs a helper read, and the memory of the trees in them.
struct MemberRuns {
  std::unique_ptr<Arena> arena;
  std::vector<MemberRun> runs;
};

void MemberRunsFree::operator()(MemberRuns* runs) const { delete runs; }

void Keeper::Checkpoint(const QuotedView& in, MemberRun& run) const {
  const Frame& f = frames_.back();
  if (run.end == nullptr) run.first_key = f.key.value;
  run.end = in.p;
  run.texts = texts_size_;
  run.hex_texts = f.hex_texts;
  run.rule = f.rule;
}

MemberRunsPtr ReadMemberRuns(const char* from, const char* limit, const char* end,
                             std::size_t canonical_depth, const utils::Stop& stop) {
  MemberRunsPtr read(new MemberRuns);
  read->arena = std::make_unique<Arena>();
  const char* p = from;
  while (p < limit && !stop.load(std::memory_order_relaxed)) {
    const void* comma = std::memchr(p, ',', static_cast<std::size_t>(limit - p));
    if (comma == nullptr) break;
    MemberRun run;
    run.start = static_cast<const char*>(comma) + 1;
    run.keeper = std::make_unique<Keeper>(canonical_depth, *read->arena, utils::Threads{}.StoppedBy(stop));
    QuotedView in{run.start, end};
    run.keeper->StartMembers(in);
    auto member_read = [limit, &run](const QuotedView& at) {
      run.keeper->Checkpoint(at, run);
      return at.p < limit;
    };
    (void)WalkMembers(in, *run.keeper, canonical_depth, member_read);
    p = std::max(in.p, run.start);
    if (run.end != nullptr) {
      const bool whole = run.end >= limit;
      read->runs.push_back(std::move(run));
      if (whole) break;
    }
  }
  return read;
}

namespace {

// Copies the records m[0, n) to `to`, giving the pages of m back to the
// system as they are copied, so that the records are not held twice.
// (Their block is freed later and not read again: what was given back
// holds zeros or its old bytes, as the system has it.)
void CopyGivingBack(internal::MemberText* to, const internal::MemberText* m, std::size_t n) {
  constexpr std::size_t Chunk = (std::size_t{1} << 20) / sizeof(internal::MemberText);
  const char* given = reinterpret_cast<const char*>(m);
  for (std::size_t i = 0; i < n; i += Chunk) {
    const std::size_t k = std::min(Chunk, n - i);
    std::memcpy(static_cast<void*>(to + i), m + i, k * sizeof(internal::MemberText));
    const std::uintptr_t page = utils::PageSize();
    const std::uintptr_t a = (reinterpret_cast<std::uintptr_t>(given) + page - 1) & ~(page - 1);
    const std::uintptr_t b = reinterpret_cast<std::uintptr_t>(m + i + k) & ~(page - 1);
    if (b > a &&
        utils::GiveBackPages(reinterpret_cast<void*>(a), b - a)) {  // NOLINT(performance-no-int-to-ptr)
      given = reinterpret_cast<const char*>(b);  // NOLINT(performance-no-int-to-ptr): page arithmetic
    }
  }
}

}  // namespace

// At a comma of an object, past where the split helper began.
bool Keeper::TakeRun(QuotedView& in, const Nesting& at) {
  if (at.depth != canonical_depth_ || frames_.empty() || !frames_.back().member_texts) return false;
  // The first comma of such an object past the helper's place: a run of the
  // helper's begins just after it, or none of them is of use.
  std::optional<TakenRun> taken = split_.Take(in.p);
  next_split_ = UINTPTR_MAX;
  if (!taken) return false;
  MemberRun* const run = taken->run;
  // Its records point into the helper's memory: that first.
  internal::Access::AdoptArena(build_.arena(), std::move(taken->runs->arena));
  while (texts_capacity_ - texts_size_ < run->texts) GrowTexts();
  CopyGivingBack(texts_ + texts_size_, run->records(), run->texts);
  texts_size_ += run->texts;
  Frame& f = frames_.back();
  f.hex_texts += run->hex_texts;
  f.rule.Follow(run->rule, run->first_key);
  in.p = run->end;
  runs_taken.fetch_add(1, std::memory_order_relaxed);
  return true;
}

MemberRun* RunAt(MemberRuns& read, const char* p) {
  for (MemberRun& r : read.runs) {
    if (r.start == p) return &r;
  }
  return nullptr;
}

void Keeper::GrowTexts() {
  // realloc moves large blocks by remapping their pages, not by copying.
  const std::size_t grown = texts_capacity_ == 0 ? 1024 : texts_capacity_ * 2;
  void* p = std::realloc(texts_, grown * sizeof(internal::MemberText));
  if (p == nullptr) throw std::bad_alloc();
  texts_ = static_cast<internal::MemberText*>(p);
  texts_capacity_ = grown;
}

// The member texts of `f` become members.
void Keeper::KeepAsMembers(const Frame& f) {
  for (std::size_t i = f.texts_start; i < texts_size_; ++i) {
    const Member m = internal::MemberOf(texts_[i], build_.arena());
    build_.Add(m.key, m.value);
  }
  texts_size_ = f.texts_start;
}

// Puts `v`, read `at` and complete at in.p, in its place.
void Keeper::Store(const QuotedView& in, const Value& v, TextKind kind, bool canonical, const Nesting& at) {
  if (at.depth == 0) {
    root_ = Keep(v, kind);
    return;
  }
  Frame& f = frames_.back();
  f.rule.Value(canonical);
  if (!f.member_texts) {
    build_.Put(at.in_object(), Keep(v, kind));
    return;
  }
  using internal::MemberText;
  const std::string_view text = in.Since(f.key.raw.data());
  std::uint64_t prefix;
  const std::uint32_t hex = internal::SortPrefix(f.key.value, prefix);
  f.hex_texts += hex != 0;
  if (canonical && f.key.verbatim && f.compact_member && f.key.value.size() <= MemberText::MaxKeySize &&
      text.size() <= UINT32_MAX) {
    PushMemberText({prefix, text.data(),
                    hex | MemberText::KindFlags(kind) | static_cast<std::uint32_t>(f.key.value.size()),
                    static_cast<std::uint32_t>(text.size())});
  } else {
    // Not canonical as it stands: the member is kept as a tree.
    Member* m = static_cast<Member*>(build_.arena().Allocate(sizeof(Member)));
    *m = Member{f.key.value, Keep(v, kind)};
    PushMemberText({prefix, reinterpret_cast<const char*>(m), hex | MemberText::InTree, 0});
  }
}

Value Keeper::CloseFrame(const QuotedView& in, const Frame& f, Kind kind, std::size_t depth) {
  if (canonical_depth_ > 0 && depth >= canonical_depth_ && f.rule.ok()) {
    // Its text is its canonical form.
    build_.Drop(kind, f.start);
    texts_size_ = f.texts_start;
    return CanonicalText(in.Since(f.open));
  }
  if (f.member_texts) {
    const std::size_t n = texts_size_ - f.texts_start;
    if (n < MembersKeptAsTexts) {
      KeepAsMembers(f);
      return build_.Close(kind, f.start);
    }
    if (f.rule.ok()) {
      // Compact, its keys in order, each member canonical: its text is its
      // canonical form, written in one run. (The records go unused.)
      texts_size_ = f.texts_start;
      return CanonicalText(in.Since(f.open));
    }
    Arena& arena = build_.arena();
    internal::MemberText* kept;
    if (f.texts_start == 0) {
      // The buffer holds this object's members alone: it becomes theirs.
      kept = texts_;
      Access::Adopt(arena, texts_);
      texts_ = nullptr;
      texts_size_ = texts_capacity_ = 0;
    } else {
      kept = static_cast<internal::MemberText*>(arena.Allocate(n * sizeof(internal::MemberText)));
      std::copy(texts_ + f.texts_start, texts_ + texts_size_, kept);
      texts_size_ = f.texts_start;
    }
    const std::size_t sorted = internal::SortMemberTexts(kept, n, f.hex_texts == n, threads_);
    auto* node = static_cast<internal::Kept*>(arena.Allocate(sizeof(internal::Kept)));
    *node = internal::Kept{kept, sorted, &arena, Value(), false};
    return Access::Make(Tag::MemberTexts, sorted, node);
  }
  return build_.Close(kind, f.start);
}

// One function with the walk, the keeper's events and the check in it, so
// that the view's position stays in a register across the small members of
// a large object; what is rare (Store, CloseFrame, GrowTexts) stays apart.
__attribute__((flatten)) bool ReadQuotedText(QuotedView& in, std::size_t canonical_depth, Document& doc,
                                             const utils::Threads& threads) {
  Keeper keeper(canonical_depth, doc.arena(), threads);
  // (The helper is done before this returns, and so before the text is
  // given back or written: `split` goes first.)
  threads::Split split(in.p, in.end, canonical_depth, threads);
  keeper.TakeRunsOf(split.gate());
  if (!Walk<true>(in, keeper)) return false;
  doc.root() = keeper.root();
  texts_read.fetch_add(1, std::memory_order_relaxed);
  return true;
}

std::size_t QuotedTextsRead() { return texts_read.load(std::memory_order_relaxed); }
std::size_t MemberRunsTaken() { return runs_taken.load(std::memory_order_relaxed); }

}  // namespace json::read
