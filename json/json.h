// File: json.h
//
// JSON (RFC 8259): a strict reader that builds a tree, and a writer that
// puts every byte of its output in one canonical form (keys in byte order at
// every depth, fixed escapes, the shortest number notation), compact or
// indented by two spaces. json/projection.h has a read that keeps only part
// of a large text.
//
// Words: a *text* is a whole JSON text; a *string* is RFC 8259's string
// value; a *quoted text* is a text held in a string of another text; a
// *canonical text* is a value kept as its canonical compact text.
//
// Memory: a `Document` owns the text it was read from and an arena that holds
// every container of its tree. Strings without escapes stay views into the
// text; strings with escapes are decoded in place where that fits. Values are
// small handles (16 bytes) into that memory and are only valid while their
// document lives. Nothing is freed node by node.
//
// Numbers keep the text they were read from. The writer prints a number in
// its shortest double form only when that form has the same decimal value as
// the text; any other number (one a double would round, or cannot hold) is
// written as it was read.

#ifndef JSON_JSON_H_
#define JSON_JSON_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "utils/result.h"

namespace json {

// Deepest nesting of arrays and objects that the reader accepts; the
// outermost container counts as one level.
inline constexpr std::size_t MaxDepth = 10000;

enum class Kind : std::uint8_t { Null, Boolean, Number, String, Array, Object };

// Name of a kind as messages give it: "null", "a boolean", "a number",
// "a text" (for a string), "an array", "an object".
std::string_view KindName(Kind kind);

struct Member;
class Arena;

namespace internal {
struct Access;
struct QuotedDocument;
struct QuotedTree;
}  // namespace internal

// Value
//
// One node of a tree: a 16-byte handle. Copying a Value copies the handle,
// not the tree below it. Typed accessors return std::nullopt or an empty span
// when the value is of another kind.
class Value {
 public:
  constexpr Value() = default;

  static Value Null() { return Value(); }
  static Value Boolean(bool b);
  // A number given by its JSON text, which must be a valid RFC 8259 number.
  // The text is not copied.
  static Value NumberText(std::string_view text);
  // An integer set by the program, written in plain decimal.
  static Value Integer(std::int64_t i);
  // A string held as UTF-8; not copied. Bytes that are not well-formed
  // UTF-8 are written as \ufffd.
  static Value String(std::string_view utf8);

  Kind kind() const;
  bool is_null() const { return kind() == Kind::Null; }
  bool is_object() const { return kind() == Kind::Object; }
  bool is_array() const { return kind() == Kind::Array; }

  std::optional<bool> AsBoolean() const;
  // The number's text as read or set (for an integer set by the program,
  // std::nullopt: use AsInteger).
  std::optional<std::string_view> AsNumberText() const;
  // The integer set by the program, or the value of a number text written
  // as an integer (digits with an optional minus, no fraction, no
  // exponent) within the range of int64; std::nullopt for any other
  // value. 100 gives 100; 1e2, 1.0 and 9223372036854775808 give none.
  std::optional<std::int64_t> AsInteger() const;
  // The bytes of a string, of every string: one made by
  // Arena::QuotedTextOf or read in the same pass as a quoted text
  // (Projection::quoted_texts) makes or decodes them once, in its arena,
  // the first time they are asked for (it may throw std::bad_alloc then).
  std::optional<std::string_view> AsString() const;

  // Elements of an array; empty for any other kind. Elements may be
  // replaced in place.
  std::span<Value> items() const;
  // Members of an object in ascending byte order of their keys, each key
  // once; empty for any other kind. Member values may be replaced in place,
  // keys may not be changed.
  std::span<Member> members() const;
  // (A container that a read kept as its canonical text,
  // Projection::canonical_depth, opens into a tree the first time items(),
  // members(), Find, Arena::Set or Arena::Remove asks for it; it may throw
  // std::bad_alloc then.)

  // Find
  //
  // The value of the member `key` of an object, or nullptr when the value
  // is not an object or has no such member. Binary search.
  Value* Find(std::string_view key) const;

 private:
  friend struct internal::Access;
  friend bool Equal(const Value& a, const Value& b);

  // This value, or for a container kept as its text the tree it opens into.
  const Value& Opened() const;

