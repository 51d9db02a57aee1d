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
//
// A text of ThreadPlan::split_bytes and more is read by more threads than
// this one: helpers read the members of its large objects from guessed
// places on (the text is split, in equal parts, from in.p to in.end), and
// the read takes what they read where it comes to it, just as it would
// have read it itself. They are done before this returns.
bool ReadQuotedText(QuotedView& in, std::size_t canonical_depth, Document& doc);

// Counts for tests, which are to show that a text was read as it stands,
// and split: how many quoted texts the reads have read so far, and how many
// runs of members read by helpers they took.
std::size_t QuotedTextsRead();
std::size_t MemberRunsTaken();

}  // namespace json::read

#endif  // JSON_READ_KEEPER_H_
