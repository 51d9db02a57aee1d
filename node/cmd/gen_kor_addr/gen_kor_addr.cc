// gen_kor_addr derives the genesis of the Kor network from its parent
// network's mainnet genesis and prints the Kor P-chain address.

#include <unistd.h>

#include <array>
#include <chrono>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "address/address.h"
#include "ids/native_chains.h"
#include "node/cmd/gen_kor_addr/genesis.h"
#include "utils/result.h"

namespace {

constexpr std::string_view KorShortAddrHex =
    "c7a6666dd7579fd79b165e5114a8a0df0c1d6db5";

constexpr int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

template <std::size_t N>
constexpr std::optional<std::array<std::uint8_t, N>> DecodeHex(
    std::string_view hex) {
  if (hex.size() != 2 * N) return std::nullopt;
  std::array<std::uint8_t, N> out{};
  for (std::size_t i = 0; i < N; ++i) {
    const int hi = HexDigit(hex[2 * i]);
    const int lo = HexDigit(hex[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out[i] = static_cast<std::uint8_t>(hi << 4 | lo);
  }
  return out;
}

constexpr std::optional<std::array<std::uint8_t, ids::ShortIDLen>>
    decodedAddr = DecodeHex<ids::ShortIDLen>(KorShortAddrHex);
static_assert(decodedAddr.has_value(),
              "the Kor address must be ShortIDLen bytes in hex");
constexpr std::array<std::uint8_t, ids::ShortIDLen> addrBytes = *decodedAddr;

// Hands all of `bytes` to the system, retrying short and interrupted writes.
// Returns false if the system refuses them.
bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Writes `text` and a line feed to standard output in one write(2) call
// (more only if the system takes part of it).
bool WriteLine(std::string_view text) {
  std::string line;
  line.reserve(text.size() + 1);
  line += text;
  line += '\n';
  return WriteAll(STDOUT_FILENO, line);
}

// Reports a failure on standard error, as one line.
int Fail(std::string_view message) {
  WriteAll(STDERR_FILENO, "gen_kor_addr: " + std::string(message) + "\n");
  return 1;
}

}  // namespace

int main() {
  const utils::Result<std::string> korAddr =
      address::Format("P", "kor", addrBytes);
  if (!korAddr.ok()) {
    WriteLine("Error formatting address: " + korAddr.error().message());
    return 1;
  }
  if (!WriteLine("Kor P-chain address: " + korAddr.value())) {
    return Fail(std::string("cannot write to standard output: ") +
                std::strerror(errno));
  }

  // The clock is read once, before the source is opened.
  const std::int64_t startTime =
      std::chrono::duration_cast<std::chrono::seconds>(
          std::chrono::system_clock::now().time_since_epoch())
          .count();
  const char* home = std::getenv("HOME");
  const std::string sourcePath = genesis::ExpandHome(genesis::SourcePath, home);
  const std::string derivedPath =
      genesis::ExpandHome(genesis::DerivedPath, home);

  utils::Result<genesis::SourceText> mavGenesis =
      genesis::ReadSource(sourcePath);
  if (!mavGenesis.ok()) return Fail(mavGenesis.error().message());
  utils::Result<genesis::Derived> derived = genesis::Derive(
      std::move(mavGenesis).value(), korAddr.value(), startTime);
  if (!derived.ok()) {
    return Fail(sourcePath + ": " + derived.error().message());
  }
  const utils::Result<std::monostate> written =
      genesis::WriteDerived(derived.value(), derivedPath);
  if (!written.ok()) return Fail(written.error().message());

  if (!WriteLine("Wrote kor_genesis_valid.json")) {
    return Fail(std::string("cannot write to standard output: ") +
                std::strerror(errno));
  }
  return 0;
}