  enum class Tag : std::uint8_t {
    Null,
    False,
    True,
    NumberText,
    Integer,
    String,      // set by the program: its bytes are not the library's
    ReadString,  // read from a text: its bytes lie in a document's memory
    QuotedTree,  // Arena::QuotedTextOf: ptr_ is an internal::QuotedTree
    Array,
    Object,
    // Read with Projection::canonical_depth: a container kept as its
    // canonical text, as it stands in its string, and an object kept as the
    // sorted canonical texts of its members; ptr_ is an internal::Kept.
    CanonicalText,
    MemberTexts,
    // A string whose quoted text was read in the same pass
    // (Projection::quoted_texts); ptr_ is an internal::QuotedDocument of the
    // document this value belongs to.
    QuotedDocument,
  };

  // `plain`: of a string read from a text, that its bytes hold none that
  // the writer escapes; of an object, that none of its keys does. The
  // writer then copies them as they are. Never set where it does not hold.
  Value(Tag tag, std::uint64_t size, const void* ptr, bool plain = false)
      : head_(size << 5 | (plain ? PlainBit : 0) | static_cast<std::uint64_t>(tag)), ptr_(ptr) {}
  Tag tag() const { return static_cast<Tag>(head_ & 0xf); }
  std::uint64_t size() const { return head_ >> 5; }
  bool plain() const { return (head_ & PlainBit) != 0; }
  // Keeps the plain bit: fewer members keep it true.
  void set_size(std::uint64_t size) { head_ = size << 5 | (head_ & 0x1f); }

  static constexpr std::uint64_t PlainBit = 0x10;
  std::uint64_t head_ = 0;  // Tag in the low 4 bits, the plain bit, a size above them
  union {
    const void* ptr_ = nullptr;  // strings, numbers' texts and containers
    std::int64_t int_;           // Tag::Integer
  };
};

struct Member {
  std::string_view key;
  Value value;
};

// Equal
//
// Whether two trees are the same: same kinds, strings with the same bytes
// (an Arena::QuotedTextOf string has those of its tree's compact text), numbers
// with the same decimal value (1.0 equals 1, 1e2 equals 100), arrays element
// by element, objects member by member.
bool Equal(const Value& a, const Value& b);

// Arena
//
// Memory for containers and copied strings, released all at once with the
// arena. Neither copyable nor movable: values read into it open into it.
class Arena {
 public:
  Arena();
  ~Arena();
  Arena(Arena&&) = delete;
  Arena& operator=(Arena&&) = delete;
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;

  // A copy of `bytes` that lives as long as the arena.
  std::string_view Copy(std::string_view bytes);
  // Raw storage of `bytes` bytes, aligned for any value, that lives as
  // long as the arena. Throws std::bad_alloc when there is no memory.
  void* Allocate(std::size_t bytes);

  // An array of `n` elements, all null.
  Value NewArray(std::size_t n);
  // An object with the given members in any order; of repeated keys the
  // last one wins. Keys are not copied.
  Value NewObject(std::initializer_list<Member> members);
  Value NewObject(std::span<const Member> members);
  // A string whose content is the compact JSON text of `*tree`. The writer
  // writes it without holding that text whole in memory; AsString() makes
  // it, once, in this arena. `tree` must outlive the value.
  Value QuotedTextOf(const Value* tree);

  // Set
  //
  // Sets the member `key` of `object` to `value`, replacing it if present
  // and adding it in its place in key order if not. `object` must be an
  // object; its handle is updated (an object kept as its text becomes its
  // tree). The key is not copied.
  void Set(Value& object, std::string_view key, Value value);
  // Sets the member `key` of each of `objects` to `value`, as Set does,
  // one after another; each must be an object. The members of the objects
  // a few places on, and their keys, which may stand anywhere in memory,
  // are fetched while the one before them is set.
  void SetInEach(std::span<Value> objects, std::string_view key, Value value);

  // Remove
  //
  // Removes the member `key` from `object` if present. Returns whether it
  // was present.
  static bool Remove(Value& object, std::string_view key);

 private:
  friend struct internal::Access;
  struct Block;
  Block* blocks_ = nullptr;
  char* pos_ = nullptr;
  char* end_ = nullptr;
  std::vector<void*> adopted_;
  std::vector<std::unique_ptr<Arena>> arenas_;  // adopted whole, with what lives in them
};

// Document
//
// A tree read from a text, with the memory it lives in.
class Document {
 public:
  Document();
  ~Document();
  Document(Document&&) noexcept;
  Document& operator=(Document&&) noexcept;

