// File: derived_file.h
//
// Writing the derived genesis to its file: checked, locked, in place, the
// old file kept until a byte of the new one is written.

#ifndef NODE_CMD_GEN_KOR_ADDR_DERIVED_FILE_H_
#define NODE_CMD_GEN_KOR_ADDR_DERIVED_FILE_H_

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "node/cmd/gen_kor_addr/genesis.h"
#include "utils/fd.h"
#include "utils/result.h"

namespace genesis {

// WriteOptions
//
// What WriteDerived checks before it truncates the file.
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
};

// WriteDerived
//
// Writes `doc` to the file at `path`: opened for writing only, created with
// mode 0644 less the umask if absent; no folder is made, no temporary file
// used. Nothing of an existing file is changed until every check has passed
// and the first bytes of the document are ready: then they are written over
// its beginning, and once some of them are written the rest of it is cut
// off (it keeps its mode and owner); a write that fails at its first byte
// leaves it whole. An advisory lock on the
// file, held from before the truncation to the close, makes concurrent runs
// write one after the other, so the file always ends as one whole document.
// Every byte and the close are checked.
// Errors (PATH as utils::ShownPath gives it):
//   "cannot write PATH: REASON" (from the system, e.g. "File too large")
//   "cannot write PATH: " + a reason from `options.forbidden`
//   "cannot write PATH: not enough memory"
utils::Result<std::monostate> WriteDerived(const Derived& doc, const std::string& path,
                                           const WriteOptions& options = {});

}  // namespace genesis

#endif  // NODE_CMD_GEN_KOR_ADDR_DERIVED_FILE_H_
