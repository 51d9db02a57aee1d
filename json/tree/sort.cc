#include "json/tree/sort.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "utils/threads.h"

namespace json::internal {

namespace {

// The one sort of members, over elements of any type E with a `prefix`, the
// sort key of the element's key (SortKey), and an Order that tells of an
// element its key, `Key(e)`, and its position, `Position(e)`: the index
// given for a member of a tree, the key's place in the text for a member
// text. Elements go by prefix, then key, then position, which is a total
// order: the sort need not be stable, and of a repeated key the one at the
// latest position comes last among its equals, where LastOfEachKey takes it.

// Whether `a` goes before `b`.
template <typename Order, typename E>
bool Less(const Order& order, const E& a, const E& b) {
  if (a.prefix != b.prefix) return a.prefix < b.prefix;
  const int c = CompareKeys(order.Key(a), order.Key(b));
  if (c != 0) return c < 0;
  return std::less<>()(order.Position(a), order.Position(b));
}

template <typename Order, typename E>
void InsertionSort(const Order& order, E* m, std::size_t n) {
  for (std::size_t i = 1; i < n; ++i) {
    const E e = m[i];
    std::size_t j = i;
    for (; j > 0 && Less(order, e, m[j - 1]); --j) m[j] = m[j - 1];
    m[j] = e;
  }
}

template <typename E>
std::size_t Digit(const E& e, int byte) {
  return static_cast<std::size_t>(e.prefix >> (8 * byte) & 0xff);
}

// The counts of one level of the radix sort, where its parts begin, and
// where each goes on: 6 KiB, kept on the heap rather than the stack.
struct Buckets {
  std::size_t count[256];
  std::size_t start[256];
  std::size_t next[256];
};

// Puts m[0, n), n the sum of `b.count`, in the order of prefix byte
// `byte`, in place, `b.count[d]` of them having digit d there; sets
// `b.start[d]` to where those begin. Each element taken from a place not yet
// filled is carried, in hand, to the next free place of its part, taking up
// the one there, until one of this part comes to hand: one load and one
// store a step.
template <typename E>
void Partition(E* m, int byte, Buckets& b) {
  std::size_t sum = 0;
  for (int d = 0; d < 256; ++d) {
    b.start[d] = b.next[d] = sum;
    sum += b.count[d];
  }
  for (std::size_t d = 0; d < 256; ++d) {
    const std::size_t bucket_end = b.start[d] + b.count[d];
    while (b.next[d] < bucket_end) {
      E e = m[b.next[d]];
      for (std::size_t k = Digit(e, byte); k != d; k = Digit(e, byte)) std::swap(e, m[b.next[k]++]);
      m[b.next[d]++] = e;
    }
  }
}

// Counts the digits of m[0, n) at the most significant prefix byte, from
// `byte` down, where they are not all one; returns that byte, or -1 when
// the prefixes are all equal.
template <typename E>
int CountFirstDifference(const E* m, std::size_t n, int byte, std::size_t (&count)[256]) {
  for (; byte >= 0; --byte) {
    std::fill(count, count + 256, std::size_t{0});
    for (std::size_t i = 0; i < n; ++i) ++count[Digit(m[i], byte)];
    if (count[Digit(m[0], byte)] != n) return byte;
  }
  return -1;
}

// Sorts m[0, n), whose prefixes agree on every byte above `byte` (7 is the
// most significant): in place, one prefix byte a level (American flag
// sort), whole keys compared only in small groups and where all eight
// bytes agree. A level writes into 256 places at a time, which stay in the
// cache; a part that fits in the cache is sorted there. In place, it needs
// no second buffer; and keys that differ early (hexadecimal digits packed
// four bits each) are told apart in two or three levels, where a sort from
// the least significant byte would take all eight. The parts still to sort
// wait in a list of their own, not on the stack: the stack it takes is the
// same for any `n`. Throws std::bad_alloc when there is no memory for that
// list.
template <typename Order, typename E>
void RadixSort(const Order& order, E* m, std::size_t n, int byte) {
  constexpr std::size_t Small = 32;
  if (n <= Small) {
    InsertionSort(order, m, n);
    return;
  }
  struct Part {
    E* m;
    std::size_t n;
    int byte;
  };
  std::vector<Part> parts{{m, n, byte}};
  const auto buckets = std::make_unique<Buckets>();
  while (!parts.empty()) {
    const Part p = parts.back();
    parts.pop_back();
    if (p.n <= Small) {
      InsertionSort(order, p.m, p.n);
      continue;
    }
    const int b = p.byte < 0 ? -1 : CountFirstDifference(p.m, p.n, p.byte, buckets->count);
    if (b < 0) {
      std::sort(p.m, p.m + p.n, [&order](const E& x, const E& y) { return Less(order, x, y); });
      continue;
    }
    Partition(p.m, b, *buckets);
    for (int d = 255; d >= 0; --d) {
      if (buckets->count[d] > 1) parts.push_back(Part{p.m + buckets->start[d], buckets->count[d], b - 1});
    }
  }
}

// RadixSort of a large m[0, n): the first level here, then its parts by
// sorters beside this thread (utils::OnThreads) and by this one, each
// taking the next part not yet taken.
template <typename Order, typename E>
void RadixSortWithThreads(const Order& order, E* m, std::size_t n, const utils::Threads& threads) {
  const auto top = std::make_unique<Buckets>();
  const int byte = CountFirstDifference(m, n, 7, top->count);
  if (byte < 0) {
    RadixSort(order, m, n, 7);
    return;
  }
  Partition(m, byte, *top);
  std::atomic<int> next{0};
  auto work = [&] {
    for (int b = next.fetch_add(1); b < 256; b = next.fetch_add(1)) {
      if (top->count[b] > 1) RadixSort(order, m + top->start[b], top->count[b], byte - 1);
    }
  };
  utils::OnThreads(*threads.budget, threads.plan.threads, work);
}

// The bytes that the keys of m[0, n), n > 0, all begin with, up to 32 of
// them: often "0x" before hexadecimal digits, or a word before a number.
template <typename Order, typename E>
std::size_t SharedHead(const Order& order, const E* m, std::size_t n) {
  const std::string_view first = order.Key(m[0]);
  std::size_t head = std::min<std::size_t>(first.size(), 32);
  for (std::size_t i = 1; i < n && head > 0; ++i) {
    const std::string_view k = order.Key(m[i]);
    const std::size_t limit = std::min(head, k.size());
    std::size_t j = 0;
    while (j < limit && k[j] == first[j]) ++j;
    head = j;
  }
  return head;
}

// Sets the prefix of each of m[0, n), n > 0, to the sort key of its key
// after the head they all share: packed hexadecimal digits where every key
// is lower-case hexadecimal there, so that their bits tell keys apart;
// bytes otherwise. Reads the keys in the order of m.
template <typename Order, typename E>
void SetSortKeys(const Order& order, E* m, std::size_t n) {
  const std::size_t head = SharedHead(order, m, n);
  bool hex = true;
  for (std::size_t i = 0; i < n && hex; ++i) hex = SortKey(order.Key(m[i]), head, true, m[i].prefix);
  if (!hex) {
    for (std::size_t i = 0; i < n; ++i) SortKey(order.Key(m[i]), head, false, m[i].prefix);
  }
}

// Of each repeated key in the sorted m[0, n) leaves the one that comes last
// there, which is the one at the latest position: calls put(w, e, i) with
// the w-th element left, `e`, found at m[i], once for each element, the
// later of equal keys over the earlier. Returns how many are left. `put`
// may write m[w], w <= i, and what lies before it.
template <typename Order, typename E, typename Put>
std::size_t LastOfEachKey(const Order& order, const E* m, std::size_t n, Put&& put) {
  std::size_t w = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const E e = m[i];
    if (w == 0 || e.prefix != m[i - 1].prefix || order.Key(e) != order.Key(m[i - 1])) ++w;
    put(w - 1, e, i);
  }
  return w;
}

// A member of a tree in the index that sorts them.
struct Entry {
  std::uint64_t prefix;
  std::size_t index;
};

struct TreeOrder {
  const Member* members;
  std::string_view Key(const Entry& e) const { return members[e.index].key; }
  static std::size_t Position(const Entry& e) { return e.index; }
};

// Every key, of a member text or of a member kept as a tree, is a view into
// the one text.
struct TextOrder {
  static std::string_view Key(const MemberText& m) { return m.key(); }
  static const char* Position(const MemberText& m) { return m.key().data(); }
};

// Whether the keys of m[0, n) are in strictly ascending order, each key
// once: one look at each neighbour. With `hex_prefixes` their prefixes are
// of one kind, in the order of the keys (SortKey), and tell most of them
// apart without reading the keys; otherwise the keys are compared.
bool InKeyOrder(const MemberText* m, std::size_t n, bool hex_prefixes) {
  for (std::size_t i = 1; i < n; ++i) {
    if (hex_prefixes && m[i - 1].prefix != m[i].prefix) {
      if (m[i - 1].prefix > m[i].prefix) return false;
      continue;
    }
    if (!(CompareKeys(m[i - 1].key(), m[i].key()) < 0)) return false;
  }
  return true;
}

// Whether key `a` goes before key `b`: their first bytes tell most keys
// apart.
inline bool KeyLess(std::string_view a, std::string_view b) {
  if (!a.empty() && !b.empty() && a[0] != b[0]) {
    return static_cast<unsigned char>(a[0]) < static_cast<unsigned char>(b[0]);
  }
  return CompareKeys(a, b) < 0;
}

// Objects of at most this many members are sorted where they are written,
// without an index.
constexpr std::size_t SmallObject = 8;

// SortMembers for n <= SmallObject: an insertion sort of the members
// themselves, which leaves equal keys in the order given, then the last
// of each key.
std::size_t SortSmall(const Member* members, std::size_t n, Member* out) {
  std::copy(members, members + n, out);
  for (std::size_t i = 1; i < n; ++i) {
    const Member e = out[i];
    std::size_t j = i;
    for (; j > 0 && KeyLess(e.key, out[j - 1].key); --j) out[j] = out[j - 1];
    out[j] = e;
  }
  std::size_t w = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (w > 0 && out[w - 1].key == out[i].key) {
      out[w - 1] = out[i];
    } else {
      out[w++] = out[i];
    }
  }
  return w;
}

}  // namespace