  const Value& root() const { return root_; }
  Value& root() { return root_; }
  Arena& arena() { return *arena_; }

 private:
  friend struct internal::Access;
  // The text read, when the document owns it; on the heap so that views
  // into it survive a move of the document.
  std::unique_ptr<std::string> text_;
  std::unique_ptr<Arena> arena_ = std::make_unique<Arena>();
  // Documents read in the same pass from strings of this one.
  std::vector<std::unique_ptr<internal::QuotedDocument>> quoted_;
  Value root_;
};

// Reason
//
// Why a text is not valid JSON. ReasonText gives the words.
enum class Reason : std::uint8_t {
  ExpectedValue,           // "expected a value"
  ExpectedKey,             // "expected '\"' to begin an object key"
  ExpectedColon,           // "expected ':' after object key"
  ExpectedCommaOrBrace,    // "expected ',' or '}' after object member"
  ExpectedCommaOrBracket,  // "expected ',' or ']' after array element"
  TextAfterValue,          // "unexpected text after the JSON value"
  TooDeep,                 // "arrays and objects nested deeper than 10000 levels"
  InvalidLiteral,          // "invalid literal: expected true, false or null"
  NumberWithoutDigit,      // "invalid number: expected a digit"
  NumberLeadingZero,       // "invalid number: leading zero"
  NumberWithoutFraction,   // "invalid number: expected a digit after '.'"
  NumberWithoutExponent,   // "invalid number: expected a digit in the exponent"
  UnterminatedString,      // "unterminated text"
  ControlCharacter,        // "control character in text (must be escaped)"
  UnterminatedEscape,      // "unterminated escape"
  InvalidEscape,           // "invalid escape"
  ExpectedHexDigits,       // "expected four hexadecimal digits after \u"
};

std::string_view ReasonText(Reason reason);

// ReadError
//
// Why a text gave no tree, or not the one asked for.
struct ReadError {
  enum class Code {
    Invalid,    // not valid JSON
    NotObject,  // valid JSON whose top level is not an object
  };
  Code code = Code::Invalid;
  // Invalid: the reason, whether the text ended where more was needed, and
  // where: byte offset from 0, line and column (in bytes) from 1.
  Reason reason = Reason::ExpectedValue;
  bool at_end = false;
  std::uint64_t offset = 0;
  std::uint64_t line = 0;
  std::uint64_t column = 0;
  // NotObject: the kind of the top level (Kind::Null for null).
  Kind found = Kind::Null;

  // "line 3, column 7: expected ':' after object key",
  // "line 1, column 9: unexpected end of input: unterminated text" or
  // "the top level is an array, not an object".
  std::string Message() const;
};

using ReadResult = utils::Result<Document, ReadError>;

// ReadOptions
//
// What a read asks of the text.
struct ReadOptions {
  // The top level must be an object: any other top level, null included,
  // gives Code::NotObject with the kind found.
  bool object_only = false;

