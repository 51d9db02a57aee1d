// File: nested_reader.h
//
// Internal to the json library; do not include from elsewhere.
//
// The reader of a JSON text held in a string of another text, in one pass
// over the string as it stands, without decoding it. It takes the common
// form only: no escapes in the string but \" and \\, only printable ASCII,
// and the nested text then needs no escapes of its own and no whitespace
// but spaces. For anything else, or any fault, it gives up and leaves the
// string to the general reader, which decodes it and reads the text with the
// same result and the exact error.

#ifndef JSON_INTERNAL_NESTED_READER_H_
#define JSON_INTERNAL_NESTED_READER_H_

#include <cstddef>

#include "json/internal/embedded.h"
#include "json/json.h"

namespace json {

namespace internal {

// Reads the valid JSON text `data` (`size` bytes, decoded in place) with the
// general reader into a tree in `arena`; false when it is not valid.
bool ReadTree(char* data, std::size_t size, Arena& arena, Value& out);

}  // namespace internal

class NestedParser {
 public:
  // Reads the text that the string starting at `p` holds (`p` is just after
  // its opening quotation mark; the text being read ends at `end`) into
  // `doc`, keeping canonical containers from `text_depth` down as their
  // text (ReadOptions). Returns the position of the string's closing
  // quotation mark, or nullptr when it gives up; `doc` is then to be
  // thrown away. The bytes are only read.
  static const char* Read(const char* p, const char* end, std::size_t text_depth, Document& doc);

  // Opens `kept` (internal/embedded.h): builds its tree in its arena.
  static void Open(internal::Kept& kept, bool members);

 private:
  class Impl;
  // The value of a member text's value or of a canonical text, as the
  // reader holds it: a container as Tag::EmbeddedText with ptr_ at its text,
  // until KeepIn gives it its Kept in `arena`.
  static Value ValueOfText(const char* text, std::size_t size);
  static Value KeepIn(const Value& v, Arena& arena);
};

}  // namespace json

#endif  // JSON_INTERNAL_NESTED_READER_H_
