// File: keeper.h
//
// Private to the json library's reader; do not include from elsewhere.
//
// The keeper: a sink of the walk (json/read/walk.h) over a quoted text that
// builds its tree and keeps, from a given depth down, each container already
// in canonical compact form as its canonical text, and each object one level
// above with many members as the canonical texts of its members
// (json/tree/kept.h).

#ifndef JSON_READ_KEEPER_H_
#define JSON_READ_KEEPER_H_

#include <cstddef>

#include "json/json.h"
#include "json/read/quoted_view.h"

namespace json::read {

// Reads the quoted text that `in` views (json/read/quoted_view.h) into
// `doc`, keeping canonical texts from `canonical_depth` down (0 keeps none),
// and leaves `in` at the string's closing quotation mark. Returns false when
// the string is not in the form this read takes; `doc` is then to be thrown
// away. The bytes are only read.
bool ReadQuotedText(QuotedView& in, std::size_t canonical_depth, Document& doc);

}  // namespace json::read

#endif  // JSON_READ_KEEPER_H_