  // Options with object_only and nothing else.
  static ReadOptions ObjectOnly() {
    ReadOptions o;
    o.object_only = true;
    return o;
  }
};

// Read
//
// Reads a JSON text. The whole text is validated as RFC 8259 JSON:
// whitespace only space, tab, CR and LF between tokens; no comments,
// trailing commas or byte-order mark; no raw control characters in strings;
// at most MaxDepth levels. Of repeated keys in one object (compared after
// decoding) the last wins. Escaped surrogate pairs give one character, any
// other escaped surrogate U+FFFD; each byte at which no well-formed UTF-8
// sequence begins gives one U+FFFD.
//
// The document holds a copy of `text`.
//
// Example:
//   ReadResult r = json::Read(R"({"b":1,"a":[]})");
//   // r.value().root().Find("a")->is_array() == true
ReadResult Read(std::string_view text, const ReadOptions& options = {});

// ReadInPlace
//
// As Read, reading and decoding in `text` itself, which the caller keeps
// alive and leaves alone for the life of the document.
ReadResult ReadInPlace(std::span<char> text, const ReadOptions& options = {});

// TakeQuotedText
//
// As Read, on the content of the string `s` as a text: a quoted text. The
// string is taken: `s` is null afterwards. When `s` was read from a text,
// the read is in place, in the memory of the document `s` belongs to, which
// must outlive the result (a quoted text read in the same pass,
// json/projection.h, is given as it was read, with `options` applied to it).
// A string set by the program is read from a copy.
//
// `s` must be a string, and the document it was read with alive; any other
// value (a string taken already) holds the empty text, which is not valid.
//
// Example:
//   ReadResult outer = json::Read(R"({"cc":"{\"a\":1}"})");
//   ReadResult cc = json::TakeQuotedText(*outer.value().root().Find("cc"));
//   // cc.value().root().Find("a")->AsInteger() == 1
ReadResult TakeQuotedText(Value& s, const ReadOptions& options = {});

// RefutePrefix
//
// The error that every text beginning with `prefix` has, when the prefix
// alone shows it: a reading of the prefix stops at a fault with enough of
// the prefix after it that no later byte could change the verdict. Returns
// std::nullopt when some continuation of the prefix could still be valid.
// Lets a reader refuse a long or endless input after its first bytes.
//
// Example:
//   RefutePrefix(std::string(64, '\0'))   // "line 1, column 1: expected a value"
//   RefutePrefix("{\"a\": [1, 2")        // std::nullopt
std::optional<ReadError> RefutePrefix(std::string_view prefix);

// Output
//
// A byte sink with a buffer. The writer fills the buffer directly and calls
// Flush only when it is full, so there is no call per character. Bytes
// past pos_ are the buffer's spare room: the writer may put bytes there
// that later ones replace, and Flush gives out only those before pos_.
class Writer;
class Output {
 public:
  virtual ~Output() = default;

  void Append(const char* data, std::size_t n) {
    if (static_cast<std::size_t>(end_ - pos_) >= n) {
      if (n != 0) std::memcpy(pos_, data, n);
      pos_ += n;
    } else {
      AppendSlow(data, n);
    }
  }
  void Append(std::string_view s) { Append(s.data(), s.size()); }
  void Put(char c) {
    if (pos_ == end_) Flush(1);
    *pos_++ = c;
  }

 protected:
  // Makes room for at least `want` bytes (at most the buffer size) and
  // resets pos_/end_.
  virtual void Flush(std::size_t want) = 0;
  char* pos_ = nullptr;
  char* end_ = nullptr;

 private:
  friend class Writer;
  void AppendSlow(const char* data, std::size_t n);
};

// An Output that collects everything in a std::string.
class StringOutput final : public Output {
 public:
  StringOutput();
  // The bytes written so far; the output stays usable.
  std::string Take();

 private:
  void Flush(std::size_t want) override;
  std::string s_;
};

// FdOutput
//
// An Output that writes to a file descriptor through a buffer of its own,
// set aside when it is made (so that writing needs no more memory). It
// remembers the first error and writes nothing after it.
class FdOutput final : public Output {
 public:
  static constexpr std::size_t DefaultBuffer = std::size_t{1} << 20;

  // Throws std::bad_alloc when there is no memory for the buffer.
  explicit FdOutput(std::size_t buffer_size = DefaultBuffer);
  ~FdOutput() override;
  FdOutput(const FdOutput&) = delete;
  FdOutput& operator=(const FdOutput&) = delete;

  // Writes go to `fd` from now on.
  void Open(int fd);

  // Writes what is buffered; returns 0 or the errno of the first failure.
  int Finish();

  // How many bytes the system has taken so far.
  std::uint64_t written() const { return written_; }

 private:
  void Flush(std::size_t want) override;
  void Drain();

  char* buffer_;
  std::size_t size_;
  int fd_ = -1;
  int error_ = 0;
  std::uint64_t written_ = 0;
};

// WriteCompact / WriteIndented
//
// The canonical text of `v`: members of every object in ascending order of
// their keys' bytes; strings with ", \, control characters, <, >, &, U+2028
// and U+2029 escaped, and \ufffd for each byte that begins no well-formed
// UTF-8 sequence; numbers as described at the top of this file; {} and []
// for empty containers. The indented form puts each element and member on
// its own line, two spaces per level, with ": " after keys, and ends with
// the last closing brace or bracket (no line feed).
//
// Example:
//   WriteCompact(doc.root())   // {"a":[],"b":1}
void WriteCompact(const Value& v, Output& out);
void WriteIndented(const Value& v, Output& out);
std::string WriteCompact(const Value& v);
std::string WriteIndented(const Value& v);

}  // namespace json

#endif  // JSON_JSON_H_
