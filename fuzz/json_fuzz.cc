// File: json_fuzz.cc
//
// libFuzzer target for the JSON reader and writer. Any bytes go to
// json::Parse. When they are refused, nothing else is required but a reason.
// When they are read, the tree must survive the writer: its compact text
// reads back to an equal tree whose compact text is the same bytes, and its
// indented text reads back to an equal tree with that same compact text.
// ReadObject and the in-place readers must agree with Parse on the same bytes;
// the in-place object reader that keeps only some top-level members keeps
// exactly those.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "node/cmd/gen_kor_addr/json.h"

namespace {

[[noreturn]] void Fail(const char* what, std::string_view input) {
  std::fprintf(stderr, "json_fuzz: %s (input of %zu bytes)\n", what,
               input.size());
  std::abort();
}

[[noreturn]] void FailWith(const char* what, std::string_view input,
                           std::string_view a, std::string_view b) {
  // Long texts are cut; the crash input itself is saved by libFuzzer.
  constexpr std::size_t kShow = 400;
  std::fprintf(stderr, "json_fuzz: %s\n  first:  %.*s\n  second: %.*s\n",
               what, static_cast<int>(a.size() < kShow ? a.size() : kShow),
               a.data(), static_cast<int>(b.size() < kShow ? b.size() : kShow),
               b.data());
  Fail(what, input);
}

void CheckRefusal(const json::ReadError& e, std::string_view input) {
  if (e.code != json::ReadError::Code::Invalid) {
    Fail("Parse failed with a code other than Invalid", input);
  }
  if (e.reason.empty()) Fail("Invalid without a reason", input);
  if (e.offset > input.size()) Fail("error offset past the input", input);
  if (e.line == 0 || e.column == 0) Fail("error line/column not from 1", input);
  if (e.Message().empty()) Fail("empty error message", input);
}

// The compact text of `root` read back, checked against `root` and `c1`.
void CheckReadsBack(const json::Value& root, std::string_view text,
                    const std::string& c1, const char* form,
                    std::string_view input) {
  json::ReadResult again = json::Parse(text);
  if (!again.ok()) {
    std::fprintf(stderr, "json_fuzz: %s form refused: %s\n", form,
                 again.error().Message().c_str());
    FailWith("written text does not read back", input, text, "");
  }
  if (!json::Equal(root, again.value().root())) {
    FailWith("written text reads back to another tree", input, c1, text);
  }
  const std::string c2 = json::WriteCompact(again.value().root());
  if (c2 != c1) FailWith("compact form not stable", input, c1, c2);
}

// The top-level keys kept by the filtering reader.
constexpr std::string_view kKept[] = {"", "a", "b", "initialStakers",
                                      "cChainGenesis"};

struct FreeDeleter {
  void operator()(char* p) const { std::free(p); }
};

// ReadObjectInPlace, keeping only kKept and giving back unused pages, on a
// copy from malloc, against Parse's reading of the same bytes.
void CheckFilteredRead(const json::ReadResult& parsed, std::string_view input) {
  std::unique_ptr<char, FreeDeleter> copy(
      static_cast<char*>(std::malloc(input.size() + 1)));
  if (!input.empty()) std::memcpy(copy.get(), input.data(), input.size());
  json::ReadOptions options;
  options.top_level_keys = kKept;
  options.release_unused = true;
  json::ReadResult kept = json::ReadObjectInPlace(
      std::span<char>(copy.get(), input.size()), options);

  if (!parsed.ok()) {
    if (kept.ok()) Fail("filtering reader reads what Parse refuses", input);
    if (kept.error().code != json::ReadError::Code::Invalid ||
        kept.error().reason.empty()) {
      Fail("filtering reader: not Invalid with a reason", input);
    }
    return;
  }
  const json::Value& root = parsed.value().root();
  if (!root.is_object()) {
    if (kept.ok() || kept.error().code != json::ReadError::Code::NotObject) {
      Fail("filtering reader: not NotObject for a non-object", input);
    }
    return;
  }
  if (!kept.ok()) Fail("filtering reader refuses an object", input);
  const json::Value& got = kept.value().root();
  std::size_t want = 0;
  for (std::string_view key : kKept) {
    const json::Value* full = root.Find(key);
    const json::Value* part = got.Find(key);
    if ((full == nullptr) != (part == nullptr)) {
      Fail("filtering reader lost or invented a kept member", input);
    }
    if (full == nullptr) continue;
    ++want;
    if (!json::Equal(*full, *part)) {
      Fail("filtering reader reads a kept member otherwise", input);
    }
  }
  if (got.members().size() != want) {
    Fail("filtering reader keeps other members", input);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  json::ReadResult parsed = json::Parse(input);
  json::ReadResult object = json::ReadObject(input);

  // The in-place reader decodes in a buffer of ours; it must read the same.
  std::vector<char> buffer(input.begin(), input.end());
  json::ReadResult in_place =
      json::ParseInPlace(std::span<char>(buffer.data(), buffer.size()));

  CheckFilteredRead(parsed, input);

  if (!parsed.ok()) {
    CheckRefusal(parsed.error(), input);
    if (object.ok()) Fail("ReadObject reads what Parse refuses", input);
    if (object.error().code != json::ReadError::Code::Invalid) {
      Fail("ReadObject: not Invalid where Parse refuses", input);
    }
    if (object.error().reason != parsed.error().reason ||
        object.error().offset != parsed.error().offset) {
      FailWith("ReadObject and Parse refuse for different reasons", input,
               parsed.error().Message(), object.error().Message());
    }
    if (in_place.ok()) Fail("ParseInPlace reads what Parse refuses", input);
    if (in_place.error().reason != parsed.error().reason ||
        in_place.error().offset != parsed.error().offset) {
      FailWith("ParseInPlace and Parse refuse for different reasons", input,
               parsed.error().Message(), in_place.error().Message());
    }
    return 0;
  }

  const json::Value& root = parsed.value().root();

  // ReadObject: NotObject exactly when the top level is not an object.
  if (root.is_object()) {
    if (!object.ok()) Fail("ReadObject refuses an object", input);
    if (!json::Equal(root, object.value().root())) {
      Fail("ReadObject reads another tree than Parse", input);
    }
  } else {
    if (object.ok()) Fail("ReadObject accepts a non-object", input);
    if (object.error().code != json::ReadError::Code::NotObject) {
      Fail("ReadObject: not NotObject for a valid non-object", input);
    }
    if (object.error().found != root.kind()) {
      Fail("ReadObject reports another kind than the root's", input);
    }
    if (object.error().Message().empty()) {
      Fail("empty NotObject message", input);
    }
  }

  if (!in_place.ok()) Fail("ParseInPlace refuses what Parse reads", input);
  if (!json::Equal(root, in_place.value().root())) {
    Fail("ParseInPlace reads another tree than Parse", input);
  }

  const std::string c1 = json::WriteCompact(root);
  CheckReadsBack(root, c1, c1, "compact", input);

  const std::string indented = json::WriteIndented(root);
  CheckReadsBack(root, indented, c1, "indented", input);

  // The in-place tree must write the very same bytes.
  if (json::WriteCompact(in_place.value().root()) != c1) {
    Fail("ParseInPlace tree writes other bytes", input);
  }

  // The streaming writer gives what the string writer gives.
  json::StringOutput out;
  json::WriteIndented(root, out);
  if (out.Take() != indented) Fail("Output and string writers differ", input);
  return 0;
}
