#include "json/internal/sort.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace json::internal {

std::size_t SortMembers(const Member* members, std::size_t n, Member* out) {
  bool sorted = true;
  for (std::size_t i = 1; i < n && sorted; ++i) {
    sorted = CompareKeys(members[i - 1].key, members[i].key) < 0;
  }
  if (sorted) {
    std::copy(members, members + n, out);
    return n;
  }
  std::size_t w = 0;
  if (n <= 16) {
    // Insertion sort, stable, so that of equal keys the later one given
    // ends up last and wins.
    std::copy(members, members + n, out);
    for (std::size_t i = 1; i < n; ++i) {
      const Member m = out[i];
      std::size_t j = i;
      for (; j > 0 && CompareKeys(m.key, out[j - 1].key) < 0; --j) out[j] = out[j - 1];
      out[j] = m;
    }
    for (std::size_t i = 0; i < n; ++i) {
      if (w > 0 && out[w - 1].key == out[i].key) {
        out[w - 1] = out[i];
      } else {
        out[w++] = out[i];
      }
    }
    return w;
  }
  // Sort an index by eight bytes of each key, big-endian, taken after the
  // head that all keys share (often "0x" before hex digits): a stable radix
  // sort, one pass per byte that is not the same in every prefix. Only keys
  // with equal prefixes are then compared whole.
  struct Entry {
    std::uint64_t prefix;
    std::size_t index;
  };
  // The index is built in the upper half of `out`, which it fills last:
  // writing out[w] for w <= i only overwrites entries below i + 1, which
  // have been read by then.
  static_assert(sizeof(Member) == 2 * sizeof(Entry));
  Entry* order = reinterpret_cast<Entry*>(out) + n;
  std::unique_ptr<Entry[]> spare_buffer(new Entry[n]);
  Entry* spare = spare_buffer.get();
  const std::string_view first = members[0].key;
  std::size_t head = std::min<std::size_t>(first.size(), 32);
  for (std::size_t i = 1; i < n && head > 0; ++i) {
    const std::string_view k = members[i].key;
    const std::size_t limit = std::min(head, k.size());
    std::size_t j = 0;
    while (j < limit && k[j] == first[j]) ++j;
    head = j;
  }
  std::size_t counts[8][256] = {};
  for (std::size_t i = 0; i < n; ++i) {
    const std::string_view k = members[i].key.substr(head);
    std::uint64_t prefix = 0;
    if (k.size() >= 8) {
      unsigned char b[8];
      std::memcpy(b, k.data(), 8);
      for (unsigned char c : b) prefix = prefix << 8 | c;
    } else {
      for (std::size_t j = 0; j < 8; ++j) {
        prefix = prefix << 8 | (j < k.size() ? static_cast<unsigned char>(k[j]) : 0);
      }
    }
    order[i] = {prefix, i};
    for (int d = 0; d < 8; ++d) ++counts[d][prefix >> (8 * d) & 0xff];
  }
  for (int d = 0; d < 8; ++d) {
    std::size_t* count = counts[d];
    if (count[order[0].prefix >> (8 * d) & 0xff] == n) continue;  // one value: nothing to do
    std::size_t sum = 0;
    for (int b = 0; b < 256; ++b) sum += std::exchange(count[b], sum);
    for (std::size_t i = 0; i < n; ++i) {
      const Entry e = order[i];
      spare[count[e.prefix >> (8 * d) & 0xff]++] = e;
    }
    std::swap(order, spare);
  }
  if (order == spare_buffer.get()) {
    std::copy(order, order + n, spare);
    order = spare;
  }
  spare_buffer.reset();
  for (std::size_t i = 0; i < n;) {
    std::size_t j = i + 1;
    while (j < n && order[j].prefix == order[i].prefix) ++j;
    auto less = [members](const Entry& a, const Entry& b) {
      return CompareKeys(members[a.index].key, members[b.index].key) < 0;
    };
    if (j - i > 16) {
      std::stable_sort(order + i, order + j, less);
    } else {
      for (std::size_t k = i + 1; k < j; ++k) {
        const Entry e = order[k];
        std::size_t m = k;
        for (; m > i && less(e, order[m - 1]); --m) order[m] = order[m - 1];
        order[m] = e;
      }
    }
    i = j;
  }
  constexpr std::size_t Ahead = 16;
  for (std::size_t i = 0; i < n; ++i) {
    if (i + Ahead < n) __builtin_prefetch(&members[order[i + Ahead].index]);
    const Member& m = members[order[i].index];
    if (w > 0 && order[i].prefix == order[i - 1].prefix && out[w - 1].key == m.key) {
      out[w - 1] = m;  // a later one of a repeated key wins
    } else {
      out[w++] = m;
    }
  }
  return w;
}

}  // namespace json::internal

