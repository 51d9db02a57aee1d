// The copy of a member read in place, and the pages of its text given back
// behind it (json/read/member_copy.h).

#include "json/read/member_copy.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <span>
#include <utility>
#include <vector>

#include "json/read/raw_view.h"
#include "json/tree/access.h"
#include "json/tree/workers.h"
#include "utils/memory.h"

namespace json::read {

namespace {

using internal::Access;
using Tag = Access::Tag;

std::string_view BytesOf(const Value& v) {
  return {static_cast<const char*>(Access::PtrOf(v)), static_cast<std::size_t>(Access::SizeOf(v))};
}

// Whether two keys are the same: of 4 bytes and more, their first and last
// words (which overlap) first.
bool SameKey(std::string_view a, std::string_view b) {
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

}  // namespace

MemberCopy::~MemberCopy() {
  End();
  for (std::thread& t : thread_) t.join();
  for (char* p : block_) std::free(p);
}

void MemberCopy::Reset(char* from) {
  ended_ = false;
  from_ = from;
  released_ = from;
  copied_to_ = from;
  out_of_memory_ = false;
  std::fill(std::begin(keys_), std::end(keys_), std::string_view());
}

void MemberCopy::Begin(char* from, Arena& arena) {
  Finish(arena);
  Reset(from);
  begun_ = true;
  handed_to_ = from;
  hold_ = nullptr;
}

void MemberCopy::Add(const Value& item, char* to, Arena& arena) {
  if (!begun_) return;
  if (item.kind() != Kind::Array && item.kind() != Kind::Object) {
    // Copied once the array is complete, where the tree holds it: its
    // text is kept until then.
    const Tag tag = Access::TagOf(item);
    const auto* bytes = static_cast<const char*>(Access::PtrOf(item));
    if (hold_ == nullptr && (tag == Tag::ReadString || tag == Tag::NumberText) && Access::SizeOf(item) != 0 &&
        std::less_equal<>()(handed_to_, bytes) && std::less<>()(bytes, to)) {
      hold_ = bytes;  // in the text, not decoded elsewhere
    }
    return;
  }
  pending_.push_back(item);
  // Handed over a stretch worth giving back at a time.
  if (static_cast<std::size_t>(to - handed_to_) >= Releases().least) {
    handed_to_ = to;
    Batch batch;
    batch.items = std::exchange(pending_, {});
    batch.to = to;
    batch.hold = hold_;
    Hand(std::move(batch), arena);
  }
}

void MemberCopy::Start(const Value& v, char* from, char* to, Arena& arena) {
  Batch last;
  last.to = to;
  last.last = true;
  if (!begun_) {
    Finish(arena);
    Reset(from);
  } else {
    if (!pending_.empty()) {
      Batch batch;
      batch.items = std::exchange(pending_, {});
      batch.to = to;
      batch.hold = hold_;
      Hand(std::move(batch), arena);
    }
    last.items_only = Access::TagOf(v) == Tag::Array;
  }
  last.items.push_back(v);
  Hand(std::move(last), arena);
  ended_ = true;
}

// On the reading thread: the batch goes to the copy's thread, started with
// the first; without one, it is copied here.
void MemberCopy::Hand(Batch batch, Arena& arena) {
  Access::ReserveAdopted(arena, ++blocks_);  // so that Finish cannot fail
  if (thread_.empty() &&
      (internal::WorkersToStart() == 0 || internal::StartWorkers(thread_, 1, [this] { Run(); }) == 0)) {
    Take(batch);
    return;
  }
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back(std::move(batch));
  }
  handed_.notify_one();
}

// Tells the copy's thread that nothing more comes, where a member begun was
// not read to its end.
void MemberCopy::End() {
  if (ended_ || thread_.empty()) return;
  ended_ = true;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back(Batch{});
  }
  handed_.notify_one();
}

void MemberCopy::Finish(Arena& arena) {
  End();
  for (std::thread& t : thread_) t.join();
  thread_.clear();
  queue_.clear();
  pending_.clear();
  begun_ = false;
  ended_ = true;
  blocks_ = 0;
  for (char* p : block_) Access::Adopt(arena, p);
  block_.clear();
}

void MemberCopy::Run() {
  for (;;) {
    Batch batch;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      handed_.wait(lock, [this] { return !queue_.empty(); });
      batch = std::move(queue_.front());
      queue_.pop_front();
    }
    if (batch.to == nullptr) return;
    Take(batch);
    if (batch.last) return;
  }
}

