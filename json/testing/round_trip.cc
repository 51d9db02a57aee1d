#include "json/testing/round_trip.h"

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "json/json.h"
#include "json/projection.h"
#include "json/testing/helpers.h"
#include "json/threads/read_ahead.h"
#include "utils/threads.h"

namespace json::testing {

namespace {

// Long texts are cut; a fuzzer saves the whole input itself.
std::string Show(std::string_view s) {
  constexpr std::size_t Most = 400;
  return std::string(s.substr(0, Most)) + (s.size() > Most ? "..." : "");
}

std::optional<std::string> SameRefusal(const ReadError& want, const ReadResult& got,
                                       std::string_view reader) {
  if (got.ok()) return std::string(reader) + " reads a text that Read refuses";
  const ReadError& e = got.error();
  if (e.code != ReadError::Code::Invalid || e.reason != want.reason || e.offset != want.offset ||
      e.at_end != want.at_end) {
    return std::string(reader) + " refuses otherwise than Read: " + e.Message() + " / " + want.Message();
  }
  return std::nullopt;
}

// `written`, the text of `root` in one form, reads back to the same tree
// with the compact text `compact`.
std::optional<std::string> ReadsBack(const Value& root, const std::string& written,
                                     const std::string& compact, std::string_view form) {
  ReadResult again = Read(written);
  if (!again.ok()) {
    return std::string(form) + " text refused: " + again.error().Message() + ": " + Show(written);
  }
  if (!Equal(root, again.value().root())) {
    return std::string(form) + " text reads back to another tree: " + Show(written);
  }
  const std::string c2 = WriteCompact(again.value().root());
  if (c2 != compact)
    return std::string(form) + " text gives another compact text: " + Show(compact) + " / " + Show(c2);
  return std::nullopt;
}

// Trees deeper than this are not rebuilt (the rebuild recurses).
constexpr std::size_t RebuildDepth = 200;

// The tree `v` made again through the public interface alone, in `arena`:
// strings, numbers and containers as a program sets them, so that the
// writer learns nothing of them from the reader. False when too deep.
bool Rebuild(const Value& v, Arena& arena, std::size_t depth, Value& out) {
  if (depth > RebuildDepth) return false;
  switch (v.kind()) {
    case Kind::Null: out = Value::Null(); return true;
    case Kind::Boolean: out = Value::Boolean(*v.AsBoolean()); return true;
    case Kind::Number:
      if (auto text = v.AsNumberText()) {
        out = Value::NumberText(*text);
      } else {
        out = Value::Integer(*v.AsInteger());
      }
      return true;
    case Kind::String: out = Value::String(*v.AsString()); return true;
    case Kind::Array: {
      const std::span<Value> items = v.items();
      out = arena.NewArray(items.size());
      for (std::size_t i = 0; i < items.size(); ++i) {
        if (!Rebuild(items[i], arena, depth + 1, out.items()[i])) return false;
      }
      return true;
    }
    case Kind::Object: {
      std::vector<Member> members;
      for (const Member& m : v.members()) {
        members.push_back({m.key, Value()});
        if (!Rebuild(m.value, arena, depth + 1, members.back().value)) return false;
      }
      out = arena.NewObject(members);
      return true;
    }
  }
  return false;
}

// The tree `root` writes the bytes that the same tree set by a program
// writes: what the reader tells the writer (a string or a key it need not
// escape) changes nothing.
std::optional<std::string> WritesAsRebuilt(const Value& root, std::string_view reader) {
  Arena arena;
  Value rebuilt;
  if (!Rebuild(root, arena, 0, rebuilt)) return std::nullopt;
  if (WriteCompact(root) != WriteCompact(rebuilt)) {
    return "the tree of " + std::string(reader) +
           " writes other bytes than the same tree set by a program: " + Show(WriteCompact(root)) + " / " +
           Show(WriteCompact(rebuilt));
  }
  if (WriteIndented(root) != WriteIndented(rebuilt)) {
    return "the tree of " + std::string(reader) +
           " writes other indented bytes than the same tree set by a program";
  }
  return std::nullopt;
}

// The top-level keys the filtering reader uses.
constexpr std::string_view Used[] = {"", "a", "b", "n", "initialStakers", "cChainGenesis"};

std::optional<std::string> FilteredReadAgrees(const ReadResult& read, std::string_view text) {
  // In memory from malloc, as giving pages back requires.
  const std::unique_ptr<char, FreeDeleter> copy = MallocCopy(text);
  Projection projection;
  projection.top_level_keys = Used;
  projection.release_unused = true;
  ReadResult kept =
      ReadInPlace(std::span<char>(copy.get(), text.size()), ReadOptions::ObjectOnly(), projection);
  if (!read.ok()) return SameRefusal(read.error(), kept, "the filtering reader");

  const Value& root = read.value().root();
  if (!root.is_object()) {
    if (kept.ok() || kept.error().code != ReadError::Code::NotObject) {
      return "the filtering reader does not refuse a top level that is not an object";
    }
    return std::nullopt;
  }
  if (!kept.ok()) return "the filtering reader refuses an object: " + kept.error().Message();
  const Value& got = kept.value().root();
  std::size_t want = 0;
  for (std::string_view key : Used) {
    const Value* full = root.Find(key);
    const Value* part = got.Find(key);
    if ((full == nullptr) != (part == nullptr))
      return "the filtering reader lost or invented \"" + std::string(key) + "\"";
    if (full == nullptr) continue;
    ++want;
    if (!Equal(*full, *part)) return "the filtering reader reads \"" + std::string(key) + "\" otherwise";
  }
  if (got.members().size() != want) return std::string("the filtering reader keeps other members");
  return std::nullopt;
}

// `text` held in a string of another text, read in the same pass as that
// text (Projection::quoted_texts) at every canonical_depth, gives what reading
// the decoded string gives: the same tree, written to the same bytes, or
// the same refusal.
std::optional<std::string> QuotedTextAgrees(std::string_view text) {
  const std::string outer = "{\"n\":" + Quoted(text) + "}";
  ReadResult plain = Read(outer);
  if (!plain.ok()) return "the text in a string is refused: " + plain.error().Message();
  const ReadResult want = TakeQuotedText(*plain.value().root().Find("n"));
  // The bytes of the decoded string's tree, written once for every depth.
  std::string compact;
  std::string indented;
  std::string as_string;
  Arena arena;
  if (want.ok()) {
    const Value& a = want.value().root();
    compact = WriteCompact(a);
    indented = WriteIndented(a);
    as_string = WriteCompact(arena.QuotedTextOf(&a));
  }
  constexpr std::string_view QuotedKeys[] = {"n"};
  // At every depth with no thread; at two with every thread from the first
  // byte (the read-ahead, the split helper, sorters).
  struct Way {
    std::size_t depth;
    utils::ThreadPlan plan;
  };
  const Way ways[] = {{0, utils::ThreadPlan::None()},   {1, utils::ThreadPlan::None()},
                      {2, utils::ThreadPlan::None()},   {3, utils::ThreadPlan::None()},
                      {1, utils::ThreadPlan::Small(3)}, {2, utils::ThreadPlan::Small(3)}};
  for (const Way& way : ways) {
    const std::size_t depth = way.depth;
    const std::string at =
        " (canonical_depth " + std::to_string(depth) + (way.plan.threads > 0 ? ", with threads)" : ")");
    utils::Budget budget(way.plan.threads);
    Projection projection;
    projection.quoted_texts = QuotedKeys;
    projection.canonical_depth = depth;
    projection.threads = utils::Threads{way.plan, &budget};
    ReadResult both = Read(outer, {}, projection);
    if (!both.ok()) return "the text in a string is refused when read with it" + at;
    const ReadResult got = TakeQuotedText(*both.value().root().Find("n"));
    if (!want.ok()) {
      if (auto fault = SameRefusal(want.error(), got, "the quoted-text reader")) return *fault + at;
      continue;
    }
    if (!got.ok()) return "the quoted-text reader refuses it: " + got.error().Message() + at;
    const Value& a = want.value().root();
    const Value& b = got.value().root();
    if (!Equal(a, b) || !Equal(b, a)) return "the quoted-text reader reads another tree" + at;
    if (WriteCompact(b) != compact) return "the quoted-text reader's tree writes other bytes" + at;
    if (WriteIndented(b) != indented) return "the quoted-text reader's tree writes other indented bytes" + at;
    if (auto fault = WritesAsRebuilt(b, "the quoted-text reader")) return *fault + at;
    if (WriteCompact(arena.QuotedTextOf(&b)) != as_string) {
      return "the quoted-text reader's tree writes other bytes as a string" + at;
    }
  }
  return std::nullopt;
}

// `text` read with some of its top-level strings read as quoted texts in
// the same pass: the same verdict on `text`, and the same tree, those
// strings included (whose bytes Equal compares).
std::optional<std::string> QuotedKeysAgree(const ReadResult& read, std::string_view text) {
  for (const utils::ThreadPlan& plan : {utils::ThreadPlan::None(), utils::ThreadPlan::Small(3)}) {
    const std::string reader =
        plan.threads > 0 ? "the reader with quoted keys and threads" : "the reader with quoted keys";
    utils::Budget budget(plan.threads);
    Projection projection;
    projection.quoted_texts = Used;
    projection.canonical_depth = 2;
    projection.threads = utils::Threads{plan, &budget};
    const ReadResult both = Read(text, {}, projection);
    if (!read.ok()) {
      if (auto fault = SameRefusal(read.error(), both, reader)) return fault;
      continue;
    }
    if (!both.ok()) return reader + " refuses it: " + both.error().Message();
    if (!Equal(read.value().root(), both.value().root())) return reader + " reads another tree";
    if (WriteCompact(read.value().root()) != WriteCompact(both.value().root())) {
      return reader + " gives a tree that writes other bytes";
    }
  }
  return std::nullopt;
}

// Where a quoted text of `text` begins, searched for by threads in chunks
// that cut the text anywhere: the place the search of the whole text finds.
// A text of under 4 KiB is cut into chunks of 1, 5 and 16 bytes; a longer
// one into chunks as many times longer as it has 4 KiB, so into a few
// thousand at most (a chunk of a byte in a text of megabytes costs a search
// of every key per byte, and cuts it no more anywhere than these do).
std::optional<std::string> ChunkedSearchAgrees(std::string_view text) {
  const char* const b = text.data();
  const char* const e = b + text.size();
  const char* const whole = threads::FindStringMember(b, e, Used);
  const std::size_t scale = 1 + text.size() / 4096;
  for (const std::size_t bytes : {1, 5, 16}) {
    const std::size_t chunk = bytes * scale;
    utils::ThreadPlan plan = utils::ThreadPlan::Small(2);
    plan.search_chunk = chunk;
    utils::Budget budget(plan.threads);
    if (threads::FindStringMember(b, e, Used, utils::Threads{plan, &budget}) != whole) {
      return "the search in chunks of " + std::to_string(chunk) +
             " finds another place than the whole search";
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> RoundTripFault(std::string_view text) {
  const ReadResult read = Read(text);
  const ReadResult object = Read(text, ReadOptions::ObjectOnly());
  std::vector<char> buffer(text.begin(), text.end());
  const ReadResult in_place = ReadInPlace(std::span<char>(buffer.data(), buffer.size()));

  if (auto fault = FilteredReadAgrees(read, text)) return fault;
  if (auto fault = QuotedTextAgrees(text)) return fault;
  if (auto fault = QuotedKeysAgree(read, text)) return fault;
  if (auto fault = ChunkedSearchAgrees(text)) return fault;
  if (!read.ok()) {
    const ReadError& e = read.error();
    if (e.code != ReadError::Code::Invalid)
      return std::string("Read refuses a text with a code other than Invalid");
    if (e.offset > text.size()) return std::string("the offset of the fault is past the end");
    if (e.line == 0 || e.column == 0) return std::string("lines and columns are not counted from 1");
    if (auto fault = SameRefusal(e, object, "Read with object_only")) return fault;
    return SameRefusal(e, in_place, "ReadInPlace");
  }

  const Value& root = read.value().root();
  if (root.is_object()) {
    if (!object.ok()) return "Read with object_only refuses an object: " + object.error().Message();
    if (!Equal(root, object.value().root())) return std::string("Read with object_only reads another tree");
  } else if (object.ok() || object.error().code != ReadError::Code::NotObject ||
             object.error().found != root.kind()) {
    return std::string(
        "Read with object_only does not refuse, as NotObject of its kind, a top level that is not an object");
  }
  if (!in_place.ok()) return "ReadInPlace refuses what Read reads: " + in_place.error().Message();
  if (!Equal(root, in_place.value().root())) return std::string("ReadInPlace reads another tree");

  const std::string compact = WriteCompact(root);
  if (auto fault = WritesAsRebuilt(root, "Read")) return fault;
  if (auto fault = ReadsBack(root, compact, compact, "compact")) return fault;
  const std::string indented = WriteIndented(root);
  if (auto fault = ReadsBack(root, indented, compact, "indented")) return fault;
  if (WriteCompact(in_place.value().root()) != compact)
    return std::string("the tree read in place writes other bytes");
  StringOutput out;
  WriteIndented(root, out);
  if (out.Take() != indented) return std::string("the writers to a string and to an Output differ");
  return std::nullopt;
}

}  // namespace json::testing
