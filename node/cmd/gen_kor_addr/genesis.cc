#include "node/cmd/gen_kor_addr/genesis.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "json/projection.h"
#include "node/cmd/gen_kor_addr/kor.h"
#include "utils/memory.h"
#include "utils/quote.h"

namespace genesis {

namespace {

char* AllocateBuffer(std::size_t bytes) { return static_cast<char*>(utils::AllocateLarge(bytes)); }

std::string SystemError(int err) { return std::strerror(err); }

std::string KindOf(json::Kind kind) { return std::string(json::KindName(kind)); }

utils::Error Malformed(std::string_view member, std::string_view what) {
  std::string message;
  message.append("\"").append(member).append("\" ").append(what);
  return utils::Error(std::move(message));
}

}  // namespace

void SourceFree::operator()(char* p) const {
  if (mapped != 0) {
    ::munmap(p, mapped);
  } else {
    std::free(p);
  }
}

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

// Every allocation of the derivation may fail; that is one more error.
utils::Result<Derived> Derive(SourceText source, std::string_view korAddr, std::int64_t startTime,
                              ReadPath path) try {
  auto state = std::make_unique<Derived::State>();
  state->source = std::move(source);
  json::Arena& arena = state->arena;

  // Of the parent only two members are used: the others are checked, not
  // kept, and the pages that decoding leaves unused are given back.
  constexpr std::string_view StakersKey = "initialStakers";
  constexpr std::string_view CChainKey = "cChainGenesis";
  constexpr std::string_view Used[] = {StakersKey, CChainKey};
  const json::ReadOptions options = json::ReadOptions::ObjectOnly();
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
  }
  json::ReadResult parent =
      json::ReadInPlace(std::span<char>(state->source.data.get(), state->source.size), options, projection);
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
  const json::Value addr = json::Value::String(arena.Copy(korAddr));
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
  json::Value* cchain = root.Find(CChainKey);
  if (cchain == nullptr) return Malformed(CChainKey, "is missing");
  if (cchain->kind() != json::Kind::String) {
    return Malformed(CChainKey,
                     "must be a text holding a JSON object (it is " + KindOf(cchain->kind()) + ")");
  }
  // Read in place: the string is not used again.
  json::ReadResult cc = json::TakeNested(*cchain, json::ReadOptions::ObjectOnly());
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
    return Malformed(CChainKey,
                     std::string("must have \"config\" as an object (") +
                         (config == nullptr ? "it is missing" : "it is " + KindOf(config->kind())) + ")");
  }
  arena.Set(*config, "chainId", json::Value::Integer(kor::ChainID));
  json::Arena::Remove(ccRoot, "genesisHash");
  json::Arena::Remove(ccRoot, "stateRoot");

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
  json::Value stakedFunds = arena.NewArray(1);
  stakedFunds.items()[0] = addr;

  state->document = arena.NewObject({
      {"allocations", allocations},
      {"cChainGenesis", json::Value::CompactStringOf(&ccRoot)},
      {"initialStakeDuration", json::Value::Integer(kor::InitialStakeDuration)},
      {"initialStakeDurationOffset", json::Value::Integer(kor::InitialStakeDurationOffset)},
      {"initialStakedFunds", stakedFunds},
      {"initialStakers", *stakers},
      {"message", json::Value::String(kor::Message)},
      {"networkID", json::Value::Integer(kor::NetworkID)},
      {"startTime", json::Value::Integer(startTime)},
  });
  return Derived(std::move(state));
} catch (const std::bad_alloc&) {
  return utils::Error("not enough memory to derive the genesis");
}

utils::Result<std::string> DeriveText(std::string_view source, std::string_view korAddr,
                                      std::int64_t startTime, ReadPath path) {
  utils::Result<Derived> d = Derive(SourceText::Copy(source), korAddr, startTime, path);
  if (!d.ok()) return d.error();
  return d.value().Text();
}

// ---------------------------------------------------------------------------
// Files