// Calls `leaf(v)` for each value of `root` that is no container and
// `key(m)` for each member, in the order of the text; without recursion, so
// that a tree nested as deep as the reader takes needs no deep stack of the
// thread that visits it.
template <typename Leaf, typename Key>
void Visit(Value& root, Leaf leaf, Key key) {
  struct Open {
    Value* items;
    Member* members;
    std::size_t next, size;
  };
  std::vector<Open> open;
  const auto enter = [&](Value& v) {
    if (Access::TagOf(v) == Tag::Array) {
      const std::span<Value> items = v.items();
      open.push_back({items.data(), nullptr, 0, items.size()});
    } else if (Access::TagOf(v) == Tag::Object) {
      const std::span<Member> members = v.members();
      open.push_back({nullptr, members.data(), 0, members.size()});
    } else {
      leaf(v);
    }
  };
  enter(root);
  while (!open.empty()) {
    Open& o = open.back();
    if (o.next == o.size) {
      open.pop_back();
      continue;
    }
    const std::size_t i = o.next++;
    if (o.items != nullptr) {
      enter(o.items[i]);
    } else {
      Member& m = o.members[i];
      key(m);
      enter(m.value);
    }
  }
}

// The bytes in the text, of `v` and what it holds; with `items_only`, of
// the elements of the array `v` that are no containers.
std::size_t MemberCopy::Size(Value& v, bool items_only) const {
  std::size_t n = 0;
  if (items_only) {
    for (Value& item : v.items()) {
      if (item.kind() != Kind::Array && item.kind() != Kind::Object) n += Size(item, false);
    }
    return n;
  }
  Visit(
      v,
      [&](const Value& leaf) {
        const Tag tag = Access::TagOf(leaf);
        if (tag != Tag::ReadString && tag != Tag::NumberText) return;
        const std::string_view b = BytesOf(leaf);
        if (!b.empty() && Within(b)) n += b.size();
      },
      [&](const Member& m) {
        if (!m.key.empty() && Within(m.key)) n += m.key.size();
      });
  return n;
}

std::string_view MemberCopy::CopyBytes(std::string_view bytes) {
  char* const p = pos_;
  std::memcpy(p, bytes.data(), bytes.size());
  pos_ += bytes.size();
  copied_to_ = std::max(copied_to_, bytes.data() + bytes.size());
  return {p, bytes.size()};
}

std::string_view MemberCopy::CopyKey(std::string_view key) {
  std::string_view& kept =
      keys_[(key.size() * 31 + static_cast<unsigned char>(key.back())) % std::size(keys_)];
  if (SameKey(kept, key)) {
    copied_to_ = std::max(copied_to_, key.data() + key.size());
    return kept;
  }
  kept = CopyBytes(key);
  return kept;
}

void MemberCopy::Copy(Value& v, bool items_only) {
  if (items_only) {
    for (Value& item : v.items()) {
      if (item.kind() != Kind::Array && item.kind() != Kind::Object) Copy(item, false);
    }
    return;
  }
  Visit(
      v,
      [&](Value& leaf) {
        const Tag tag = Access::TagOf(leaf);
        if (tag != Tag::ReadString && tag != Tag::NumberText) return;
        const std::string_view b = BytesOf(leaf);
        if (!b.empty() && Within(b)) Access::SetPtr(leaf, CopyBytes(b).data());
      },
      [&](Member& m) {
        if (!m.key.empty() && Within(m.key)) m.key = CopyKey(m.key);
      });
}

// Copies a batch, giving back behind: the elements of an array lie in the
// text one after the other, so once those up to one are copied, nothing
// before the farthest byte copied is read again.
void MemberCopy::Take(Batch& batch) {
  if (out_of_memory_) return;
  to_ = batch.to;
  std::size_t size = 0;
  for (Value& item : batch.items) size += Size(item, batch.items_only);
  if (size > 0) {
    char* block = nullptr;
    try {
      block = static_cast<char*>(utils::AllocateLarge(size));
      block_.push_back(block);
    } catch (const std::bad_alloc&) {
      std::free(block);
      out_of_memory_ = true;  // the tree keeps its views, and the text is kept
      return;
    }
    pos_ = block;
  }
  const std::size_t least = Releases().least;
  const auto release = [&] {
    const char* const to = batch.hold != nullptr ? std::min(copied_to_, batch.hold) : copied_to_;
    if (to > released_ && static_cast<std::size_t>(to - released_) >= least) {
      released_ = ReleasePages(released_, const_cast<char*>(to), least);
    }
  };
  for (Value& item : batch.items) {
    Copy(item, batch.items_only);
    release();
  }
  if (batch.last) ReleasePages(released_, const_cast<char*>(to_), 0);
}

}  // namespace json::read
