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
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "json/json.h"
#include "json/projection.h"
#include "json/read/builder.h"
#include "json/read/gate.h"
#include "json/read/keeper.h"
#include "json/read/walk.h"
#include "json/tree/access.h"

namespace json::read {

template <InputView V>
class TreeSink : public SinkBase {
 public:
  using Tag = internal::Access::Tag;

  // Builds in `arena`; `doc`, which owns it, holds the quoted texts read in
  // the same pass (none without it), of which the one at guess->from() may
  // have been read ahead (json/read/gate.h).
  TreeSink(Arena& arena, Document* doc, const Projection& projection, Gate<QuotedRead>* guess = nullptr)
      : build_(arena), doc_(doc), projection_(projection), guess_(guess) {}

  // The value read, once the walk is done.
  const Value& root() const { return root_; }

  Take Before(V& in, Kind kind, const Nesting& at) {
    if (guess_ != nullptr) guess_->At(in.p);
    if (kind == Kind::String && quoted_member_ && at.depth == 1 && doc_ != nullptr) {
      auto quoted = std::make_unique<internal::QuotedDocument>();
      quoted->arena = &build_.arena();
      const auto read = [&](QuotedView& q) {
        if (guess_ != nullptr && guess_->from() != nullptr && q.p == guess_->from() + 1) {
          // The same bytes, read ahead by the same read.
          if (std::optional<QuotedRead> ahead = guess_->Take(guess_->from())) {
            if (ahead->end == nullptr) return false;  // not in the form read as it stands
            quoted->doc = std::move(ahead->doc);
            q.p = ahead->end;
            return true;
          }
        }
        return ReadQuotedText(q, projection_.canonical_depth, quoted->doc, projection_.threads);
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
    } else if (skip_member_) {
      return true;
    }
    build_.Key(key.value);
    if (!key.verbatim) starts_.back().plain_keys = false;
    return true;
  }

  bool String(V& in, const StringToken& s, const Nesting& at) {
    return Complete(in, internal::Access::Make(Tag::ReadString, s.value.size(), s.value.data(), s.verbatim),
                    at);
  }
  bool Number(V& in, std::string_view text, const Nesting& at) {
    return Complete(in, internal::Access::Make(Tag::NumberText, text.size(), text.data()), at);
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
    } else if (at.depth == 1) {
      in.ReleaseSince(member_value_);
    }
    return true;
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
  Gate<QuotedRead>* const guess_;
  bool skip_member_ = false;         // the current member of the top-level object is not kept
  bool quoted_member_ = false;       // its string holds a quoted text (Projection::quoted_texts)
  typename V::Mark member_value_{};  // where the value of that member begins
  std::vector<Opening> starts_;      // each open container
  Value root_;
};

}  // namespace json::read

#endif  // JSON_READ_TREE_SINK_H_
