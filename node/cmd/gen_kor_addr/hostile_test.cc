// File: hostile_test.cc
//
// Large hostile sources for the derivation: a million levels of nesting in
// the parent or its C-chain genesis, strings that shrink by megabytes when
// decoded, a hundred thousand stakers. Each is refused with its exact
// message or derived exactly. Labelled slow in ctest.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "json/json.h"
#include "json/testing/helpers.h"
#include "node/cmd/gen_kor_addr/derived_file.h"
#include "node/cmd/gen_kor_addr/genesis.h"
#include "node/cmd/gen_kor_addr/source_file.h"
#include "node/cmd/gen_kor_addr/testing/helpers.h"

namespace {

using genesis::testing::Source;
using json::ReadResult;
using json::testing::Repeat;

// Every derivation here gets this address, and the staker test expects it back as each staker's
// rewardAddress.
constexpr std::string_view KorAddr = "P-kor1c7nxvmwh270a0xckteg3f29qmuxp6md4rqs688";
constexpr std::int64_t StartTime = 1700000000;
// The source C-chain configs hold either no chainId or 1, so finding this value shows that the
// derivation both adds and replaces the member.
constexpr std::int64_t KorChainID = 200200;

// The quoted C-chain genesis of a derived document, checked.
void ExpectKorCChain(const std::string& derived) {
  ReadResult doc = json::Read(derived, json::ReadOptions::ObjectOnly());
  // A failed ASSERT returns only from this helper, not from the test that called it, so the tests
  // assert again on whatever they read themselves.
  ASSERT_TRUE(doc.ok()) << doc.error().Message();
  const json::Value* cchain = doc.value().root().Find("cChainGenesis");
  ASSERT_NE(cchain, nullptr);
  ASSERT_TRUE(cchain->AsString().has_value());
  // The member is a text that holds JSON, so it takes a second read to reach config.
  ReadResult quoted = json::Read(*cchain->AsString(), json::ReadOptions::ObjectOnly());
  ASSERT_TRUE(quoted.ok()) << quoted.error().Message();
  const json::Value* config = quoted.value().root().Find("config");
  ASSERT_NE(config, nullptr);
  const json::Value* id = config->Find("chainId");
  ASSERT_NE(id, nullptr);
  EXPECT_EQ(id->AsInteger(), std::optional<std::int64_t>(KorChainID));
  // Neither C-chain source passed through here has these two members, so this checks that the
  // derivation adds none.
  EXPECT_EQ(quoted.value().root().Find("genesisHash"), nullptr);
  EXPECT_EQ(quoted.value().root().Find("stateRoot"), nullptr);
}

TEST(HostileDerive, AMillionLevelsAreRefusedAtTheLevelPastTheLimit) {
  const std::size_t million = 1000000;
  struct Case {
    const char* name;
    std::string source;
    std::string message;
  };
  // Level 10000 is still accepted and the opening of level 10001 is refused. At one byte a level
  // that is column 10001; `{"a":` takes 5 bytes a level, so 5 * 10000 + 1 = 50001.
  const std::string too_deep = "arrays and objects nested deeper than 10000 levels";
  // Columns in the C-chain cases count decoded bytes: `{\"a\":` takes 7 bytes in the source but 5
  // once decoded, hence 50001 again.
  const std::vector<Case> cases = {
      {"[", Repeat("[", million), "not valid JSON: line 1, column 10001: " + too_deep},
      {"{\"a\":", Repeat("{\"a\":", million), "not valid JSON: line 1, column 50001: " + too_deep},
      // The 10000th "[" after the 25 bytes before it, inside the object.
      {"[ in a member", "{\"initialStakers\":[],\"x\":" + Repeat("[", million),
       "not valid JSON: line 1, column 10025: " + too_deep},
      {"[ in the C-chain genesis", Source("[]", Repeat("[", million)),
       "\"cChainGenesis\" is not valid JSON: line 1, column 10001: " + too_deep},
      {"{\"a\": in the C-chain genesis", Source("[]", Repeat(R"({\"a\":)", million)),
       "\"cChainGenesis\" is not valid JSON: line 1, column 50001: " + too_deep},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    utils::Result<std::string> r = genesis::DeriveText(c.source, KorAddr, StartTime);
    // This has to stop the test on success, because the next line reads the error.
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message(), c.message);
  }
}