std::size_t SortMembers(const Member* members, std::size_t n, Member* out) {
  bool sorted = true;
  for (std::size_t i = 1; i < n && sorted; ++i) sorted = KeyLess(members[i - 1].key, members[i].key);
  if (sorted) {
    std::copy(members, members + n, out);
    return n;
  }
  if (n <= SmallObject) return SortSmall(members, n, out);
  // The index is built in the upper half of `out`, which it fills last:
  // out[w], w <= i, is written after index[i] has been read, and covers
  // only entries of the index that have been read by then.
  static_assert(sizeof(Member) == 2 * sizeof(Entry));
  Entry* index = reinterpret_cast<Entry*>(out) + n;
  for (std::size_t i = 0; i < n; ++i) index[i] = {0, i};
  const TreeOrder order{members};
  SetSortKeys(order, index, n);
  RadixSort(order, index, n, 7);
  constexpr std::size_t Ahead = 16;
  return LastOfEachKey(order, index, n, [&](std::size_t w, const Entry& e, std::size_t i) {
    if (i + Ahead < n) __builtin_prefetch(&members[index[i + Ahead].index]);
    out[w] = members[e.index];
  });
}

std::size_t SortMemberTexts(MemberText* members, std::size_t n, bool hex_prefixes,
                            const utils::Threads& threads) {
  if (n == 0) return 0;
  // A writer that sorts its keys (as a node does) gives them in order: then
  // there is nothing to sort, and no repeat to drop.
  if (InKeyOrder(members, n, hex_prefixes)) return n;
  const TextOrder order;
  if (!hex_prefixes) SetSortKeys(order, members, n);
  if (threads.may_start() && n >= threads.plan.sort_members) {
    RadixSortWithThreads(order, members, n, threads);
  } else {
    RadixSort(order, members, n, 7);
  }
  return LastOfEachKey(order, members, n,
                       [members](std::size_t w, const MemberText& e, std::size_t) { members[w] = e; });
}

}  // namespace json::internal
