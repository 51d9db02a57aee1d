// File: kor.h
//
// The built-in values of the Kor network's genesis, in one place.

#ifndef NODE_CMD_GEN_KOR_ADDR_KOR_H_
#define NODE_CMD_GEN_KOR_ADDR_KOR_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kor {

// The short address (20 bytes, in hexadecimal) whose P-chain address gets
// the allocation, the staked funds and every staker's reward.
inline constexpr std::string_view ShortAddrHex = "c7a6666dd7579fd79b165e5114a8a0df0c1d6db5";
// Its chain-qualified address: the alias of the P-chain and the Bech32
// human-readable prefix.
inline constexpr std::string_view ChainAlias = "P";
inline constexpr std::string_view Hrp = "kor";

inline constexpr std::int64_t NetworkID = 200200;
inline constexpr std::int64_t ChainID = 200200;

// The allocation.
inline constexpr std::string_view EthAddr = "0x9011E888251AB053B7bD1cdB598Db4f9DEd94714";
inline constexpr std::int64_t UnlockAmount = 100000000000000000;  // 10^17

inline constexpr std::int64_t InitialStakeDuration = 31536000;    // 365 days
inline constexpr std::int64_t InitialStakeDurationOffset = 5400;  // 90 minutes
inline constexpr std::string_view Message = "Kor Mainnet";

// Where the parent genesis is read from, and the derived one written to;
// "$HOME" is replaced by the home directory.
inline constexpr std::string_view SourcePath = "$HOME/work/mav/mainnet/genesis_mainnet.json";
inline constexpr std::string_view DerivedPath = "$HOME/work/mav/mainnet/kor_genesis_valid.json";

// ExpandHome
//
// `path` with "$HOME" replaced by `home`, inserted unchanged (not expanded
// again, slashes neither joined nor cleaned). A null or empty `home` gives
// the empty text in its place.
//
// Example:
//   ExpandHome(kor::SourcePath, "/home/a")
//   // "/home/a/work/mav/mainnet/genesis_mainnet.json"
inline std::string ExpandHome(std::string_view path, const char* home) {
  constexpr std::string_view Var = "$HOME";
  const std::string_view value = home != nullptr ? home : "";
  std::string out;
  for (;;) {
    const std::size_t at = path.find(Var);
    if (at == std::string_view::npos) break;
    out.append(path.substr(0, at));
    out.append(value);
    path.remove_prefix(at + Var.size());
  }
  out.append(path);
  return out;
}

}  // namespace kor

#endif  // NODE_CMD_GEN_KOR_ADDR_KOR_H_
