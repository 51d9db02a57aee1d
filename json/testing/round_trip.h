// File: round_trip.h
//
// For tests and fuzzers only: the properties that the reader and the
// canonical writer must keep on any input, checked in one place.

#ifndef JSON_TESTING_ROUND_TRIP_H_
#define JSON_TESTING_ROUND_TRIP_H_

#include <optional>
#include <string>
#include <string_view>

namespace json::testing {

// RoundTripFault
//
// Reads `text` with every reader and checks that they agree: Read,
// ReadInPlace, Read with object_only, ReadInPlace keeping only a few
// top-level keys and giving unused pages back, and the text held in a
// string of another read in the same pass at several canonical depths, with
// no thread and with every thread the read may start from the first byte
// (the read-ahead, the split helper, sorters); and the place where such a
// string begins, searched for in chunks by threads, is the place the search
// of the whole text finds. A text they all refuse,
// for the same reason at the same offset, passes. A text that is read must
// survive the writer: its compact text reads back to an Equal tree whose
// compact text is the same bytes, its indented text reads back to an Equal
// tree with that compact text, and the writers to a string and to an
// Output give the same bytes.
//
// Returns a description of the first property that does not hold, or
// std::nullopt.
//
// Example:
//   EXPECT_EQ(json::testing::RoundTripFault(R"({"b":[1.0],"a":"<"})"), std::nullopt);
std::optional<std::string> RoundTripFault(std::string_view text);

}  // namespace json::testing

#endif  // JSON_TESTING_ROUND_TRIP_H_