namespace json::internal {

namespace {

// Key order, and of equal keys the order in the text: every key, of a
// member text or of a member kept as a tree, is a view into the one text.
bool EmbeddedLess(const EmbeddedMember& a, const EmbeddedMember& b) {
  if (a.prefix != b.prefix) return a.prefix < b.prefix;
  const int c = CompareKeys(a.key(), b.key());
  if (c != 0) return c < 0;
  return a.key().data() < b.key().data();
}

void InsertionSort(EmbeddedMember* m, std::size_t n) {
  for (std::size_t i = 1; i < n; ++i) {
    const EmbeddedMember e = m[i];
    std::size_t j = i;
    for (; j > 0 && EmbeddedLess(e, m[j - 1]); --j) m[j] = m[j - 1];
    m[j] = e;
  }
}

std::size_t Digit(const EmbeddedMember& e, int byte) {
  return static_cast<std::size_t>(e.prefix >> (8 * byte) & 0xff);
}

// Sorts m[0, n), whose prefixes agree on every byte above `byte` (7 is the
// most significant): in place, one prefix byte a level (American flag
// sort), whole keys compared only in small groups and where all eight
// bytes agree. A level writes into 256 places at a time, which stay in the
// cache; a part that fits in the cache is sorted there.
void RadixSort(EmbeddedMember* m, std::size_t n, int byte) {
  constexpr std::size_t Small = 32;
  for (;;) {
    if (n <= Small) {
      InsertionSort(m, n);
      return;
    }
    if (byte < 0) {
      std::sort(m, m + n, EmbeddedLess);
      return;
    }
    std::size_t count[256] = {};
    for (std::size_t i = 0; i < n; ++i) ++count[Digit(m[i], byte)];
    if (count[Digit(m[0], byte)] == n) {
      --byte;
      continue;
    }
    std::size_t start[256];
    std::size_t next[256];
    std::size_t sum = 0;
    for (int b = 0; b < 256; ++b) {
      start[b] = next[b] = sum;
      sum += count[b];
    }
    for (int b = 0; b < 256; ++b) {
      const std::size_t bucket_end = start[b] + count[b];
      while (next[b] < bucket_end) {
        const std::size_t d = Digit(m[next[b]], byte);
        if (d == static_cast<std::size_t>(b)) {
          ++next[b];
        } else {
          std::swap(m[next[b]], m[next[d]++]);
        }
      }
    }
    for (int b = 0; b < 256; ++b) {
      if (count[b] > 1) RadixSort(m + start[b], count[b], byte - 1);
    }
    return;
  }
}

}  // namespace

std::size_t SortEmbeddedMembers(EmbeddedMember* members, std::size_t n, bool hex_prefixes) {
  if (n == 0) return 0;
  if (!hex_prefixes) {
    // Prefixes taken again after the head that all keys share, packed four
    // bits a digit where every key is lower-case hexadecimal there, so that
    // their bits tell keys apart. The members are in the order of the
    // text: this reads the keys in order.
    const std::string_view first = members[0].key();
    std::size_t head = std::min<std::size_t>(first.size(), 32);
    for (std::size_t i = 1; i < n && head > 0; ++i) {
      const std::string_view k = members[i].key();
      const std::size_t limit = std::min(head, k.size());
      std::size_t j = 0;
      while (j < limit && k[j] == first[j]) ++j;
      head = j;
    }
    bool packed = true;
    for (std::size_t i = 0; i < n && packed; ++i) {
      packed = PackedHexPrefix(members[i].key(), head, members[i].prefix);
    }
    if (!packed) {
      for (std::size_t i = 0; i < n; ++i) members[i].prefix = KeyPrefix(members[i].key().substr(head));
    }
  }
  RadixSort(members, n, 7);
  std::size_t w = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (w > 0 && members[w - 1].prefix == members[i].prefix && members[w - 1].key() == members[i].key()) {
      members[w - 1] = members[i];  // the later one wins
    } else {
      members[w++] = members[i];
    }
  }
  return w;
}

}  // namespace json::internal
