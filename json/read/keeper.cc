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
#include <thread>
#include <vector>

#include "json/read/builder.h"
#include "json/read/check.h"
#include "json/read/quoted_view.h"
#include "json/read/walk.h"
#include "json/tree/access.h"
#include "json/tree/kept.h"
#include "json/tree/member_text.h"
#include "json/tree/sort.h"
#include "json/tree/workers.h"
#include "utils/memory.h"

namespace json::read {

namespace {

using internal::Access;
using Tag = Access::Tag;
using internal::TextKind;

// Objects of fewer members are kept as members even where their members
// could be kept as texts: the saving is in large objects, and small ones
// stay open to Find and Set.
constexpr std::size_t MembersKeptAsTexts = 64;

class Splits;
struct MemberRun;

std::atomic<std::size_t> texts_read{0};
std::atomic<std::size_t> runs_taken{0};

class Keeper : public SinkBase {
 public:
  Keeper(std::size_t canonical_depth, Arena& arena) : canonical_depth_(canonical_depth), build_(arena) {}
  ~Keeper() { std::free(texts_); }
  Keeper(const Keeper&) = delete;
  Keeper& operator=(const Keeper&) = delete;

  const Value& root() const { return root_; }

  // Members of the text's large objects, read ahead by helpers, are taken
  // where the walk comes to them (Members).
  void TakeRunsOf(Splits* splits);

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
  // The helpers' runs, and where the next of them may begin.
  Splits* splits_ = nullptr;
  std::uintptr_t next_split_ = UINTPTR_MAX;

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

void Keeper::Checkpoint(const QuotedView& in, MemberRun& run) const {
  const Frame& f = frames_.back();
  if (run.end == nullptr) run.first_key = f.key.value;
  run.end = in.p;
  run.texts = texts_size_;
  run.hex_texts = f.hex_texts;
  run.rule = f.rule;
}

// Helper
//
// Reads runs of members from the first comma at or after `from`, the first
// of them ending at or after `limit`, on a thread of its own. Where it began
// is a guess, which the members themselves may prove wrong (a comma deeper
// in a member, or in a string): a run stops at the end of the container it
// stands in, or at a byte that is not a member's, and the next begins at
// the next comma. Whatever it read is used only where the walk of the
// whole text comes, at the object's depth, to just after the comma a run
// begins after; the rest is thrown away.
class Helper {
 public:
  Helper(const char* from, const char* limit, const char* end, std::size_t canonical_depth)
      : from_(from), limit_(limit), end_(end), canonical_depth_(canonical_depth) {}

  const char* from() const { return from_; }

  // The thread's work. Runs no memory could be found for are not read.
  __attribute__((flatten)) void Read() noexcept {
    try {
      arena_ = std::make_unique<Arena>();
      const char* p = from_;
      while (p < limit_) {
        const void* comma = std::memchr(p, ',', static_cast<std::size_t>(limit_ - p));
        if (comma == nullptr) break;
        MemberRun run;
        run.start = static_cast<const char*>(comma) + 1;
        run.keeper = std::make_unique<Keeper>(canonical_depth_, *arena_);
        QuotedView in{run.start, end_};
        run.keeper->StartMembers(in);
        auto read = [this, &run](const QuotedView& at) {
          run.keeper->Checkpoint(at, run);
          return at.p < limit_;
        };
        (void)WalkMembers(in, *run.keeper, canonical_depth_, read);
        p = std::max(in.p, run.start);
        if (run.end != nullptr) {
          const bool whole = run.end >= limit_;
          runs_.push_back(std::move(run));
          if (whole) break;
        }
      }
    } catch (...) {
      runs_.clear();
    }
  }

  // Its run that begins at `p`, or null.
  MemberRun* RunAt(const char* p) {
    for (MemberRun& r : runs_) {
      if (r.start == p) return &r;
    }
    return nullptr;
  }

  // Gives the memory of its runs to `arena`, once.
  void GiveMemoryTo(Arena& arena) {
    if (arena_ != nullptr) internal::Access::AdoptArena(arena, std::move(arena_));
  }

 private:
  const char* const from_;
  const char* const limit_;
  const char* const end_;
  const std::size_t canonical_depth_;
  std::unique_ptr<Arena> arena_;
  std::vector<MemberRun> runs_;
};

// Splits
//
// The helpers of one read, each from a guessed place in [begin, end), the
// text after the quoted text's start (its string's end is not known), in
// equal parts; the read itself takes the first part.
class Splits {
 public:
  Splits(const char* begin, const char* end, std::size_t canonical_depth, unsigned helpers) {
    const auto size = static_cast<std::size_t>(end - begin);
    helpers_.reserve(helpers);
    for (unsigned i = 1; i <= helpers; ++i) {
      const char* from = begin + size / (helpers + 1) * i;
      const char* limit = i < helpers ? begin + size / (helpers + 1) * (i + 1) : end;
      helpers_.push_back(std::make_unique<Helper>(from, limit, end, canonical_depth));
    }
    for (auto& h : helpers_) {
      Helper* const helper = h.get();
      if (internal::StartWorkers(threads_, 1, [helper] { helper->Read(); }) == 0) break;
    }
    helpers_.resize(threads_.size());  // those with no thread read nothing
    depth_ = canonical_depth;
  }
  ~Splits() { Join(); }
  Splits(const Splits&) = delete;
  Splits& operator=(const Splits&) = delete;