namespace {

FileID IDOf(const struct stat& st) {
  return FileID{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

}  // namespace

std::optional<FileID> RegularFileOf(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return IDOf(st);
}

std::optional<FileID> FileAt(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return IDOf(st);
}

namespace {

// Closes a descriptor when it goes out of scope.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;

  int get() const { return fd_; }
  // Closes it; returns 0 or the error. A close can report a write that
  // failed late (on NFS, say); EINTR leaves it closed on Linux and macOS.
  int Close() {
    const int r = ::close(std::exchange(fd_, -1));
    return r == 0 || errno == EINTR ? 0 : errno;
  }

 private:
  int fd_;
};

int OpenRetrying(const char* path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::open(path, flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Reads up to `want` bytes at `to`; returns how many, 0 at the end, or -1
// with errno set.
ssize_t ReadSome(int fd, char* to, std::size_t want) {
  // Linux reads at most 0x7ffff000 bytes a call.
  want = std::min<std::size_t>(want, std::size_t{1} << 30);
  ssize_t n;
  do {
    n = ::read(fd, to, want);
  } while (n < 0 && errno == EINTR);
  return n;
}

// How much is read before the source is first checked.
constexpr std::size_t FirstChunk = std::size_t{64} << 10;
// Regular files from this size up are mapped.
constexpr std::size_t MapAtLeast = std::size_t{1} << 20;

// Maps `size` bytes of the file at `fd` privately: reading its pages takes
// no copy and no fresh memory, and writing one copies that page alone.
// nullptr with `err` set when it cannot be mapped; ENOMEM when the file is
// larger than the machine's memory, which could not hold it either.
char* MapFile(int fd, std::size_t size, int& err) {
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long page = ::sysconf(_SC_PAGESIZE);
  if (pages > 0 && page > 0 && size / static_cast<std::size_t>(page) > static_cast<std::size_t>(pages)) {
    err = ENOMEM;
    return nullptr;
  }
  int flags = MAP_PRIVATE;
#if defined(MAP_POPULATE)
  flags |= MAP_POPULATE;  // one call maps every page, not a fault each
#endif
  // Read-only at first: populating a writable private mapping would copy
  // every page.
  void* p = ::mmap(nullptr, size, PROT_READ, flags, fd, 0);
  if (p == MAP_FAILED) {
    err = errno;
    return nullptr;
  }
#if !defined(MAP_POPULATE)
  ::madvise(p, size, MADV_WILLNEED);
#endif
  if (::mprotect(p, size, PROT_READ | PROT_WRITE) != 0) {
    err = errno;
    ::munmap(p, size);
    return nullptr;
  }
  return static_cast<char*>(p);
}

}  // namespace

utils::Result<SourceText> ReadSource(const std::string& path) {
  const std::string shown = utils::ShownPath(path);
  auto fail = [&shown](int err) { return utils::Error("cannot read " + shown + ": " + SystemError(err)); };
  auto no_memory = [&shown](std::string_view what) {
    return utils::Error(shown + ": not enough memory to read it (" + std::string(what) + " bytes)");
  };
  Descriptor fd(OpenRetrying(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return fail(errno);

  struct stat st;
  if (::fstat(fd.get(), &st) != 0) return fail(errno);
  if (S_ISDIR(st.st_mode)) return fail(EISDIR);
  // The size of a regular file is a hint: the loop reads to the end,
  // whatever it is by then.
  const bool sized = S_ISREG(st.st_mode);
  const std::size_t file_size = sized ? static_cast<std::size_t>(st.st_size) : 0;

  SourceText s;
  std::size_t capacity = 0;
  // Moves what was read into a buffer of `grown` bytes.
  auto grow = [&s, &capacity](std::size_t grown) {
    SourceText bigger;
    bigger.data.reset(AllocateBuffer(grown));
    if (s.size != 0) std::memcpy(bigger.data.get(), s.data.get(), s.size);
    bigger.size = s.size;
    s = std::move(bigger);
    capacity = grown;
  };

  // The first chunk alone first, so that a source that is plainly not JSON
  // is refused before the rest of it is read, or memory is set aside for it.
  try {
    grow(sized && file_size < FirstChunk ? file_size + 1 : FirstChunk);
  } catch (const std::bad_alloc&) {
    return no_memory(std::to_string(FirstChunk));
  }
  bool checked = false;
  for (;;) {
    if (s.size == capacity) {
      if (!checked) {
        checked = true;
        if (auto e = json::RefutePrefix(std::string_view(s.data.get(), s.size))) {
          return utils::Error(shown + ": not valid JSON: " + e->Message());
        }
      }
      if (sized && file_size >= MapAtLeast) {
        int err = 0;
        if (char* mapped = MapFile(fd.get(), file_size, err)) {
          SourceText whole;
          whole.data = std::unique_ptr<char[], SourceText::Free>(mapped, SourceText::Free{file_size});
          whole.size = file_size;
          return whole;
        }
        if (err == ENOMEM) return no_memory(std::to_string(file_size));
        // Another reason (a file system that cannot map): read it.
      }
      // To the size the file has, then by doubling.
      const std::size_t grown = sized && file_size >= capacity ? file_size + 1 : capacity * 2;
      try {
        grow(grown);
      } catch (const std::bad_alloc&) {
        return no_memory(sized && file_size >= s.size ? std::to_string(file_size)
                                                      : "more than " + std::to_string(s.size));
      }
    }
    const ssize_t n = ReadSome(fd.get(), s.data.get() + s.size, capacity - s.size);
    if (n < 0) return fail(errno);
    if (n == 0) break;
    s.size += static_cast<std::size_t>(n);
  }
  return s;
}

namespace {

// Takes the advisory lock on `fd`, waiting for it when another process has
// it. A file system without such locks leaves the file unlocked.
void Lock(int fd, const std::function<void()>& on_wait) {
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK) return;
  if (on_wait) on_wait();
  while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
  }
}

}  // namespace

utils::Result<std::monostate> WriteDerived(const Derived& doc, const std::string& path,
                                           const WriteOptions& options) {
  const std::string shown = utils::ShownPath(path);
  auto fail = [&shown](std::string_view reason) {
    return utils::Error("cannot write " + shown + ": " + std::string(reason));
  };
  std::optional<json::FdOutput> out;
  try {
    out.emplace();
  } catch (const std::bad_alloc&) {
    return fail("not enough memory");
  }

  // Opened without O_TRUNC: the file is cut only once it is known to be
  // neither the source nor the command's own output, and is locked.
  Descriptor fd(OpenRetrying(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
  if (fd.get() < 0) return fail(SystemError(errno));
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) return fail(SystemError(errno));
  for (const WriteOptions::Forbidden& f : options.forbidden) {
    if (f.file == IDOf(st)) return fail(f.reason);
  }
  Lock(fd.get(), options.on_wait);

  // Devices and pipes have nothing to truncate.
  out->Open(fd.get(), S_ISREG(st.st_mode));
  try {
    doc.WriteTo(*out);
  } catch (const std::bad_alloc&) {
    return fail("not enough memory");
  }
  const int err = out->Finish();
  const int closed = fd.Close();
  if (err != 0) return fail(SystemError(err));
  if (closed != 0) return fail(SystemError(closed));
  return std::monostate();
}

}  // namespace genesis
