// The copy of a member read in place, and the pages of its text given back
// behind it (json/read/member_copy.h).

#include "json/read/member_copy.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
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
  for (std::thread& t : thread_) t.join();
  std::free(block_);
}

void MemberCopy::Start(const Value& v, char* from, char* to, Arena& arena) {
  Finish(arena);
  Access::ReserveAdopted(arena, 1);  // so that Finish cannot fail
  value_ = v;
  from_ = from;
  to_ = to;
  copied_to_ = from;
  std::fill(std::begin(keys_), std::end(keys_), std::string_view());
  if (internal::WorkersToStart() == 0 || internal::StartWorkers(thread_, 1, [this] { Run(); }) == 0) Run();
}

void MemberCopy::Finish(Arena& arena) {
  for (std::thread& t : thread_) t.join();
  thread_.clear();
  if (block_ != nullptr) Access::Adopt(arena, std::exchange(block_, nullptr));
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

// The bytes in the text, of `v` and what it holds.
std::size_t MemberCopy::Size(Value& v) const {
  std::size_t n = 0;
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

void MemberCopy::Copy(Value& v) {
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

// Copies, giving back behind: the elements of an array lie in the text one
// after the other, so once those up to one are copied, nothing before the
// farthest byte copied is read again.
void MemberCopy::Run() {
  const std::size_t size = Size(value_);
  if (size > 0) {
    try {
      block_ = static_cast<char*>(utils::AllocateLarge(size));
    } catch (const std::bad_alloc&) {
      return;  // the tree keeps its views, and the text is kept
    }
  }
  pos_ = block_;
  const std::size_t least = Releases().least;
  char* released = from_;
  if (Access::TagOf(value_) == Tag::Array) {
    for (Value& item : value_.items()) {
      Copy(item);
      if (static_cast<std::size_t>(copied_to_ - released) >= least) {
        released = ReleasePages(released, const_cast<char*>(copied_to_), least);
      }
    }
  } else {
    Copy(value_);
  }
  ReleasePages(released, to_, 0);
}

}  // namespace json::read
