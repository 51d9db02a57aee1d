// File: helpers.h
//
// For the json library's tests only: small helpers that several test files
// share.

#ifndef JSON_TESTING_HELPERS_H_
#define JSON_TESTING_HELPERS_H_

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <new>
#include <ostream>
#include <string>
#include <string_view>

#include "json/json.h"

// U+FFFD REPLACEMENT CHARACTER in UTF-8, as a literal that joins others.
#define FFFD "\xEF\xBF\xBD"

namespace json {

// How GoogleTest prints a Reason in a failed check: by its words, not as
// "1-byte object <11>". (Beside Reason, for GoogleTest to find it.)
inline void PrintTo(Reason reason, std::ostream* os) { *os << ReasonText(reason); }

}  // namespace json

namespace json::testing {

inline std::string Cat(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (std::string_view p : parts) out += p;
  return out;
}

inline std::string Describe(const ReadError& e) {
  if (e.code == ReadError::Code::NotObject) return "<not an object>";
  return "<invalid at offset " + std::to_string(e.offset) + ": " + e.Message() + ">";
}

// The compact form of `text`, or a description of why it was refused, so
// that a failed comparison shows the reason.
inline std::string CompactOf(std::string_view text) {
  ReadResult r = Read(text);
  if (!r.ok()) return Describe(r.error());
  return WriteCompact(r.value().root());
}

inline std::string IndentedOf(std::string_view text) {
  ReadResult r = Read(text);
  if (!r.ok()) return Describe(r.error());
  return WriteIndented(r.value().root());
}

// `text` as a quoted text: a JSON string that holds it, with no escapes
// but those it must have (\" and \\, and \u00XX for control characters).
inline std::string Quoted(std::string_view text) {
  constexpr char Digits[] = "0123456789abcdef";
  std::string out = "\"";
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20) {
      out += "\\u00";
      out += Digits[b >> 4];
      out += Digits[b & 15];
      continue;
    }
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// Gives back memory that malloc gave.
struct FreeDeleter {
  void operator()(char* p) const { std::free(p); }
};

// A copy of `text` in memory from malloc, as the reader requires for
// release_unused. One byte more is allocated, so that an empty text has
// memory of its own; that byte is not set.
inline std::unique_ptr<char, FreeDeleter> MallocCopy(std::string_view text) {
  std::unique_ptr<char, FreeDeleter> p(static_cast<char*>(std::malloc(text.size() + 1)));
  if (p == nullptr) throw std::bad_alloc();
  if (!text.empty()) std::memcpy(p.get(), text.data(), text.size());
  return p;
}

inline std::string Hex(std::string_view bytes) {
  std::string out;
  char buf[4];
  for (unsigned char c : bytes) {
    std::snprintf(buf, sizeof buf, "%02x ", c);
    out += buf;
  }
  return out;
}

inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::string Repeat(std::string_view unit, std::size_t n) {
  std::string out;
  out.reserve(unit.size() * n);
  for (std::size_t i = 0; i < n; ++i) out += unit;
  return out;
}

// An input and its compact text.
struct WriteCase {
  std::string_view name;
  std::string_view input;
  std::string_view compact;
};

}  // namespace json::testing

#endif  // JSON_TESTING_HELPERS_H_
