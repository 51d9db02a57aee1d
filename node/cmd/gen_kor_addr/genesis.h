// File: genesis.h
//
// Derives the genesis of the Kor network (network ID 200200) from the
// mainnet genesis of its parent network: text, address and time in,
// document out. Reading the source is source_file.h's, writing the derived
// file derived_file.h's.
//
// The derived document has nine members: one allocation to the Kor address,
// the start time, fixed staking durations, the Kor address as the only
// initially staked funds, the parent's initial stakers with their reward
// address set to the Kor address, and the parent's C-chain genesis with
// "config"."chainId" set to 200200 and without "genesisHash" and
// "stateRoot", nested as compact JSON text.

#ifndef NODE_CMD_GEN_KOR_ADDR_GENESIS_H_
#define NODE_CMD_GEN_KOR_ADDR_GENESIS_H_

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "json/json.h"
#include "utils/memory.h"
#include "utils/result.h"
#include "utils/threads.h"

namespace genesis {

// ReadPath
//
// How Derive reads the parent genesis. Fast, as the command does: of the
// parent only the two members used are kept, the pages decoding leaves
// unused are given back, and the C-chain genesis is read in the same pass
// as it stands in its string, with what the derivation does not change kept
// as text. General: the general reader alone, on the whole parent and then
// on the decoded string, into whole trees. Both give the same bytes and the
// same errors; General is the reference that tests hold Fast to.
enum class ReadPath { Fast, General };

// Derived
//
// A derived genesis document, checked and ready to be written. It holds the
// source text and trees that the document refers to.
class Derived {
 public:
  Derived(Derived&&) noexcept;
  Derived& operator=(Derived&&) noexcept;
  ~Derived();

  // Writes the document in indented form.
  void WriteTo(json::Output& out) const;
  // The document in indented form.
  std::string Text() const;

 private:
  friend utils::Result<Derived> Derive(utils::Bytes, std::string_view, std::int64_t, ReadPath,
                                       const utils::Threads&);
  struct State;
  explicit Derived(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// ReadParent
//
// Reads the parent genesis `text` as Derive does on the `path` given, in
// place (Fast gives pages back: `text` must be memory from malloc or a
// private mapping that the caller owns, and its content is unspecified
// afterwards), Fast with the threads that `threads` may start. The
// document's root is an object; its "cChainGenesis", when it is a string,
// is read with json::TakeQuotedText.
// Errors:
//   "not valid JSON: line 3, column 7: expected ':' after object key"
//   "the top level is an array, not an object"
utils::Result<json::Document> ReadParent(std::span<char> text, ReadPath path = ReadPath::Fast,
                                         const utils::Threads& threads = {});

// NotValidJson
//
// Why a parent genesis text of `size` bytes is not valid JSON, in the words
// of someone who made or copied the file: one that begins with a UTF-8
// byte order mark (`byte_order_mark`) is told so with what to do; an empty
// one, and one that ends before it is complete (a copy cut short), are told
// so with where it ends.
// Examples:
//   "not valid JSON: it begins with a byte order mark (EF BB BF), which a
//     JSON text may not have; save it without one"
//   "not valid JSON: the text is empty"
//   "not valid JSON: the text ends after 30 bytes (line 1, column 31),
//     before it is complete (unterminated text); it may have been cut short"
//   "not valid JSON: line 3, column 7: expected ':' after object key"
std::string NotValidJson(const json::ReadError& e, std::size_t size, bool byte_order_mark);

// Derive
//
// Derives the Kor genesis from the text of the parent genesis `source`,
// with `korAddr` as the allocation's, the staked funds' and every staker's
// reward address, and `start_time` in seconds since 1970.
//
// Errors (messages name the member and the reason, not the file):
//   what NotValidJson says of the text
//   "not valid JSON: line 3, column 7: expected ':' after object key"
//   "the top level is an array, not an object"
//   "\"initialStakers\" is missing"
//   "\"initialStakers\" must be an array of objects (element 2 is a number)"
//     (elements counted from 1)
//   "\"cChainGenesis\" must be a text holding a JSON object"
//   "\"cChainGenesis\" is not valid JSON: line 1, column 9: ..."
//   "\"cChainGenesis\" must have \"config\" as an object"
//   "not enough memory to derive the genesis"
utils::Result<Derived> Derive(utils::Bytes source, std::string_view korAddr, std::int64_t start_time,
                              ReadPath path = ReadPath::Fast, const utils::Threads& threads = {});

// DeriveText
//
// Derive on a copy of `source`, giving the document's indented text.
utils::Result<std::string> DeriveText(std::string_view source, std::string_view korAddr,
                                      std::int64_t start_time, ReadPath path = ReadPath::Fast,
                                      const utils::Threads& threads = {});

}  // namespace genesis

#endif  // NODE_CMD_GEN_KOR_ADDR_GENESIS_H_
