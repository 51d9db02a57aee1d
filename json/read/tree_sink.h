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
#include "json/read/keeper.h"
#include "json/read/member_copy.h"
#include "json/read/read_ahead.h"
#include "json/read/walk.h"
#include "json/tree/access.h"

namespace json::read {

template <InputView V>
class TreeSink : public SinkBase {
 public:
  using Tag = internal::Access::Tag;

  // Builds in `arena`; `doc`, which owns it, holds the quoted texts read in
  // the same pass (none without it), of which the one at ahead->from() is
  // read ahead.
  TreeSink(Arena& arena, Document* doc, const Projection& projection, QuotedReadAhead* ahead = nullptr)
      : build_(arena), doc_(doc), projection_(projection), ahead_(ahead) {}

  // The value read, once the walk is done and Finish has been called.
  const Value& root() const { return root_; }

  // Once the walk is done: waits for the copies of members under way
  // (Projection::copied_members).
  void Finish() { copy_.Finish(build_.arena()); }

  Take Before(V& in, Kind kind, const Nesting& at) {
    if (kind == Kind::String && quoted_member_ && at.depth == 1 && doc_ != nullptr) {
      auto quoted = std::make_unique<internal::QuotedDocument>();
      quoted->arena = &build_.arena();
      const auto read = [&](QuotedView& q) {
        if (ahead_ != nullptr && ahead_->from() != nullptr && q.p == ahead_->from() + 1) {
          // The same bytes, read ahead by the same read.
          std::optional<QuotedReadAhead::Read> ahead = ahead_->Take();
          if (!ahead) return false;
          quoted->doc = std::move(ahead->doc);
          q.p = ahead->end;
          return true;
        }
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

  bool Open(V& /*in*/, Kind kind, const Nesting& at) {
    starts_.push_back(Opening{build_.Start(kind), true});
    if (at.depth == 1 && copied_member_ && kind == Kind::Array) {
      // Its elements are copied as they are read.
      copy_.Begin(const_cast<char*>(member_value_), build_.arena());
      copied_items_ = true;
    }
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
      if (at.depth == 2 && copied_items_) CopyItem(in, v);
      if (at.depth == 1 && copied_member_) CopyMember(in, v);
    } else if (at.depth == 1) {
      in.ReleaseSince(member_value_);
    }
    return true;
  }

  // Of a member whose bytes are copied (Projection::copied_members), once
  // it is read: a container's, from the text between `member_value_` and
  // in.p.
  __attribute__((noinline)) void CopyMember(V& in, const Value& v) {
    copied_member_ = false;
    copied_items_ = false;
    if (v.kind() != Kind::Array && v.kind() != Kind::Object) return;
    if constexpr (requires { in.WillWrite(in.p); }) in.WillWrite(in.p);  // its pages are given back
    copy_.Start(v, const_cast<char*>(member_value_), const_cast<char*>(in.p), build_.arena());
  }

  // Of an array whose elements are copied as they are read: the element
  // `v`, complete at in.p.
  __attribute__((noinline)) void CopyItem(V& in, const Value& v) {
    if constexpr (requires { in.WillWrite(in.p); }) in.WillWrite(in.p);  // its pages are given back
    copy_.Add(v, const_cast<char*>(in.p), build_.arena());
  }

  // An open container: where it starts on the builder's stacks, and
  // whether every key read in it so far is verbatim.
  struct Opening {
    std::size_t start;
    bool plain_keys;
  };

  Builder build_;
  MemberCopy copy_;
  Document* const doc_;
  const Projection& projection_;
  QuotedReadAhead* const ahead_;
  bool skip_member_ = false;         // the current member of the top-level object is not kept
  bool quoted_member_ = false;       // its string holds a quoted text (Projection::quoted_texts)
  bool copied_member_ = false;       // its bytes are copied (Projection::copied_members)
  bool copied_items_ = false;        // it is an array, whose elements are copied as they are read
  typename V::Mark member_value_{};  // where the value of that member begins
  std::vector<Opening> starts_;      // each open container
  Value root_;
};

}  // namespace json::read

#endif  // JSON_READ_TREE_SINK_H_
