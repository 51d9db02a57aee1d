#include "node/cmd/gen_kor_addr/genesis.h"

#include <new>
#include <span>
#include <string>
#include <utility>

#include "json/projection.h"
#include "node/cmd/gen_kor_addr/kor.h"

namespace genesis {

namespace {

constexpr std::string_view StakersKey = "initialStakers";
constexpr std::string_view CChainKey = "cChainGenesis";

std::string KindOf(json::Kind kind) { return std::string(json::KindName(kind)); }

utils::Error Malformed(std::string_view member, std::string_view what) {
  std::string message;
  message.append("\"").append(member).append("\" ").append(what);
  return utils::Error(std::move(message));
}

}  // namespace

struct Derived::State {
  utils::Bytes source;
  json::Document parent;  // the source genesis, read in `source`
  json::Document cchain;  // its C-chain genesis, read in place in `source`
  json::Arena arena;      // the derived document's own members
  json::Value document;
};

Derived::Derived(std::unique_ptr<State> state) : state_(std::move(state)) {}
Derived::Derived(Derived&&) noexcept = default;
Derived& Derived::operator=(Derived&&) noexcept = default;
Derived::~Derived() = default;

void Derived::WriteTo(json::Output& out) const { json::WriteIndented(state_->document, out); }

std::string Derived::Text() const { return json::WriteIndented(state_->document); }

utils::Result<json::Document> ReadParent(std::span<char> text, ReadPath path, const utils::Threads& threads) {
  // Of the parent only two members are used: the others are checked, not
  // kept, and the pages that decoding leaves unused are given back.
  constexpr std::string_view Used[] = {StakersKey, CChainKey};
  // The C-chain genesis is read with its parent, as it stands in the
  // string; of it only the top level and "config" are changed, so what lies
  // deeper and is already canonical is kept as its canonical text (which
  // opens into a tree if it is changed after all).
  constexpr std::string_view Quoted[] = {CChainKey};
  json::Projection projection;
  if (path == ReadPath::Fast) {
    projection.top_level_keys = Used;
    projection.release_unused = true;
    projection.quoted_texts = Quoted;
    projection.canonical_depth = 2;
    projection.threads = threads;
  }
  // (The text's first bytes, kept: a failed read may have decoded over
  // them.)
  const bool byte_order_mark = text.size() >= 3 && std::string_view(text.data(), 3) == "\xEF\xBB\xBF";
  const std::size_t size = text.size();
  json::ReadResult parent = json::ReadInPlace(text, json::ReadOptions::ObjectOnly(), projection);
  if (!parent.ok()) {
    const json::ReadError& e = parent.error();
    if (e.code == json::ReadError::Code::Invalid) {
      return utils::Error(NotValidJson(e, size, byte_order_mark));
    }
    return utils::Error(e.Message());
  }
  return std::move(parent).value();
}

std::string NotValidJson(const json::ReadError& e, std::size_t size, bool byte_order_mark) {
  if (byte_order_mark && e.offset == 0) {
    return "not valid JSON: it begins with a byte order mark (EF BB BF), which a JSON text may not have; "
           "save it without one";
  }
  if (size == 0) return "not valid JSON: the text is empty";
  if (e.at_end) {
    return "not valid JSON: the text ends after " + std::to_string(size) + " bytes (line " +
           std::to_string(e.line) + ", column " + std::to_string(e.column) + "), before it is complete (" +
           std::string(json::ReasonText(e.reason)) + "); it may have been cut short";
  }
  return "not valid JSON: " + e.Message();
}

// Every allocation of the derivation may fail; that is one more error.
utils::Result<Derived> Derive(utils::Bytes source, std::string_view korAddr, std::int64_t start_time,
                              ReadPath path, const utils::Threads& threads) try {
  auto state = std::make_unique<Derived::State>();
  state->source = std::move(source);
  json::Arena& arena = state->arena;

  utils::Result<json::Document> parent =
      ReadParent(std::span<char>(state->source.data.get(), state->source.size), path, threads);
  if (!parent.ok()) return parent.error();
  state->parent = std::move(parent).value();
  const json::Value& root = state->parent.root();

  // The stakers, each with its reward going to the Kor address.
  json::Value* stakers = root.Find(StakersKey);
  if (stakers == nullptr) return Malformed(StakersKey, "is missing");
  if (!stakers->is_array()) {
    return Malformed(StakersKey, "must be an array of objects (it is " + KindOf(stakers->kind()) + ")");
  }
  const json::Value addr = json::Value::String(arena.Copy(korAddr));
  std::size_t position = 0;
  for (const json::Value& staker : stakers->items()) {
    ++position;
    if (!staker.is_object()) {
      return Malformed(StakersKey, "must be an array of objects (element " + std::to_string(position) +
                                       " is " + KindOf(staker.kind()) + ")");
    }
  }
  arena.SetInEach(stakers->items(), "rewardAddress", addr);

  // The C-chain genesis: a JSON object held as a text.
  json::Value* cchain = root.Find(CChainKey);
  if (cchain == nullptr) return Malformed(CChainKey, "is missing");
  if (cchain->kind() != json::Kind::String) {
    return Malformed(CChainKey,
                     "must be a text holding a JSON object (it is " + KindOf(cchain->kind()) + ")");
  }
  // Read in place: the string is not used again.
  json::ReadResult cc = json::TakeQuotedText(*cchain, json::ReadOptions::ObjectOnly());
  if (!cc.ok()) {
    const json::ReadError& e = cc.error();
    if (e.code == json::ReadError::Code::Invalid) {
      return Malformed(CChainKey, "is not valid JSON: " + e.Message());
    }
    return Malformed(CChainKey, "must be a text holding a JSON object (it holds " + KindOf(e.found) + ")");
  }
  state->cchain = std::move(cc).value();
  json::Value& cc_root = state->cchain.root();
  json::Value* config = cc_root.Find("config");
  if (config == nullptr || !config->is_object()) {
    return Malformed(CChainKey,
                     std::string("must have \"config\" as an object (") +
                         (config == nullptr ? "it is missing" : "it is " + KindOf(config->kind())) + ")");
  }
  arena.Set(*config, "chainId", json::Value::Integer(kor::ChainID));
  json::Arena::Remove(cc_root, "genesisHash");
  json::Arena::Remove(cc_root, "stateRoot");

  // The derived document.
  json::Value unlock = arena.NewArray(1);
  unlock.items()[0] = arena.NewObject({
      {"amount", json::Value::Integer(kor::UnlockAmount)},
      {"locktime", json::Value::Integer(0)},
  });
  json::Value allocations = arena.NewArray(1);
  allocations.items()[0] = arena.NewObject({
      {"ethAddr", json::Value::String(kor::EthAddr)},
      {"initialAmount", json::Value::Integer(0)},
      {"mavAddr", addr},
      {"unlockSchedule", unlock},
  });
  json::Value staked_funds = arena.NewArray(1);
  staked_funds.items()[0] = addr;

  state->document = arena.NewObject({
      {"allocations", allocations},
      {"cChainGenesis", arena.QuotedTextOf(&cc_root)},
      {"initialStakeDuration", json::Value::Integer(kor::InitialStakeDuration)},
      {"initialStakeDurationOffset", json::Value::Integer(kor::InitialStakeDurationOffset)},
      {"initialStakedFunds", staked_funds},
      {"initialStakers", *stakers},
      {"message", json::Value::String(kor::Message)},
      {"networkID", json::Value::Integer(kor::NetworkID)},
      {"startTime", json::Value::Integer(start_time)},
  });
  return Derived(std::move(state));
} catch (const std::bad_alloc&) {
  return utils::Error("not enough memory to derive the genesis");
}

utils::Result<std::string> DeriveText(std::string_view source, std::string_view korAddr,
                                      std::int64_t start_time, ReadPath path, const utils::Threads& threads) {
  utils::Result<Derived> d = Derive(utils::Bytes::Copy(source), korAddr, start_time, path, threads);
  if (!d.ok()) return d.error();
  return d.value().Text();
}

}  // namespace genesis
