// The reader's entry points: the walk (json/read/walk.h) over the raw text
// into the tree builder, and a quoted text's second chance.

#include "json/json.h"

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "json/projection.h"
#include "json/read/quoted_view.h"
#include "json/read/raw_view.h"
#include "json/read/tree_sink.h"
#include "json/read/walk.h"
#include "json/threads/read_ahead.h"
#include "json/tree/access.h"
#include "json/tree/kept.h"

namespace json {

std::string_view ReasonText(Reason reason) {
  switch (reason) {
    case Reason::ExpectedValue: return "expected a value";
    case Reason::ExpectedKey: return "expected '\"' to begin an object key";
    case Reason::ExpectedColon: return "expected ':' after object key";
    case Reason::ExpectedCommaOrBrace: return "expected ',' or '}' after object member";
    case Reason::ExpectedCommaOrBracket: return "expected ',' or ']' after array element";
    case Reason::TextAfterValue: return "unexpected text after the JSON value";
    case Reason::TooDeep: return "arrays and objects nested deeper than 10000 levels";
    case Reason::InvalidLiteral: return "invalid literal: expected true, false or null";
    case Reason::NumberWithoutDigit: return "invalid number: expected a digit";
    case Reason::NumberLeadingZero: return "invalid number: leading zero";
    case Reason::NumberWithoutFraction: return "invalid number: expected a digit after '.'";
    case Reason::NumberWithoutExponent: return "invalid number: expected a digit in the exponent";
    case Reason::UnterminatedString: return "unterminated text";
    case Reason::ControlCharacter: return "control character in text (must be escaped)";
    case Reason::UnterminatedEscape: return "unterminated escape";
    case Reason::InvalidEscape: return "invalid escape";
    case Reason::ExpectedHexDigits: return "expected four hexadecimal digits after \\u";
  }
  return "invalid JSON";
}

std::string ReadError::Message() const {
  if (code == Code::NotObject) {
    return "the top level is " + std::string(KindName(found)) + ", not an object";
  }
  return "line " + std::to_string(line) + ", column " + std::to_string(column) + ": " +
         (at_end ? "unexpected end of input: " : "") + std::string(ReasonText(reason));
}

namespace {

using internal::Access;

ReadError NotObject(Kind found) {
  ReadError e;
  e.code = ReadError::Code::NotObject;
  e.found = found;
  return e;
}

ReadResult ReadText(char* data, std::size_t size, Document doc, const ReadOptions& options,
                    const Projection& projection) {
  Projection kept = projection;
  // Threads pay only from a text of some size on.
  if (size < projection.threads.plan.read_bytes) kept.threads = utils::Threads();
  // Outlives the view and the sink, which meet it through its gate; when
  // the read ends, it is stopped.
  threads::ReadAhead ahead(data, data + size, kept.quoted_texts, kept.canonical_depth,
                           kept.quoted_texts.empty() ? utils::Threads() : kept.threads);
  read::Gate<read::QuotedRead> guess = ahead.gate();
  read::RawView in(data, size, doc.arena(), kept.release_unused);
  in.Guard(guess);
  read::TreeSink<read::RawView> sink(doc.arena(), &doc, kept, &guess);
  if (!read::Walk<true>(in, sink)) return in.error();
  if (options.object_only && !sink.root().is_object()) return NotObject(sink.root().kind());
  doc.root() = sink.root();
  return doc;
}

ReadResult ReadCopy(std::string_view text, const ReadOptions& options, const Projection& projection) {
  auto owned = std::make_unique<std::string>(text);
  char* data = owned->data();
  Document doc;
  Access::SetText(doc, std::move(owned));
  // The copy is not the caller's to give back (Projection::release_unused).
  Projection kept = projection;
  kept.release_unused = false;
  return ReadText(data, text.size(), std::move(doc), options, kept);
}

const Projection& NoProjection() {
  static const Projection none;
  return none;
}

}  // namespace

ReadResult Read(std::string_view text, const ReadOptions& options) {
  return ReadCopy(text, options, NoProjection());
}

ReadResult ReadInPlace(std::span<char> text, const ReadOptions& options) {
  return ReadText(text.data(), text.size(), Document(), options, NoProjection());
}

ReadResult Read(std::string_view text, const ReadOptions& options, const Projection& projection) {
  return ReadCopy(text, options, projection);
}

ReadResult ReadInPlace(std::span<char> text, const ReadOptions& options, const Projection& projection) {
  return ReadText(text.data(), text.size(), Document(), options, projection);
}

ReadResult TakeQuotedText(Value& s, const ReadOptions& options) {
  const Value taken = std::exchange(s, Value());
  using Tag = Access::Tag;
  if (Access::TagOf(taken) == Tag::QuotedDocument) {
    // Read already, in the same pass as the text it came in.
    auto* quoted = static_cast<internal::QuotedDocument*>(const_cast<void*>(Access::PtrOf(taken)));
    Document doc = std::move(quoted->doc);
    if (options.object_only && !doc.root().is_object()) return NotObject(doc.root().kind());
    return doc;
  }
  if (Access::TagOf(taken) == Tag::QuotedTree) {
    return ReadCopy(WriteCompact(*static_cast<const Value*>(Access::PtrOf(taken))), options, NoProjection());
  }
  if (Access::TagOf(taken) != Tag::ReadString) {
    // A string set by the program; anything else (a string taken already)
    // holds no text.
    const std::optional<std::string_view> bytes = taken.AsString();
    return ReadCopy(bytes ? *bytes : std::string_view(), options, NoProjection());
  }
  // The reader left these bytes in memory of its own document, which it may
  // write: the source text or the arena.
  char* data = static_cast<char*>(const_cast<void*>(Access::PtrOf(taken)));
  return ReadText(data, Access::SizeOf(taken), Document(), options, NoProjection());
}

Value internal::ReadCanonicalText(std::string_view text, Arena& arena) {
  read::QuotedView in{text.data(), text.data() + text.size()};
  read::TreeSink<read::QuotedView> sink(arena, nullptr, NoProjection());
  // It was read once already.
  if (!read::Walk<false>(in, sink) || in.p != in.end) std::abort();
  return sink.root();
}

std::optional<ReadError> RefutePrefix(std::string_view prefix) {
  // A fault is decided by the bytes up to the longest token's length from
  // it: a literal is refused at its first letter once its others have been
  // seen.
  constexpr std::size_t Settled = read::LongestLiteral;
  ReadResult r = Read(prefix);
  if (r.ok() || r.error().offset + Settled > prefix.size()) return std::nullopt;
  return r.error();
}

}  // namespace json
