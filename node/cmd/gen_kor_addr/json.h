// File: json.h
//
// The JSON text form of genesis documents: a strict RFC 8259 reader that
// builds a tree, and a writer that puts every byte of its output in one
// canonical form (keys in byte order at every depth, fixed escapes, the
// shortest number notation), compact or indented by two spaces.
//
// Memory: a `Document` owns the text it was read from and an arena that holds
// every container of its tree. Texts without escapes stay views into the
// input; texts with escapes are decoded in place where that fits. Values are
// small handles (16 bytes) into that memory and are only valid while their
// document lives. Nothing is freed node by node.
//
// Numbers keep the text they were read from. The writer prints a number in
// its shortest double form only when that form has the same decimal value as
// the text; any other number (one a double would round, or cannot hold) is
// written as it was read.

#ifndef NODE_CMD_GEN_KOR_ADDR_JSON_H_
#define NODE_CMD_GEN_KOR_ADDR_JSON_H_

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

enum class Kind : std::uint8_t { Null, Boolean, Number, Text, Array, Object };

// Name of a kind as used in messages: "null", "a boolean", "a number",
// "a text", "an array", "an object".
std::string_view KindName(Kind kind);

struct Member;
class Arena;

// Value
//
// One node of a tree: a 16-byte handle. Copying a Value copies the handle,
// not the tree below it. Typed accessors return std::nullopt or an empty span
// when the value is of another kind.
class Value {
 public:
  // null.
  constexpr Value() = default;

  static Value Null() { return Value(); }
  static Value Boolean(bool b);
  // A number given by its JSON text, which must be a valid RFC 8259 number.
  // The text is not copied.
  static Value NumberText(std::string_view text);
  // An integer set by the program, written in plain decimal.
  static Value Integer(std::int64_t i);
  // A text held as UTF-8; not copied. Bytes that are not well-formed UTF-8
  // are written as \ufffd.
  static Value Text(std::string_view utf8);
  // A text whose content is the compact JSON form of `*tree`, made only when
  // the text is written, so it is never held whole in memory. `tree` must
  // outlive this value. AsText() gives std::nullopt for it.
  static Value CompactTextOf(const Value* tree);

  Kind kind() const;
  bool is_null() const { return kind() == Kind::Null; }
  bool is_object() const { return kind() == Kind::Object; }
  bool is_array() const { return kind() == Kind::Array; }

  std::optional<bool> AsBoolean() const;
  // The number's text as read or set (for an integer set by the program,
  // std::nullopt: use AsInteger).
  std::optional<std::string_view> AsNumberText() const;
  // The integer value of a number that is an integer in range of int64.
  std::optional<std::int64_t> AsInteger() const;
  std::optional<std::string_view> AsText() const;

  // Elements of an array; empty for any other kind. Elements may be
  // replaced in place.
  std::span<Value> items() const;
  // Members of an object in ascending byte order of their keys, each key
  // once; empty for any other kind. Member values may be replaced in place,
  // keys may not be changed.
  std::span<Member> members() const;

  // Find
  //
  // The value of the member `key` of an object, or nullptr when the value
  // is not an object or has no such member. Binary search.
  Value* Find(std::string_view key) const;

 private:
  friend class Arena;
  friend class Parser;
  friend class Writer;
  friend bool Equal(const Value& a, const Value& b);

  enum class Tag : std::uint8_t {
    Null, False, True, NumberText, Integer, Text, CompactText, Array, Object
  };

  Value(Tag tag, std::uint64_t size, const void* ptr)
      : head_(size << 4 | static_cast<std::uint64_t>(tag)), ptr_(ptr) {}
  Tag tag() const { return static_cast<Tag>(head_ & 0xf); }
  std::uint64_t size() const { return head_ >> 4; }
  void set_size(std::uint64_t size) {
    head_ = size << 4 | (head_ & 0xf);
  }

  std::uint64_t head_ = 0;  // Tag in the low 4 bits, a size above them
  union {
    const void* ptr_ = nullptr;  // texts, numbers' texts and containers
    std::int64_t int_;           // Tag::Integer
  };
};

struct Member {
  std::string_view key;
  Value value;
};

// Equal
//
// Whether two trees are the same: same kinds, texts with the same bytes,
// numbers with the same decimal value (1.0 equals 1, 1e2 equals 100),
// arrays element by element, objects member by member.
bool Equal(const Value& a, const Value& b);

// Arena
//
// Memory for containers and copied texts, released all at once with the
// arena. Not copyable; movable.
class Arena {
 public:
  Arena();
  ~Arena();
  Arena(Arena&&) noexcept;
  Arena& operator=(Arena&&) noexcept;
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;

