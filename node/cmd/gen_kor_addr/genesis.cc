#include "node/cmd/gen_kor_addr/genesis.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <utility>

#include "utils/memory.h"

namespace genesis {

namespace {

constexpr std::string_view KorEthAddr = "0x9011E888251AB053B7bD1cdB598Db4f9DEd94714";
constexpr std::int64_t KorUnlockAmount = 100000000000000000;  // 10^17
constexpr std::int64_t InitialStakeDuration = 31536000;       // 365 days
constexpr std::int64_t InitialStakeDurationOffset = 5400;     // 90 minutes
constexpr std::string_view KorMessage = "Kor Mainnet";

char* AllocateBuffer(std::size_t bytes) { return static_cast<char*>(utils::AllocateLarge(bytes)); }

std::string SystemError(int err) { return std::strerror(err); }

std::string KindOf(json::Kind kind) { return std::string(json::KindName(kind)); }

utils::Error Malformed(std::string_view member, std::string_view what) {
  std::string message;
  message.append("\"").append(member).append("\" ").append(what);
  return utils::Error(std::move(message));
}

}  // namespace

void SourceText::Free::operator()(char* p) const { std::free(p); }

SourceText SourceText::Copy(std::string_view text) {
  SourceText s;
  s.data.reset(AllocateBuffer(text.size()));
  if (!text.empty()) std::memcpy(s.data.get(), text.data(), text.size());
  s.size = text.size();
  return s;
}

std::string ExpandHome(std::string_view path, const char* home) {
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

// ---------------------------------------------------------------------------
// The derivation

struct Derived::State {
  SourceText source;
  json::Document parent;   // the source genesis, read in `source`
  json::Document cchain;   // its C-chain genesis, read in place in `source`
  json::Arena arena;       // the derived document's own members
  json::Value document;
};

Derived::Derived(std::unique_ptr<State> state) : state_(std::move(state)) {}
Derived::Derived(Derived&&) noexcept = default;
Derived& Derived::operator=(Derived&&) noexcept = default;
Derived::~Derived() = default;

void Derived::WriteTo(json::Output& out) const { json::WriteIndented(state_->document, out); }

std::string Derived::Text() const { return json::WriteIndented(state_->document); }

utils::Result<Derived> Derive(SourceText source, std::string_view korAddr, std::int64_t startTime) {
  auto state = std::make_unique<Derived::State>();
  state->source = std::move(source);
  json::Arena& arena = state->arena;

  // Of the parent only two members are used: the others are checked, not
  // kept, and the pages that decoding leaves unused are given back.
  constexpr std::string_view StakersKey = "initialStakers";
  constexpr std::string_view CChainKey = "cChainGenesis";
  constexpr std::string_view Used[] = {StakersKey, CChainKey};
  json::ReadOptions options;
  options.top_level_keys = Used;
  options.release_unused = true;
  json::ReadResult parent = json::ReadObjectInPlace(
      std::span<char>(state->source.data.get(), state->source.size), options);
  if (!parent.ok()) {
    const json::ReadError& e = parent.error();
    if (e.code == json::ReadError::Code::Invalid) {
      return utils::Error("not valid JSON: " + e.Message());
    }
    return utils::Error(e.Message());
  }
  state->parent = std::move(parent).value();
  const json::Value& root = state->parent.root();

  // The stakers, each with its reward going to the Kor address.
  json::Value* stakers = root.Find(StakersKey);
  if (stakers == nullptr) return Malformed(StakersKey, "is missing");
  if (!stakers->is_array()) {
    return Malformed(StakersKey, "must be an array of objects (it is " + KindOf(stakers->kind()) + ")");
  }
  const json::Value addr = json::Value::Text(arena.Copy(korAddr));
  std::size_t position = 0;
  for (json::Value& staker : stakers->items()) {
    ++position;
    if (!staker.is_object()) {
      return Malformed(StakersKey, "must be an array of objects (element " + std::to_string(position) +
                                       " is " + KindOf(staker.kind()) + ")");
    }
    arena.Set(staker, "rewardAddress", addr);
  }

  // The C-chain genesis: a JSON object held as a text.
  const json::Value* cchain = root.Find(CChainKey);
  if (cchain == nullptr) return Malformed(CChainKey, "is missing");
  const std::optional<std::string_view> cchainText = cchain->AsText();
  if (!cchainText) {
    return Malformed(CChainKey, "must be a text holding a JSON object (it is " + KindOf(cchain->kind()) + ")");
  }
  // The text lives in memory this derivation owns (the source buffer or the
  // parent's arena) and is not used again, so it is read in place.
  json::ReadResult cc = json::ReadObjectInPlace(
      std::span<char>(const_cast<char*>(cchainText->data()), cchainText->size()));
  if (!cc.ok()) {
    const json::ReadError& e = cc.error();
    if (e.code == json::ReadError::Code::Invalid) {
      return Malformed(CChainKey, "is not valid JSON: " + e.Message());
    }
    return Malformed(CChainKey, "must be a text holding a JSON object (it holds " + KindOf(e.found) + ")");
  }
  state->cchain = std::move(cc).value();
  json::Value& ccRoot = state->cchain.root();
  json::Value* config = ccRoot.Find("config");
  if (config == nullptr || !config->is_object()) {
    return Malformed(CChainKey, std::string("must have \"config\" as an object (") +
                                    (config == nullptr ? "it is missing" : "it is " + KindOf(config->kind())) +
                                    ")");
  }
  arena.Set(*config, "chainId", json::Value::Integer(KorChainID));
  json::Arena::Remove(ccRoot, "genesisHash");
  json::Arena::Remove(ccRoot, "stateRoot");

  // The derived document.
  json::Value unlock = arena.NewArray(1);
  unlock.items()[0] = arena.NewObject({
      {"amount", json::Value::Integer(KorUnlockAmount)},
      {"locktime", json::Value::Integer(0)},
  });
  json::Value allocations = arena.NewArray(1);
  allocations.items()[0] = arena.NewObject({
      {"ethAddr", json::Value::Text(KorEthAddr)},
      {"initialAmount", json::Value::Integer(0)},
      {"mavAddr", addr},
      {"unlockSchedule", unlock},
  });
  json::Value stakedFunds = arena.NewArray(1);
  stakedFunds.items()[0] = addr;

  state->document = arena.NewObject({
      {"allocations", allocations},
      {"cChainGenesis", json::Value::CompactTextOf(&ccRoot)},
      {"initialStakeDuration", json::Value::Integer(InitialStakeDuration)},
      {"initialStakeDurationOffset", json::Value::Integer(InitialStakeDurationOffset)},
      {"initialStakedFunds", stakedFunds},
      {"initialStakers", *stakers},
      {"message", json::Value::Text(KorMessage)},
      {"networkID", json::Value::Integer(KorNetworkID)},
      {"startTime", json::Value::Integer(startTime)},
  });
  return Derived(std::move(state));
}

utils::Result<std::string> DeriveText(std::string_view source, std::string_view korAddr,
                                      std::int64_t startTime) {
  utils::Result<Derived> d = Derive(SourceText::Copy(source), korAddr, startTime);
  if (!d.ok()) return d.error();
  return d.value().Text();
}

// ---------------------------------------------------------------------------
// Files

utils::Result<SourceText> ReadSource(const std::string& path) {
  auto fail = [&path](int err) { return utils::Error("cannot read " + path + ": " + SystemError(err)); };
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return fail(errno);

  struct stat st;
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    return fail(err);
  }
  if (S_ISDIR(st.st_mode)) {
    ::close(fd);
    return fail(EISDIR);
  }
  // The size is a hint: the loop reads to the end, whatever it is now.
  std::size_t capacity = S_ISREG(st.st_mode) ? static_cast<std::size_t>(st.st_size) + 1 : 1 << 16;
  SourceText s;
  s.data.reset(AllocateBuffer(capacity));
  for (;;) {
    if (s.size == capacity) {
      const std::size_t grown = capacity * 2;
      SourceText bigger;
      bigger.data.reset(AllocateBuffer(grown));
      std::memcpy(bigger.data.get(), s.data.get(), s.size);
      bigger.size = s.size;
      s = std::move(bigger);
      capacity = grown;
    }
    // Linux reads at most 0x7ffff000 bytes a call.
    const std::size_t want = std::min<std::size_t>(capacity - s.size, std::size_t{1} << 30);
    const ssize_t n = ::read(fd, s.data.get() + s.size, want);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      return fail(err);
    }
    if (n == 0) break;
    s.size += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return s;
}

namespace {

// Writes to a file descriptor through a buffer, remembering the first error;
// after an error it writes nothing more.
class FileOutput final : public json::Output {
 public:
  explicit FileOutput(int fd) : fd_(fd), buffer_(AllocateBuffer(BufferSize)) {
    pos_ = buffer_.get();
    end_ = buffer_.get() + BufferSize;
  }