  std::size_t depth() const { return depth_; }

  // Where the first run of the next helper not yet consulted may begin.
  std::uintptr_t next() const {
    return consulted_ < helpers_.size() ? reinterpret_cast<std::uintptr_t>(helpers_[consulted_]->from()) + 1
                                        : UINTPTR_MAX;
  }

  // The helper whose runs may begin at `p`, done: the last that began
  // before it, consulted once, those before it not at all; null when none.
  Helper* Consult(const char* p) {
    std::size_t i = consulted_;
    while (i < helpers_.size() && helpers_[i]->from() < p) ++i;
    if (i == consulted_) return nullptr;
    consulted_ = i;
    threads_[i - 1].join();
    return helpers_[i - 1].get();
  }

  void Join() {
    for (std::thread& t : threads_) {
      if (t.joinable()) t.join();
    }
  }

 private:
  std::vector<std::unique_ptr<Helper>> helpers_;
  std::vector<std::thread> threads_;  // threads_[i] reads for helpers_[i]
  std::size_t consulted_ = 0;
  std::size_t depth_ = 0;
};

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

void Keeper::TakeRunsOf(Splits* splits) {
  splits_ = splits;
  next_split_ = splits->next();
}

// At a comma of an object, at or past where the next helper began.
bool Keeper::TakeRun(QuotedView& in, const Nesting& at) {
  if (at.depth != splits_->depth() || frames_.empty() || !frames_.back().member_texts) return false;
  Helper* const helper = splits_->Consult(in.p);
  next_split_ = splits_->next();
  MemberRun* const run = helper != nullptr ? helper->RunAt(in.p) : nullptr;
  if (run == nullptr) return false;
  // Its records point into the helper's memory: that first.
  helper->GiveMemoryTo(build_.arena());
  while (texts_capacity_ - texts_size_ < run->texts) GrowTexts();
  CopyGivingBack(texts_ + texts_size_, run->records(), run->texts);
  texts_size_ += run->texts;
  Frame& f = frames_.back();
  f.hex_texts += run->hex_texts;
  f.rule.Follow(run->rule, run->first_key);
  in.p = run->end;
  run->keeper.reset();  // its records, copied: their memory is not held beside the copy
  runs_taken.fetch_add(1, std::memory_order_relaxed);
  return true;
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
    const std::size_t sorted = internal::SortMemberTexts(kept, n, f.hex_texts == n);
    auto* node = static_cast<internal::Kept*>(arena.Allocate(sizeof(internal::Kept)));
    *node = internal::Kept{kept, sorted, &arena, Value(), false};
    return Access::Make(Tag::MemberTexts, sorted, node);
  }
  return build_.Close(kind, f.start);
}

// Helpers for a text of split_bytes and more where members are kept as
// texts: as many as planned, but fewer than the workers the plan allows;
// none where there is no memory for them.
__attribute__((noinline)) void StartSplits(const QuotedView& in, std::size_t canonical_depth,
                                           std::optional<Splits>& splits) {
  const unsigned workers = internal::WorkersToStart();
  const unsigned helpers = std::min(internal::Threads().helpers, workers > 0 ? workers - 1 : 0);
  if (canonical_depth == 0 || helpers == 0 ||
      static_cast<std::size_t>(in.end - in.p) < internal::Threads().split_bytes) {
    return;
  }
  try {
    splits.emplace(in.p, in.end, canonical_depth, helpers);
  } catch (const std::bad_alloc&) {
    splits.reset();
  }
}

}  // namespace

// One function with the walk, the keeper's events and the check in it, so
// that the view's position stays in a register across the small members of
// a large object; what is rare (Store, CloseFrame, GrowTexts) stays apart.
__attribute__((flatten)) bool ReadQuotedText(QuotedView& in, std::size_t canonical_depth, Document& doc) {
  Keeper keeper(canonical_depth, doc.arena());
  std::optional<Splits> splits;
  StartSplits(in, canonical_depth, splits);
  if (splits.has_value()) keeper.TakeRunsOf(&*splits);
  // (The helpers are done before the text is given back: `splits` goes
  // first.)
  if (!Walk<true>(in, keeper)) return false;
  doc.root() = keeper.root();
  texts_read.fetch_add(1, std::memory_order_relaxed);
  return true;
}

std::size_t QuotedTextsRead() { return texts_read.load(std::memory_order_relaxed); }
std::size_t MemberRunsTaken() { return runs_taken.load(std::memory_order_relaxed); }

}  // namespace json::read