  // A copy of `bytes` that lives as long as the arena.
  std::string_view Copy(std::string_view bytes);

  // An array of `n` elements, all null.
  Value NewArray(std::size_t n);
  // An object with the given members in any order; of repeated keys the
  // last one wins. Keys are not copied.
  Value NewObject(std::initializer_list<Member> members);
  Value NewObject(std::span<const Member> members);

  // Set
  //
  // Sets the member `key` of `object` to `value`, replacing it if present
  // and adding it in its place in key order if not. `object` must be an
  // object; its handle is updated. The key is not copied.
  void Set(Value& object, std::string_view key, Value value);

  // Remove
  //
  // Removes the member `key` from `object` if present. Returns whether it
  // was present.
  static bool Remove(Value& object, std::string_view key);

  // Raw storage, aligned for any Value; used by the reader.
  void* Allocate(std::size_t bytes);

 private:
  struct Block;
  Block* blocks_ = nullptr;
  char* pos_ = nullptr;
  char* end_ = nullptr;
};

// Document
//
// A tree read from a text, with the memory it lives in.
class Document {
 public:
  Document() = default;
  Document(Document&&) noexcept = default;
  Document& operator=(Document&&) noexcept = default;

  const Value& root() const { return root_; }
  Value& root() { return root_; }
  Arena& arena() { return *arena_; }

 private:
  friend class Parser;
  // The text read, when the document owns it; on the heap so that views
  // into it survive a move of the document.
  std::unique_ptr<std::string> text_;
  std::unique_ptr<Arena> arena_ = std::make_unique<Arena>();
  Value root_;
};

// ReadError
//
// Why a text gave no object.
struct ReadError {
  enum class Code {
    Invalid,    // not valid JSON
    NotObject,  // valid JSON whose top level is not an object
  };
  Code code;
  // Invalid: the reason ("expected ':' after object key"), and where:
  // byte offset from 0, line and column (in bytes) from 1.
  std::string reason;
  std::uint64_t offset = 0;
  std::uint64_t line = 0;
  std::uint64_t column = 0;
  // NotObject: the kind of the top level (Kind::Null for null).
  Kind found = Kind::Null;

  // "line 3, column 7: expected ':' after object key" or
  // "the top level is an array, not an object".
  std::string Message() const;
};

using ReadResult = utils::Result<Document, ReadError>;

// Parse
//
// Reads a JSON text whose top level may be any value. The whole text is
// validated as RFC 8259 JSON: whitespace only space, tab, CR and LF between
// tokens; no comments, trailing commas or byte-order mark; no raw control
// characters in texts; at most MaxDepth levels. Of repeated keys in one
// object (compared after decoding) the last wins. Escaped surrogate pairs
// give one character, any other escaped surrogate U+FFFD; each byte at
// which no well-formed UTF-8 sequence begins gives one U+FFFD.
//
// Fails with Code::Invalid only.
//
// Example:
//   ReadResult r = json::Parse(R"({"b":1,"a":[]})");
//   // r.value().root().Find("a")->is_array() == true
ReadResult Parse(std::string_view text);
inline ReadResult Parse(const char* text) { return Parse(std::string_view(text)); }
// The same, taking over `text` instead of copying it.
ReadResult Parse(std::string&& text);
// The same, reading and decoding in place in memory that the caller keeps
// alive and unchanged for the life of the document.
ReadResult ParseInPlace(std::span<char> text);

// ReadObject
//
// As Parse, but the top level must be an object: any other top level,
// null included, gives Code::NotObject with the kind found.
ReadResult ReadObject(std::string_view text);
inline ReadResult ReadObject(const char* text) { return ReadObject(std::string_view(text)); }
ReadResult ReadObject(std::string&& text);

// ReadOptions
//
// For ReadObjectInPlace on large texts of which only a part is needed.
struct ReadOptions {
  // When not empty: members of the top-level object with any other key are
  // checked as strictly as the rest, but not kept in the tree.
  std::span<const std::string_view> top_level_keys;
  // Whole pages of the text that decoding in place leaves unused are given
  // back to the system. What they hold afterwards is unspecified: neither
  // the caller nor the tree may read them. Only for memory that the caller
  // has from malloc or an anonymous mapping and owns.
  bool release_unused = false;
};
ReadResult ReadObjectInPlace(std::span<char> text, const ReadOptions& options = {});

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
// Flush only when it is full, so there is no call per character.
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
  std::size_t used_ = 0;
};

// WriteCompact / WriteIndented
//
// The canonical text of `v`: members of every object in ascending order of
// their keys' bytes; texts with ", \, control characters, <, >, &, U+2028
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

#endif  // NODE_CMD_GEN_KOR_ADDR_JSON_H_