TEST(HostileDerive, MegabyteEscapedTextsSurvive) {
  // Texts that shrink by megabytes when decoded, in members that are kept
  // and in members that are only checked, before and after the kept ones.
  const std::size_t n = std::size_t{1} << 20;
  const std::string source =
      "{\"allocations\":\"" + Repeat("\\u00e9", n) + "\",\"initialStakers\":[{\"nodeID\":\"" +
      Repeat("\\u0041", n) + "\",\"note\":\"" + Repeat("\\n", 2 * n) + "\"}],\"message\":\"" +
      Repeat("\\\\", 2 * n) + "\",\"cChainGenesis\":\"{\\\"config\\\":{}," + "\\\"alloc\\\":\\\"" +
      Repeat("\\\\n", n) + "\\\"}\",\"z\":\"" + Repeat("\\t", 2 * n) + "\"}";
  utils::Result<std::string> r = genesis::DeriveText(source, KorAddr, StartTime);
  ASSERT_TRUE(r.ok()) << r.error().message();
  ExpectKorCChain(r.value());

  ReadResult doc = json::Read(r.value(), json::ReadOptions::ObjectOnly());
  ASSERT_TRUE(doc.ok());
  const json::Value* stakers = doc.value().root().Find("initialStakers");
  ASSERT_NE(stakers, nullptr);
  ASSERT_EQ(stakers->items().size(), 1u);
  const json::Value& s = stakers->items()[0];
  // The view points into a temporary string, which lives until the comparison is done.
  EXPECT_EQ(s.Find("nodeID")->AsString(), std::optional<std::string_view>(std::string(n, 'A')));
  EXPECT_EQ(s.Find("note")->AsString(), std::optional<std::string_view>(std::string(2 * n, '\n')));

  ReadResult quoted =
      json::Read(*doc.value().root().Find("cChainGenesis")->AsString(), json::ReadOptions::ObjectOnly());
  ASSERT_TRUE(quoted.ok());
  const json::Value* alloc = quoted.value().root().Find("alloc");
  ASSERT_NE(alloc, nullptr);
  // Each alloc unit is the three bytes `\\n` in the source. The outer read leaves `\n`, and the
  // inner read turns that into one newline, so n units give n newlines.
  EXPECT_EQ(alloc->AsString(), std::optional<std::string_view>(std::string(n, '\n')));
}

TEST(HostileDerive, HundredThousandStakers) {
  const int n = 100000;
  std::string stakers = "[";
  for (int i = 0; i < n; ++i) {
    if (i > 0) stakers += ',';
    stakers += "{\"nodeID\":\"NodeID-";
    stakers += std::to_string(i);
    stakers += '"';
    // Only even stakers start with a rewardAddress, so the run covers both replacing an old one
    // and adding a missing one.
    if (i % 2 == 0) stakers += ",\"rewardAddress\":\"X-old\"";
    stakers += ",\"delegationFee\":" + std::to_string(i) + "}";
  }
  stakers += ']';
  utils::Result<std::string> r =
      genesis::DeriveText(Source(stakers, R"({\"config\":{\"chainId\":1}})"), KorAddr, StartTime);
  ASSERT_TRUE(r.ok()) << r.error().message();
  ExpectKorCChain(r.value());

  ReadResult doc = json::Read(r.value(), json::ReadOptions::ObjectOnly());
  ASSERT_TRUE(doc.ok());
  const json::Value* out = doc.value().root().Find("initialStakers");
  ASSERT_NE(out, nullptr);
  // The loop below indexes up to n, so a wrong count must end the test here.
  ASSERT_EQ(out->items().size(), static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    // Staker i must still be at index i, so the order of the source is checked too.
    const json::Value& s = out->items()[i];
    // Three members for odd and even stakers alike means the address was neither left out nor
    // written beside the old one.
    ASSERT_EQ(s.members().size(), 3u) << i;
    const std::string node = "NodeID-" + std::to_string(i);
    ASSERT_EQ(s.Find("nodeID")->AsString(), std::optional<std::string_view>(node));
    ASSERT_EQ(s.Find("rewardAddress")->AsString(), std::optional<std::string_view>(KorAddr));
    ASSERT_EQ(s.Find("delegationFee")->AsInteger(), std::optional<std::int64_t>(i));
  }
}

}  // namespace
