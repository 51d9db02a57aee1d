// File: projection.h
//
// An advanced read of the json library (json/json.h): a read that keeps only
// part of a large text, gives back memory as it goes, and reads some of its
// strings as quoted texts in the same pass. For a caller that reads one
// large text once and knows which parts it needs.

#ifndef JSON_PROJECTION_H_
#define JSON_PROJECTION_H_

#include <cstddef>
#include <span>
#include <string_view>

#include "json/json.h"
#include "utils/threads.h"

namespace json {

// Projection
//
// What a read keeps of the text, besides its verdict: every byte is checked
// as strictly as by Read, and a text gives the same error.
struct Projection {
  // When not empty: members of the top-level object with any other key are
  // checked as strictly as the rest, but left out of the tree.
  std::span<const std::string_view> top_level_keys;
  // Whole pages of the text that decoding leaves unused, and those of
  // members left out, are given back to the system. What they hold
  // afterwards is unspecified: neither the caller nor the tree may read
  // them. ReadInPlace only, on memory that the caller has from malloc or an
  // anonymous mapping and owns; Read, which reads a copy of its own, keeps
  // every page of it.
  bool release_unused = false;
  // Members of the top-level object (of those used) whose string holds a
  // quoted text. When the string uses no escapes but \" and holds only
  // printable ASCII, that text is read in the same pass, without decoding
  // the string; otherwise later, from the decoded string. TakeQuotedText gives
  // the document either way, with the same tree and the same errors.
  std::span<const std::string_view> quoted_texts;
  // For quoted texts read in that same pass: from this depth down (the
  // root is at depth 0) a container already in canonical compact form is
  // kept as that canonical text, and an object one level above with many
  // members as the canonical texts of its members. They behave as any other
  // value: written, compared, and opened into a tree when their members or
  // elements are asked for or they are changed. 0 keeps none.
  std::size_t canonical_depth = 0;
  // The threads the read may start beside its caller's (utils/threads.h),
  // for a text of plan.read_bytes and more: a quoted text read ahead while
  // the walk reads what comes before it, a split helper for a large one,
  // sorters of its large objects. None by default. The tree, the text it
  // writes and the errors are the same with any plan.
  utils::Threads threads;
};

// Read / ReadInPlace
//
// As json::Read and json::ReadInPlace, keeping what `projection` says.
ReadResult Read(std::string_view text, const ReadOptions& options, const Projection& projection);
ReadResult ReadInPlace(std::span<char> text, const ReadOptions& options, const Projection& projection);

}  // namespace json

#endif  // JSON_PROJECTION_H_
