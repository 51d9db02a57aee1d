// File: tree_sink.h
//
// Private to the json library's reader; do not include from elsewhere.
//
// The tree builder: a sink of the walk (json/read/walk.h) that builds the
// tree of what it reads in an arena, keeping of it what a projection
// (json/projection.h) says.

#ifndef JSON_READ_TREE_SINK_H_
#define JSON_READ_TREE_SINK_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "json/json.h"
#include "json/projection.h"
#include "json/read/builder.h"
#include "json/read/keeper.h"
#include "json/read/raw_view.h"
#include "json/read/walk.h"
#include "json/tree/access.h"

namespace json::read {

template <InputView V>
class TreeSink : public SinkBase {
 public:
  using Tag = internal::Access::Tag;

  // Builds in `arena`; `doc`, which owns it, holds the quoted texts read in
  // the same pass (none without it).
  TreeSink(Arena& arena, Document* doc, const Projection& projection)
      : build_(arena), doc_(doc), projection_(projection) {}

  // The value read, once the walk is done.
  const Value& root() const { return root_; }

  Take Before(V& in, Kind kind, const Nesting& at) {
    if (kind == Kind::String && quoted_member_ && at.depth == 1 && doc_ != nullptr) {
      auto quoted = std::make_unique<internal::QuotedDocument>();
      quoted->arena = &build_.arena();
      const auto read = [&](QuotedView& q) {
        return ReadQuotedText(q, projection_.canonical_depth, quoted->doc);
      };
      if (in.QuotedString(read, quoted->escaped)) {
        const Value v = internal::Access::Make(Tag::QuotedDocument, 0, quoted.get());
        internal::Access::AddQuoted(*doc_, std::move(quoted));
        Complete(in, v, at);
        return Take::Done;
      }
    }
    return Take::Walk;
  }

  bool Open(V& /*in*/, Kind kind, const Nesting& /*at*/) {
    starts_.push_back(Opening{build_.Start(kind), true});
    return true;
  }

  bool Key(V& in, const StringToken& key, const Nesting& at) {
    if (at.depth == 1) {
      member_value_ = in.mark();
      const auto& keep = projection_.top_level_keys;
      skip_member_ = !keep.empty() && std::find(keep.begin(), keep.end(), key.value) == keep.end();
      quoted_member_ = false;
      if (skip_member_) return true;
      const auto& quoted = projection_.quoted_texts;
      quoted_member_ = !quoted.empty() && std::find(quoted.begin(), quoted.end(), key.value) != quoted.end();
      const auto& copied = projection_.copied_members;
      copied_member_ = projection_.release_unused && !quoted_member_ &&
                       std::find(copied.begin(), copied.end(), key.value) != copied.end();
      released_to_ = member_value_;
      release_least_ = read::Releases().least;
    } else if (skip_member_) {
      return true;
    } else if (copied_member_) {
      build_.Key(CopyKey(key.value));
      if (!key.verbatim) starts_.back().plain_keys = false;
      return true;
    }
    build_.Key(key.value);
    if (!key.verbatim) starts_.back().plain_keys = false;
    return true;
  }

  bool String(V& in, const StringToken& s, const Nesting& at) {
    const std::string_view bytes =
        copied_member_ ? internal::Access::CopyInto(build_.arena(), s.value) : s.value;
    return Complete(in, internal::Access::Make(Tag::ReadString, bytes.size(), bytes.data(), s.verbatim), at);
  }
  bool Number(V& in, std::string_view text, const Nesting& at) {
    const std::string_view bytes = copied_member_ ? internal::Access::CopyInto(build_.arena(), text) : text;
    return Complete(in, internal::Access::Make(Tag::NumberText, bytes.size(), bytes.data()), at);
  }
  bool Literal(V& in, const Value& value, const Nesting& at) { return Complete(in, value, at); }

