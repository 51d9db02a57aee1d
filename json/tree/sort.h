// File: sort.h
//
// Internal to the json library; do not include from elsewhere.
//
// Members of an object in key order.

#ifndef JSON_TREE_SORT_H_
#define JSON_TREE_SORT_H_

#include <algorithm>
#include <cstddef>
#include <span>
#include <string_view>

#include "json/json.h"
#include "json/tree/member_text.h"
#include "utils/threads.h"

namespace json::internal {

// The order of keys: their UTF-8 bytes compared as unsigned bytes, a key
// that is the beginning of another first. (char_traits<char>::compare
// compares as unsigned char.)
inline int CompareKeys(std::string_view a, std::string_view b) { return a.compare(b); }

// The first member of the sorted `m` whose key is not below `key`.
inline std::span<Member>::iterator LowerBound(std::span<Member> m, std::string_view key) {
  return std::lower_bound(m.begin(), m.end(), key,
                          [](const Member& a, std::string_view k) { return CompareKeys(a.key, k) < 0; });
}

// SortMembers
//
// Writes members[0, n) to `out` (room for n members, not overlapping them)
// in ascending key order, keeping of each repeated key only the one given
// last; returns how many it wrote. Members already in order are copied;
// others are sorted through an index, by the sort that SortMemberTexts
// uses, of equal keys the later given last.
std::size_t SortMembers(const Member* members, std::size_t n, Member* out);

// SortMemberTexts
//
// Sorts members[0, n), in the order of the text, in place in ascending key
// order, keeping of each repeated key the one that comes last in the text;
// returns how many remain (at the front). `hex_prefixes` tells that every
// member has its HexPrefix. Members already in strictly ascending key order
// are left as they are, after one look at each neighbour. Of
// ThreadPlan::sort_members members and more, sorted by sorters beside the
// caller where `threads` may start them. Throws std::bad_alloc when there
// is no memory for the parts still to sort.
std::size_t SortMemberTexts(MemberText* members, std::size_t n, bool hex_prefixes,
                            const utils::Threads& threads = {});

}  // namespace json::internal

#endif  // JSON_TREE_SORT_H_
