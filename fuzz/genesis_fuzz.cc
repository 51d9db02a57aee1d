// File: genesis_fuzz.cc
//
// libFuzzer target for the derivation. Any bytes are a parent genesis text.
// The derivation either refuses them with a message or gives a document
// that reads back as an object with exactly the nine members of a Kor
// genesis, whose quoted C-chain genesis is an object with the Kor chain ID
// and neither "genesisHash" nor "stateRoot". Where the source reads as an
// object, the stakers and the quoted C-chain genesis must be the source's,
// changed only where the derivation changes them. And the derivation with
// every fast path of its read gives what the general reader alone gives.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "json/json.h"
#include "node/cmd/gen_kor_addr/genesis.h"
#include "node/cmd/gen_kor_addr/testing/read_paths.h"

namespace {

constexpr std::string_view KorAddr = "P-kor1c7nxvmwh270a0xckteg3f29qmuxp6md4rqs688";
constexpr std::int64_t StartTime = 1700000000;
constexpr std::int64_t KorID = 200200;

// The members of a derived genesis, in ascending byte order.
constexpr std::string_view Members[] = {
    "allocations",
    "cChainGenesis",
    "initialStakeDuration",
    "initialStakeDurationOffset",
    "initialStakedFunds",
    "initialStakers",
    "message",
    "networkID",
    "startTime",
};

[[noreturn]] void Fail(const std::string& what, std::string_view input) {
  std::fprintf(stderr, "genesis_fuzz: %s (source of %zu bytes)\n", what.c_str(), input.size());
  std::abort();
}

bool IsString(const json::Value* v, std::string_view want) {
  if (v == nullptr) return false;
  auto t = v->AsString();
  return t.has_value() && *t == want;
}

// Every member of `from` except those in `skip` (the members a derivation
// step changes or drops: a new step that touches a member goes into its
// list) is in `to` with an equal value; returns how many were compared. A
// failure names the member, and whether it was lost or changed.
std::size_t CheckKept(const json::Value& from, const json::Value& to,
                      std::initializer_list<std::string_view> skip, const char* what,
                      std::string_view input) {
  std::size_t kept = 0;
  for (const json::Member& m : from.members()) {
    bool skipped = false;
    for (std::string_view k : skip) skipped = skipped || m.key == k;
    if (skipped) continue;
    const json::Value* there = to.Find(m.key);
    if (there == nullptr || !json::Equal(m.value, *there)) {
      Fail(std::string(what) + " (\"" + std::string(m.key) + "\" " + (there == nullptr ? "lost" : "changed") +
               ")",
           input);
    }
    ++kept;
  }
  return kept;
}

// The derived stakers and C-chain genesis against the source's.
void CheckAgainstSource(const json::Value& derived, std::string_view input) {
  json::ReadResult source = json::Read(input, json::ReadOptions::ObjectOnly());
  if (!source.ok()) Fail("derived from a source that is no object", input);
  const json::Value& src = source.value().root();

  const json::Value* src_stakers = src.Find("initialStakers");
  const json::Value* stakers = derived.Find("initialStakers");
  if (src_stakers == nullptr || !src_stakers->is_array()) {
    Fail("derived without an array of source stakers", input);
  }
  if (stakers->items().size() != src_stakers->items().size()) {
    Fail("staker count changed", input);
  }
  for (std::size_t i = 0; i < stakers->items().size(); ++i) {
    const json::Value& from = src_stakers->items()[i];
    const json::Value& to = stakers->items()[i];
    if (!from.is_object() || !to.is_object()) Fail("staker not object", input);
    if (!IsString(to.Find("rewardAddress"), KorAddr)) {
      Fail("staker reward address is not the Kor address", input);
    }
    const std::size_t kept = CheckKept(from, to, {"rewardAddress"}, "staker member lost or changed", input);
    if (to.members().size() != kept + 1) Fail("staker gained members", input);
  }

  const json::Value* src_cchain = src.Find("cChainGenesis");
  if (src_cchain == nullptr || !src_cchain->AsString()) {
    Fail("derived without a source C-chain text", input);
  }
  json::ReadResult src_nested = json::Read(*src_cchain->AsString(), json::ReadOptions::ObjectOnly());
  if (!src_nested.ok()) Fail("derived from a bad source C-chain text", input);
  json::ReadResult nested =
      json::Read(*derived.Find("cChainGenesis")->AsString(), json::ReadOptions::ObjectOnly());
  const json::Value& from = src_nested.value().root();
  const json::Value& to = nested.value().root();
  const std::size_t kept =
      CheckKept(from, to, {"config", "genesisHash", "stateRoot"}, "C-chain member lost or changed", input);
  if (to.members().size() != kept + 1) Fail("C-chain gained members", input);

  const json::Value* src_config = from.Find("config");
  if (src_config == nullptr || !src_config->is_object()) {
    Fail("derived without a source config object", input);
  }
  const json::Value* config = to.Find("config");
  const std::size_t kept_config =
      CheckKept(*src_config, *config, {"chainId"}, "config member lost or changed", input);
  if (config->members().size() != kept_config + 1) {
    Fail("config gained members", input);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  if (const std::optional<std::string> fault = genesis::testing::ReadPathsDisagree(input)) {
    std::fprintf(stderr, "genesis_fuzz: %s\n", fault->c_str());
    Fail("the fast read and the general reader disagree", input);
  }

  utils::Result<std::string> r = genesis::DeriveText(input, KorAddr, StartTime);
  if (!r.ok()) {
    if (r.error().message().empty()) Fail("error without a message", input);
    return 0;
  }
  const std::string& text = r.value();

  json::ReadResult doc = json::Read(text, json::ReadOptions::ObjectOnly());
  if (!doc.ok()) {
    std::fprintf(stderr, "genesis_fuzz: %s\n", doc.error().Message().c_str());
    Fail("derived document does not read back as an object", input);
  }
  const json::Value& root = doc.value().root();

  const auto members = root.members();
  if (members.size() != std::size(Members)) {
    Fail("derived document has not nine members", input);
  }
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (members[i].key != Members[i]) Fail("unexpected member", input);
  }

  if (root.Find("networkID")->AsInteger() != KorID) {
    Fail("networkID is not the Kor network", input);
  }
  if (root.Find("startTime")->AsInteger() != StartTime) {
    Fail("startTime is not the one given", input);
  }
  const json::Value* funds = root.Find("initialStakedFunds");
  if (funds->items().size() != 1 || !IsString(&funds->items()[0], KorAddr)) {
    Fail("initialStakedFunds is not the Kor address alone", input);
  }
  if (!root.Find("initialStakers")->is_array()) {
    Fail("initialStakers is not an array", input);
  }

  auto nested_text = root.Find("cChainGenesis")->AsString();
  if (!nested_text) Fail("cChainGenesis is not a text", input);
  json::ReadResult nested = json::Read(*nested_text, json::ReadOptions::ObjectOnly());
  if (!nested.ok()) {
    std::fprintf(stderr, "genesis_fuzz: %s\n", nested.error().Message().c_str());
    Fail("cChainGenesis text does not read as an object", input);
  }
  const json::Value& cchain = nested.value().root();
  const json::Value* config = cchain.Find("config");
  if (config == nullptr || !config->is_object()) {
    Fail("cChainGenesis has no config object", input);
  }
  const json::Value* chain_id = config->Find("chainId");
  if (chain_id == nullptr || chain_id->AsInteger() != KorID) {
    Fail("config.chainId is not the Kor chain ID", input);
  }
  if (cchain.Find("genesisHash") != nullptr) Fail("genesisHash kept", input);
  if (cchain.Find("stateRoot") != nullptr) Fail("stateRoot kept", input);

  // Both texts are in the writer's canonical form.
  if (json::WriteCompact(cchain) != *nested_text) {
    Fail("quoted text is not in compact canonical form", input);
  }
  if (json::WriteIndented(root) != text) {
    Fail("document is not in indented canonical form", input);
  }

  CheckAgainstSource(root, input);
  return 0;
}
