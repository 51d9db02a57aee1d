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
#include <string_view>
#include <type_traits>
#include <vector>

#include "json/json.h"
#include "json/projection.h"
#include "json/read/access.h"
#include "json/read/keeper.h"
#include "json/read/raw_view.h"
#include "json/read/sort.h"
#include "json/read/walk.h"

namespace json::read {

class TreeSink {
 public:
  using Tag = internal::Access::Tag;

  // Builds in `arena`; `doc`, which owns it, holds the quoted texts read in
  // the same pass (none without it).
  TreeSink(Arena& arena, Document* doc, const Projection& projection)
      : arena_(arena), doc_(doc), projection_(projection) {}

  // The value read, once the walk is done.
  const Value& root() const { return root_; }

  template <typename View>
  Take Before(View& in, char c) {
    if constexpr (std::is_same_v<View, RawView>) {
      if (c == '"' && quoted_member_ && frames_.size() == 1 && doc_ != nullptr && ReadQuotedNow(in)) {
        return Take::Done;
      }
    }
    return Take::Walk;
  }

  template <typename View>
  bool Open(View& in, bool object) {
    if (frames_.size() >= MaxDepth) return in.Fail(in.p, Reason::TooDeep);
    frames_.push_back(Frame{object, Skipping(), object ? members_.size() : items_.size()});
    return true;
  }

  template <typename View>
  bool Key(View& in, std::string_view key, const char* /*open*/, const char* /*close*/) {
    if (frames_.back().skip) return true;
    if (frames_.size() == 1) {
      member_value_ = in.p;
      const auto& keep = projection_.top_level_keys;
      skip_member_ = !keep.empty() && std::find(keep.begin(), keep.end(), key) == keep.end();
      quoted_member_ = false;
      if (skip_member_) return true;
      const auto& quoted = projection_.quoted_texts;
      quoted_member_ = !quoted.empty() && std::find(quoted.begin(), quoted.end(), key) != quoted.end();
    }
    members_.push_back(Member{key, Value()});
    return true;
  }

  template <typename View>
  bool String(View& in, std::string_view s, const char* /*open*/) {
    return Complete(in, internal::Access::Make(Tag::ReadString, s.size(), s.data()));
  }
  template <typename View>
  bool Number(View& in, std::string_view text) {
    return Complete(in, Value::NumberText(text));
  }
  template <typename View>
  bool Literal(View& in, char c, const char* /*at*/) {
    return Complete(in, c == 't' ? Value::Boolean(true) : c == 'f' ? Value::Boolean(false) : Value());
  }

  template <typename View>
  bool Close(View& in) {
    const Frame f = frames_.back();
    frames_.pop_back();
    if (f.skip) return Complete(in, Value());
    return Complete(in, f.object ? CloseObject(f.start) : CloseArray(f.start));
  }

  static constexpr bool TakesSpace = true;
  static bool Space() { return true; }
  std::size_t depth() const { return frames_.size(); }
  bool in_object() const { return frames_.back().object; }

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

  // Puts the complete value `v`, which ends at in.p, in its place.
  template <typename View>
  bool Complete(View& in, const Value& v) {
    if (frames_.empty()) {
      root_ = v;
      return true;
    }
    if (!Skipping()) {
      if (frames_.back().object) {
        members_.back().value = v;
      } else {
        items_.push_back(v);
      }
    } else if constexpr (std::is_same_v<View, RawView>) {
      if (frames_.size() == 1 && projection_.release_unused)
        ReleasePages(const_cast<char*>(member_value_), in.p);
    }
    return true;
  }

  Value CloseObject(std::size_t start) {
    const std::size_t n = members_.size() - start;
    if (n == 0) return internal::Access::Make(Tag::Object, 0, nullptr);
    Member* out = static_cast<Member*>(internal::Access::Allocate(arena_, n * sizeof(Member)));
    const std::size_t kept = internal::SortMembers(members_.data() + start, n, out);
    members_.resize(start);
    return internal::Access::Make(Tag::Object, kept, out);
  }

  Value CloseArray(std::size_t start) {
    const std::size_t n = items_.size() - start;
    if (n == 0) return internal::Access::Make(Tag::Array, 0, nullptr);
    Value* out = static_cast<Value*>(internal::Access::Allocate(arena_, n * sizeof(Value)));
    std::copy(items_.begin() + static_cast<std::ptrdiff_t>(start), items_.end(), out);
    items_.resize(start);
    return internal::Access::Make(Tag::Array, n, out);
  }

  // Reads the string at in.p as a quoted text in this pass; false when it
  // is not in the form for that (in.p is then where it was).
  bool ReadQuotedNow(RawView& in) {
    auto quoted = std::make_unique<internal::QuotedDocument>();
    const char* close = ReadQuotedText(in.p + 1, in.end, projection_.canonical_depth, quoted->doc);
    if (close == nullptr) return false;
    quoted->escaped = std::string_view(in.p + 1, static_cast<std::size_t>(close - (in.p + 1)));
    const Value v = internal::Access::Make(Tag::QuotedDocument, 0, quoted.get());
    internal::Access::AddQuoted(*doc_, std::move(quoted));
    in.p = const_cast<char*>(close) + 1;
    return Complete(in, v);
  }

  Arena& arena_;
  Document* const doc_;
  const Projection& projection_;
  bool skip_member_ = false;            // the current member of the top-level object is not kept
  bool quoted_member_ = false;          // its string holds a quoted text (Projection::quoted_texts)
  const char* member_value_ = nullptr;  // where the value of that member begins
  std::vector<Frame> frames_;
  std::vector<Value> items_;
  std::vector<Member> members_;
  Value root_;
};

}  // namespace json::read

#endif  // JSON_READ_TREE_SINK_H_
