/*
 * Hands out memory for JSON trees by moving a pointer through malloc-style blocks, and edits
 * objects built in that memory. Nothing is released singly: replaced arrays stay until the
 * destructor frees every block, so no value may outlive its arena. Objects keep their members
 * sorted by key, because Set and Remove find their place by binary search.
 */
#include "json/json.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

#include "json/tree/access.h"
#include "json/tree/sort.h"
#include "utils/memory.h"

namespace json {

struct Arena::Block {
  Block* next;
  std::size_t size;
};

namespace {

constexpr std::size_t Align = alignof(std::max_align_t);
constexpr std::size_t FirstBlock = std::size_t{64} << 10;
constexpr std::size_t LargestBlock = std::size_t{64} << 20;

}  // namespace

Arena::Arena() = default;

// The link to the next block lies inside the block itself, so it is read before the free.
Arena::~Arena() {
  while (blocks_ != nullptr) {
    Block* next = blocks_->next;
    std::free(blocks_);
    blocks_ = next;
  }
  for (void* p : adopted_) std::free(p);
}

// Ownership passes even on failure: if the list cannot grow, the block is freed before the
// rethrow, so the caller must not free it again.
void internal::Access::Adopt(Arena& arena, void* block) {
  try {
    arena.adopted_.push_back(block);
  } catch (...) {
    std::free(block);
    throw;
  }
}

void* Arena::Allocate(std::size_t bytes) {
  // Rounding every size up keeps pos_ aligned for the next caller; with an Align of 16, 20 bytes
  // become 32.
  bytes = (bytes + Align - 1) & ~(Align - 1);
  if (static_cast<std::size_t>(end_ - pos_) < bytes) {
    // Halving FirstBlock lets the doubling below give 64 KiB for the first block, then 128 KiB, up
    // to 64 MiB. A larger request gets a block of its own size plus the header.
    const std::size_t last = blocks_ != nullptr ? blocks_->size : FirstBlock / 2;
    const std::size_t grown = std::min(last * 2, LargestBlock);
    const std::size_t header = (sizeof(Block) + Align - 1) & ~(Align - 1);
    const std::size_t size = std::max(grown, bytes + header);
    Block* b = static_cast<Block*>(utils::AllocateLarge(size));
    b->size = size;
    b->next = blocks_;
    blocks_ = b;
    pos_ = reinterpret_cast<char*>(b) + header;
    end_ = reinterpret_cast<char*>(b) + size;
  }
  void* p = pos_;
  pos_ += bytes;
  return p;
}

std::string_view Arena::Copy(std::string_view bytes) {
  if (bytes.empty()) return {};
  char* p = static_cast<char*>(Allocate(bytes.size()));
  std::memcpy(p, bytes.data(), bytes.size());
  return {p, bytes.size()};
}

Value Arena::NewArray(std::size_t n) {
  Value* items = static_cast<Value*>(Allocate(n * sizeof(Value)));
  std::uninitialized_fill_n(items, n, Value());
  return internal::Access::Make(internal::Access::Tag::Array, n, items);
}

Value Arena::NewObject(std::span<const Member> members) {
  Member* out = static_cast<Member*>(Allocate(members.size() * sizeof(Member)));
  // May be fewer than were given, so the object takes its size from this result.
  const std::size_t n = internal::SortMembers(members.data(), members.size(), out);
  return internal::Access::Make(internal::Access::Tag::Object, n, out);
}

Value Arena::QuotedTextOf(const Value* tree) {
  auto* node = static_cast<internal::QuotedTree*>(Allocate(sizeof(internal::QuotedTree)));
  *node = internal::QuotedTree{tree, this, std::nullopt};
  return internal::Access::Make(internal::Access::Tag::QuotedTree, 0, node);
}

Value Arena::NewObject(std::initializer_list<Member> members) {
  return NewObject(std::span<const Member>(members.begin(), members.size()));
}

void Arena::Set(Value& object, std::string_view key, Value value) {
  object = internal::Access::Opened(object);
  const std::span<Member> m = object.members();
  const auto at = internal::LowerBound(m, key);
  if (at != m.end() && at->key == key) {
    at->value = value;
    return;
  }
  // Inserting b into {a, c} gives pos 1: a is copied, b placed, then c, which keeps the order. The
  // key's bytes are not copied into the arena.
  const std::size_t pos = static_cast<std::size_t>(at - m.begin());
  Member* out = static_cast<Member*>(Allocate((m.size() + 1) * sizeof(Member)));
  std::copy(m.begin(), at, out);
  out[pos] = Member{key, value};
  std::copy(at, m.end(), out + pos + 1);
  object = internal::Access::Make(internal::Access::Tag::Object, m.size() + 1, out);
}

void Arena::SetInEach(std::span<Value> objects, std::string_view key, Value value) {
  using internal::Access;
  // A member array must arrive before its key pointers can be read, hence two distances:
  // objects[20] has its members fetched at i = 4, its keys at i = 12, and is set at i = 20.
  constexpr std::size_t MembersAhead = 16;  // the members of objects[i + 16]
  constexpr std::size_t KeysAhead = 8;      // the keys of objects[i + 8]
  constexpr std::size_t KeysFetched = 16;   // at most, of one object
  const std::size_t n = objects.size();
  for (std::size_t i = 0; i < n; ++i) {
    if (i + MembersAhead < n && Access::TagOf(objects[i + MembersAhead]) == Access::Tag::Object) {
      __builtin_prefetch(Access::PtrOf(objects[i + MembersAhead]));
    }
    if (i + KeysAhead < n && Access::TagOf(objects[i + KeysAhead]) == Access::Tag::Object) {
      const Value& ahead = objects[i + KeysAhead];
      const auto* m = static_cast<const Member*>(Access::PtrOf(ahead));
      const std::size_t k = std::min<std::size_t>(Access::SizeOf(ahead), KeysFetched);
      for (std::size_t j = 0; j < k; ++j) __builtin_prefetch(m[j].key.data());
    }
    Set(objects[i], key, value);
  }
}

bool Arena::Remove(Value& object, std::string_view key) {
  object = internal::Access::Opened(object);
  const std::span<Member> m = object.members();
  const auto at = internal::LowerBound(m, key);
  if (at == m.end() || at->key != key) return false;
  // Closes the gap in place without allocating: removing b from {a, b, c} moves c down and leaves
  // size 2.
  std::copy(at + 1, m.end(), at);
  internal::Access::SetSize(object, m.size() - 1);
  return true;
}

}  // namespace json
