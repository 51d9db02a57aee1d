// gen_kor_addr derives the genesis of the Kor network from its parent
// network's mainnet genesis and prints the Kor P-chain address.

#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cxxabi.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <typeinfo>
#include <utility>
#include <vector>

#include "address/address.h"
#include "ids/native_chains.h"
#include "node/cmd/gen_kor_addr/derived_file.h"
#include "node/cmd/gen_kor_addr/genesis.h"
#include "node/cmd/gen_kor_addr/kor.h"
#include "node/cmd/gen_kor_addr/source_file.h"
#include "utils/fd.h"
#include "utils/hex.h"
#include "utils/quote.h"
#include "utils/result.h"
#include "utils/stack_limit.h"
#include "utils/threads.h"

namespace {

constexpr std::optional<std::array<std::uint8_t, ids::ShortIDLen>> DecodedAddr =
    utils::DecodeHex<ids::ShortIDLen>(kor::ShortAddrHex);
static_assert(DecodedAddr.has_value(), "the Kor address must be ShortIDLen bytes in hex");
constexpr std::array<std::uint8_t, ids::ShortIDLen> addrBytes = *DecodedAddr;

// Writes `text` and a line feed to standard output in one write(2) call
// (more only if the system takes part of it). Returns 0 or the error.
int WriteLine(std::string_view text) {
  std::string line;
  line.reserve(text.size() + 1);
  line += text;
  line += '\n';
  return utils::WriteAll(STDOUT_FILENO, line.data(), line.size());
}

// Reports a failure on standard error, as one line.
int Fail(std::string_view message) {
  const std::string line = "gen_kor_addr: " + std::string(message) + "\n";
  (void)utils::WriteAll(STDERR_FILENO, line.data(), line.size());
  return 1;
}

int FailWritingStdout(int err) {
  return Fail(std::string("cannot write to standard output: ") + std::strerror(err));
}

// Whether nothing is at `path`, or it is not a folder (another program may
// make one meanwhile: what is said is only a hint of what to do).
bool Missing(const std::string& path, bool as_folder) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return errno == ENOENT || errno == ENOTDIR;
  return as_folder && !S_ISDIR(st.st_mode);
}

// The folder of `path`, which holds a slash.
std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The current time in whole seconds since 1970-01-01 00:00:00 UTC, read
// as seconds (a count of nanoseconds in 64 bits ends in 2262).
std::int64_t NowSeconds() {
  struct timespec ts;
  ::clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<std::int64_t>(ts.tv_sec);
}