  // Writes what is buffered; returns 0 or the first error.
  int Finish() {
    Drain();
    return error_;
  }

 private:
  static constexpr std::size_t BufferSize = std::size_t{1} << 20;

  void Flush(std::size_t) override { Drain(); }

  void Drain() {
    const char* p = buffer_.get();
    while (error_ == 0 && p < pos_) {
      const ssize_t n = ::write(fd_, p, static_cast<std::size_t>(pos_ - p));
      if (n < 0) {
        if (errno != EINTR) error_ = errno;
        continue;
      }
      if (n == 0) error_ = EIO;
      p += n;
    }
    pos_ = buffer_.get();
  }

  int fd_;
  std::unique_ptr<char[], SourceText::Free> buffer_;
  int error_ = 0;
};

}  // namespace

utils::Result<std::monostate> WriteDerived(const Derived& doc, const std::string& path) {
  auto fail = [&path](int err) { return utils::Error("cannot write " + path + ": " + SystemError(err)); };
  int fd;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return fail(errno);

  FileOutput out(fd);
  doc.WriteTo(out);
  const int err = out.Finish();
  // A close can report a write that failed late (on NFS, say); EINTR on
  // close leaves the descriptor closed on Linux and macOS.
  const int closed = ::close(fd) == 0 || errno == EINTR ? 0 : errno;
  if (err != 0) return fail(err);
  if (closed != 0) return fail(closed);
  return std::monostate();
}

}  // namespace genesis