  bool Close(V& in, Kind kind, const Nesting& at) {
    const Opening open = starts_.back();
    starts_.pop_back();
    if (Skipping(at)) return Complete(in, Value(), at);
    return Complete(in, build_.Close(kind, open.start, open.plain_keys), at);
  }

 private:
  // Whether a value read `at` is to be checked only.
  bool Skipping(const Nesting& at) const { return at.depth > 0 && skip_member_; }

  // Puts the complete value `v`, read `at`, in its place. (Inlined into
  // the walk's events: one for each value.)
  __attribute__((always_inline)) bool Complete(V& in, const Value& v, const Nesting& at) {
    if (at.depth == 0) {
      root_ = v;
    } else if (!Skipping(at)) {
      build_.Put(at.in_object(), v);
      if (copied_member_ && (at.depth == 1 || in.Since(released_to_).size() >= release_least_)) {
        GiveBackCopied(in, at.depth == 1);
      }
    } else if (at.depth == 1) {
      in.ReleaseSince(member_value_);
    }
    return true;
  }

  // Of a member whose bytes are copied (Projection::copied_members): gives
  // back what was read of it since the last time, once that is worth it,
  // and at its end all that is left, however little.
  __attribute__((noinline)) void GiveBackCopied(V& in, bool member_done) {
    if (member_done) {
      in.ReleaseSince(released_to_, 0);
      copied_member_ = false;
    } else {
      released_to_ = in.ReleaseSince(released_to_, release_least_);
    }
  }

  // A key of a copied member, in the arena: keys repeat from object to
  // object, so a few recent ones are kept and given again.
  std::string_view CopyKey(std::string_view key) {
    const std::size_t n = key.size();
    if (n == 0) return key;
    std::string_view& kept =
        copied_keys_[(n * 31 + static_cast<unsigned char>(key.back())) % std::size(copied_keys_)];
    if (!SameKey(kept, key)) kept = internal::Access::CopyInto(build_.arena(), key);
    return kept;
  }

  // Whether two keys are the same: of 4 bytes and more, their first and
  // last words (which overlap) first.
  static bool SameKey(std::string_view a, std::string_view b) {
    const std::size_t n = b.size();
    if (a.size() != n) return false;
    if (n >= 8) {
      std::uint64_t x[2], y[2];
      std::memcpy(&x[0], a.data(), 8);
      std::memcpy(&x[1], a.data() + n - 8, 8);
      std::memcpy(&y[0], b.data(), 8);
      std::memcpy(&y[1], b.data() + n - 8, 8);
      if (((x[0] ^ y[0]) | (x[1] ^ y[1])) != 0) return false;
      return n <= 16 || std::memcmp(a.data() + 8, b.data() + 8, n - 16) == 0;
    }
    if (n >= 4) {
      std::uint32_t x[2], y[2];
      std::memcpy(&x[0], a.data(), 4);
      std::memcpy(&x[1], a.data() + n - 4, 4);
      std::memcpy(&y[0], b.data(), 4);
      std::memcpy(&y[1], b.data() + n - 4, 4);
      return ((x[0] ^ y[0]) | (x[1] ^ y[1])) == 0;
    }
    return a == b;
  }

  // An open container: where it starts on the builder's stacks, and
  // whether every key read in it so far is verbatim.
  struct Opening {
    std::size_t start;
    bool plain_keys;
  };

  Builder build_;
  Document* const doc_;
  const Projection& projection_;
  bool skip_member_ = false;         // the current member of the top-level object is not kept
  bool quoted_member_ = false;       // its string holds a quoted text (Projection::quoted_texts)
  bool copied_member_ = false;       // its bytes are copied (Projection::copied_members)
  typename V::Mark member_value_{};  // where the value of that member begins
  typename V::Mark released_to_{};   // of a copied member, where what is not given back yet begins
  std::size_t release_least_ = 0;    // and how much it takes to give it back before its end
  std::string_view copied_keys_[64];
  std::vector<Opening> starts_;  // each open container
  Value root_;
};

}  // namespace json::read

#endif  // JSON_READ_TREE_SINK_H_
