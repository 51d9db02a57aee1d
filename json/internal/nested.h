// File: nested.h
//
// Internal to the json library; do not include from elsewhere.
//
// A document read in the same pass from a string of another
// (ReadOptions::nested_keys).

#ifndef JSON_INTERNAL_NESTED_H_
#define JSON_INTERNAL_NESTED_H_

#include <string>
#include <string_view>

#include "json/json.h"

namespace json {

struct Document::Nested {
  Document doc;
  // The string's content as it stands in the text, escapes and all: no
  // escapes but \" and \\, only printable ASCII.
  std::string_view escaped;

  // The string's bytes.
  std::string Decoded() const {
    std::string out;
    out.reserve(escaped.size());
    for (std::size_t i = 0; i < escaped.size(); ++i) {
      if (escaped[i] == '\\') ++i;  // \" or \\: the character after it
      out += escaped[i];
    }
    return out;
  }
};

}  // namespace json

#endif  // JSON_INTERNAL_NESTED_H_