int Run() {
  const utils::Result<std::string> korAddr = address::Format(kor::ChainAlias, kor::Hrp, addrBytes);
  if (!korAddr.ok()) {
    (void)WriteLine("Error formatting address: " + korAddr.error().message());
    return 1;
  }
  if (int err = WriteLine("Kor P-chain address: " + korAddr.value())) {
    return FailWritingStdout(err);
  }

  // The clock is read once, before the source is opened.
  const std::int64_t start_time = NowSeconds();
  const char* home = std::getenv("HOME");
  const std::string source_path = kor::ExpandHome(kor::SourcePath, home);
  const std::string derived_path = kor::ExpandHome(kor::DerivedPath, home);
  // What to do next, after the file and the reason of a failure: each
  // hint begins with "; ". HOME is read as it is; its absence is told.
  const std::string home_hint = home == nullptr
                                    ? "; HOME is not set, so the path has nothing in place of $HOME"
                                : *home == '\0' ? "; HOME is empty, so the path has nothing in place of $HOME"
                                                : "";
  auto fail = [&home_hint](const std::string& message, std::string_view hint = {}) {
    return Fail(message + std::string(hint) + home_hint);
  };

  constexpr std::string_view Expected = "; the parent network's mainnet genesis is expected at this path";
  utils::Result<genesis::SourceText> mavGenesis = genesis::ReadSource(source_path, "gen_kor_addr: ");
  if (!mavGenesis.ok()) {
    std::string hint;
    if (Missing(source_path, false)) {
      // A home folder that is not there is the first thing to set right.
      hint = home != nullptr && *home != '\0' && Missing(home, true)
                 ? "; the home folder " + utils::ShownPath(home) + " (HOME) does not exist"
                 : std::string(Expected);
    }
    return fail(mavGenesis.error().message(), hint);
  }
  if (mavGenesis.value().size == 0) {
    return fail(utils::ShownPath(source_path) + ": the file is empty", Expected);
  }
  // A mapped source, or one whose times cannot show a change: what another
  // program writes into it may show in the bytes used until the last byte
  // that depends on them is written.
  const std::shared_ptr<const genesis::SourceFile> source = mavGenesis.value().file;
  auto changed = [&source](bool last) -> std::optional<std::string> {
    if (source == nullptr) return std::nullopt;
    utils::Result<std::monostate> same = last ? source->StillAsRead() : source->Unchanged();
    if (same.ok()) return std::nullopt;
    return same.error().message();
  };

  // Threads where they pay, and where they fit (utils/threads.h).
  const utils::ThreadPlan plan = utils::ThreadPlan::ForThisProcess(mavGenesis.value().size);
  utils::Budget budget(plan.threads);
  const utils::Threads threads{plan, &budget};
  utils::Result<genesis::Derived> derived = genesis::Derive(std::move(mavGenesis).value(), korAddr.value(),
                                                            start_time, genesis::ReadPath::Fast, threads);
  // Bytes changed behind the reader are not the source's fault; and an old
  // derived file is kept when the change shows before it is written.
  if (auto e = changed(false)) return fail(*e);
  if (!derived.ok()) {
    return fail(utils::ShownPath(source_path) + ": " + derived.error().message());
  }

  // The derived file must be neither the source (through a link) nor a
  // file this command's own lines go to. The source is looked up now, as
  // it is when the derived file is opened: a file whose source was removed
  // since may have been given its number.
  std::vector<genesis::WriteOptions::Forbidden> forbidden;
  if (auto at = utils::FileAt(source_path)) {
    forbidden.push_back({*at, "the derived file is the source file"});
  }
  if (auto out = utils::RegularFileOf(STDOUT_FILENO)) {
    forbidden.push_back({*out, "standard output is the derived file"});
  }
  if (auto err = utils::RegularFileOf(STDERR_FILENO)) {
    forbidden.push_back({*err, "standard error is the derived file"});
  }
  genesis::WriteOptions options;
  options.forbidden = forbidden;
  options.threads = threads;
  options.on_wait = [&derived_path] {
    (void)Fail("waiting for another run to finish writing " + utils::ShownPath(derived_path));
  };
  // The source is looked at once more after the last byte that depends on
  // it is written, and before the file is let go: a file that changed
  // meanwhile leaves no derived file that parses.
  options.after_write = [&changed] { return changed(true); };
  const utils::Result<std::monostate> written = genesis::WriteDerived(derived.value(), derived_path, options);
  if (!written.ok()) {
    const std::string folder = FolderOf(derived_path);
    return fail(written.error().message(),
                Missing(folder, true)
                    ? "; the folder " + utils::ShownPath(folder) + " must exist (none is created)"
                    : "");
  }
  if (int err = WriteLine("Wrote kor_genesis_valid.json")) {
    return FailWritingStdout(err);
  }
  return 0;
}

constexpr std::string_view NoMemoryLine = "gen_kor_addr: not enough memory\n";

// Where memory is so short that not even an exception can be made (the
// runtime sets aside none for it then), the runtime ends the process
// through here: told as memory run out. Any other way here (an exception
// nothing caught) aborts as it would have.
// (The exception is named, not thrown again: where memory is short the
// unwinder may be what failed.)
[[noreturn]] void OnTerminate() {
  const std::type_info* pending = abi::__cxa_current_exception_type();
  if (pending == nullptr || *pending == typeid(std::bad_alloc)) {
    (void)utils::WriteAll(STDERR_FILENO, NoMemoryLine.data(), NoMemoryLine.size());
    std::_Exit(1);
  }
  std::abort();
}

}  // namespace

int main() {
  std::set_terminate(OnTerminate);
  // A write past a file-size limit or into a pipe with no reader then fails
  // with EFBIG or EPIPE, and is reported, instead of killing the process.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  try {
    // And a stack limit too small for the read is told, not a SIGSEGV.
    utils::ReportStackExhaustion("gen_kor_addr: ");
    return Run();
  } catch (const std::bad_alloc&) {
    // Each step reports its own; this is for the lines around them.
    (void)utils::WriteAll(STDERR_FILENO, NoMemoryLine.data(), NoMemoryLine.size());
    return 1;
  } catch (const std::exception& e) {
    // Nothing else is thrown on purpose: one line all the same, made
    // without memory of its own.
    char line[512];
    const int n = std::snprintf(line, sizeof line, "gen_kor_addr: %s\n", e.what());
    if (n > 0)
      (void)utils::WriteAll(STDERR_FILENO, line, std::min(static_cast<std::size_t>(n), sizeof line - 1));
    return 1;
  }
}
