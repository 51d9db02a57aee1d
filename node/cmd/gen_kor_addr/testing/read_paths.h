// File: read_paths.h
//
// For tests and fuzzers only: the property that the derivation's fast read
// of a parent genesis must keep on any input.

#ifndef NODE_CMD_GEN_KOR_ADDR_TESTING_READ_PATHS_H_
#define NODE_CMD_GEN_KOR_ADDR_TESTING_READ_PATHS_H_

#include <optional>
#include <string>
#include <string_view>

namespace genesis::testing {

// ReadPathsDisagree
//
// Derives the Kor genesis from `source` reading it with every fast path
// (ReadPath::Fast) and no thread, and with the general reader alone
// (ReadPath::General), and checks that both give the same bytes, or the
// same error message; and that the fast read gives those bytes, or that
// message, too with every thread from the first byte
// (utils::ThreadPlan::Small: the quoted text read ahead, its place searched
// for in chunks of a few bytes, a split helper, sorters of every object out
// of order) and every stretch of the source it gives back overwritten with
// zeros. Returns a description of the difference, or std::nullopt.
//
// Example:
//   EXPECT_EQ(ReadPathsDisagree(R"({"initialStakers":[],"cChainGenesis":"{\"config\":{}}"})"),
//             std::nullopt);
std::optional<std::string> ReadPathsDisagree(std::string_view source);

}  // namespace genesis::testing

#endif  // NODE_CMD_GEN_KOR_ADDR_TESTING_READ_PATHS_H_
