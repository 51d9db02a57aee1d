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

#include "json/json.h"

namespace json {

class NestedParser {
 public:
  // Reads the text that the string starting at `p` holds (`p` is just after
  // its opening quotation mark; the text being read ends at `end`) into
  // `doc`, keeping canonical containers from `text_depth` down as their
  // text (ReadOptions). Returns the position of the string's closing
  // quotation mark, or nullptr when it gives up; `doc` is then to be
  // thrown away. The bytes are only read.
  static const char* Read(const char* p, const char* end, std::size_t text_depth, Document& doc);

 private:
  class Impl;
};

}  // namespace json

#endif  // JSON_INTERNAL_NESTED_READER_H_
