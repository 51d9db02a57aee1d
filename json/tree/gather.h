// File: gather.h
//
// Private to the json library's writer; do not include from elsewhere.
//
// The texts of a large object kept as member texts (json/tree/member_text.h)
// stand in key order scattered over the source, and fetching them is most of
// what writing them costs. Gather has threads of its own write them into
// blocks, a few blocks ahead of the writer, which appends the blocks in
// order: the same bytes, from several fetches at once. The members kept as
// trees among them are written by the same threads, each into its block.

#ifndef JSON_TREE_GATHER_H_
#define JSON_TREE_GATHER_H_

#include <cstddef>
#include <type_traits>

#include "json/json.h"
#include "json/tree/member_text.h"

namespace json::internal {

// Writes members [0, n) to `out`, which only the calling thread touches:
// `write_block(first, last, o)` writes members [first, last), each but the
// first after a comma, to the output `o`. Workers call it at once, each for
// blocks of its own and into outputs of their own, so it must change
// nothing the others read; what it throws there (no memory for a block's
// bytes) makes the calling thread write that block into `out` itself.
// Returns false, having written nothing, when no thread can be started.
template <typename WriteBlock>
bool Gather(std::size_t n, Output& out, WriteBlock&& write_block);

// Whether the texts of m[0, n) lie apart in the source, so that fetching
// them is worth threads: false when most neighbours of a sample follow each
// other there (a writer then copies long runs at once).
inline bool ScatteredInSource(const MemberText* m, std::size_t n) {
  constexpr std::size_t Samples = 256;
  if (n < 2) return false;
  const std::size_t step = n / Samples > 0 ? n / Samples : 1;
  std::size_t tried = 0;
  std::size_t adjacent = 0;
  for (std::size_t i = 1; i < n; i += step) {
    ++tried;
    adjacent += !m[i].in_tree() && !m[i - 1].in_tree() && m[i].text == m[i - 1].text + m[i - 1].size + 1;
  }
  return 2 * adjacent < tried;
}

// The type-erased form that Gather calls.
using BlockWriter = void (*)(void* context, std::size_t first, std::size_t last, Output& out);
bool GatherBlocks(std::size_t n, Output& out, BlockWriter write_block, void* context);

template <typename WriteBlock>
bool Gather(std::size_t n, Output& out, WriteBlock&& write_block) {
  using F = std::remove_reference_t<WriteBlock>;
  return GatherBlocks(
      n, out,
      [](void* f, std::size_t first, std::size_t last, Output& o) { (*static_cast<F*>(f))(first, last, o); },
      static_cast<void*>(&write_block));
}

}  // namespace json::internal

#endif  // JSON_TREE_GATHER_H_
