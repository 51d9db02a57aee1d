// File: derived_file.h
//
// Writing the derived genesis to its file: checked, locked, in place, the
// old file kept until the new one's first byte is written.

#ifndef NODE_CMD_GEN_KOR_ADDR_DERIVED_FILE_H_
#define NODE_CMD_GEN_KOR_ADDR_DERIVED_FILE_H_

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "node/cmd/gen_kor_addr/genesis.h"
#include "utils/fd.h"
#include "utils/result.h"
#include "utils/threads.h"

namespace genesis {

// WriteOptions
//
// What WriteDerived checks before it changes the file.
struct WriteOptions {
  // A file the derived file must not be, and the reason given when it is.
  struct Forbidden {
    utils::FileID file;
    std::string_view reason;  // "the derived file is the source file"
  };
  std::span<const Forbidden> forbidden;
  // Called once when another run holds the derived file, before waiting
  // for it.
  std::function<void()> on_wait;
  // Called once every byte is written, before the file is closed (and its
  // lock let go): the last look at what the bytes were made from. What it
  // returns is the run's error, and the file is then cut to its first byte,
  // so that no reader takes it for a document.
  std::function<std::optional<std::string>()> after_write;
  // The writer thread that `threads` may start (utils/threads.h): once
  // plan.write_bytes are written, the bytes are written by it while the
  // next ones are made; otherwise each part is written by the caller when
  // it is made. The file's bytes, and the states it goes through, are the
  // same either way. None by default.
  utils::Threads threads;
};

// WriteDerived
//
// Writes `doc` to the file at `path`: opened for writing (and a regular file
// that holds bytes once more, for reading only, to compare them), created
// with mode 0644 less the umask if absent; no folder is made, no temporary
// file used. Nothing of an existing file is changed until every check has
// passed and the document is ready: then its first byte (an opening brace) is
// written over the file's, the file is cut to that byte (it keeps its mode
// and owner), and the rest of the document follows. A file that holds bytes
// and can be read is compared first: the cut is made at the first byte that
// differs, and only the rest is written (none, where the file is the
// document: its times are set).
//
// So a run killed at any moment (SIGKILL, the out-of-memory killer) leaves
// the old file whole, a prefix of the new document, or the new document
// whole. The one exception lasts one system call, between the first write
// and the cut: the file then holds the new first byte over the old one,
// which is the old file itself when it began with a brace (every file this
// command writes does). A write that fails at its first byte (a file-size
// limit, a full disk) leaves the old file whole; one that fails later leaves
// a prefix of the new document.
//
// An exclusive flock(2) on the file, held from before the first byte to the
// close, makes concurrent runs write one after the other; a reader that
// takes a shared flock on it never sees a document being written: it sees
// the file as a run left it (whole, unless that run was killed or failed).
// Every byte and the close are checked. A run that fails once the first
// byte is written leaves no file that parses: the file is cut to its first
// byte (an opening brace alone) before this returns, and the error says so.
// Errors (PATH as utils::ShownPath gives it; each ends with what the file
// holds: "; the old file is as it was", "; the file, made by this run, is
// empty", "; the file is cut to its first byte, so that it does not parse"):
//   "cannot write PATH: REASON; ..." (from the system, e.g. "Input/output
//     error"; on a full disk or past a file-size limit with the room the
//     document needs: "No space left on device (the document needs 905371314
//     bytes); ...")
//   "cannot write PATH: " + a reason from `options.forbidden`
//   "cannot write PATH: not enough memory; ..."
//   what `options.after_write` returns, and "; the derived file PATH: ..."
utils::Result<std::monostate> WriteDerived(const Derived& doc, const std::string& path,
                                           const WriteOptions& options = {});

}  // namespace genesis

#endif  // NODE_CMD_GEN_KOR_ADDR_DERIVED_FILE_H_
