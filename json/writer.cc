// The writer: a tree into its canonical JSON text, without recursion.

#include "json/json.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "json/internal/number.h"
#include "json/internal/scan.h"
#include "json/internal/stops.h"
#include "json/internal/utf8.h"
#include "json/tree/access.h"
#include "json/tree/kept.h"
#include "json/tree/member_text.h"

namespace json {

using internal::Access;
using Tag = Access::Tag;

namespace {

// The escapes of the ASCII stop bytes of writing (internal/stops.h): the
// short forms of RFC 8259 section 7 where there is one, \u00XX with
// lower-case digits for the others. Bytes from 0x80 are written as UTF-8.
struct EscapeTable {
  char text[128][8] = {};
  unsigned char len[128] = {};
  // The same escapes, escaped once more for a string inside a string.
  char in_string[128][12] = {};
  unsigned char in_string_len[128] = {};

  constexpr EscapeTable() {
    constexpr char Hex[] = "0123456789abcdef";
    for (int c = 0; c < 0x80; ++c) {
      if (!internal::WritingStops.Contains(static_cast<unsigned char>(c))) continue;
      const char e[] = {'\\', 'u', '0', '0', Hex[c >> 4], Hex[c & 15]};
      Put(c, e, 6);
    }
    Put('\b', "\\b", 2);
    Put('\t', "\\t", 2);
    Put('\n', "\\n", 2);
    Put('\f', "\\f", 2);
    Put('\r', "\\r", 2);
    Put('"', "\\\"", 2);
    Put('\\', "\\\\", 2);
  }
  constexpr void Put(int c, const char* e, int n) {
    int k = 0;
    for (int i = 0; i < n; ++i) {
      text[c][i] = e[i];
      if (e[i] == '\\' || e[i] == '"') in_string[c][k++] = '\\';
      in_string[c][k++] = e[i];
    }
    len[c] = static_cast<unsigned char>(n);
    in_string_len[c] = static_cast<unsigned char>(k);
  }
};

constexpr EscapeTable Escapes;

constexpr std::size_t PrefetchAhead = 8;

constexpr char Spaces[] =
    "                                                                "
    "                                                                ";
constexpr char CommaSpaces[] =
    ",\n"
    "                                                                "
    "                                                                ";
static_assert(sizeof CommaSpaces == sizeof Spaces + 2);

}  // namespace

// Writes trees. With `InString`, everything written is itself escaped as
// the content of a JSON string (a quoted text): each quotation mark and
// reverse solidus gets a reverse solidus in front. Nothing else needs it,
// because the compact form holds no other character that a text must
// escape.
class Writer {
 public:
  // An open container and the position of its next element or member.
  struct Frame {
    const Value* container;
    std::size_t next;
  };
  // Frames set aside before anything is written, so that writing a tree
  // at most this deep (a text inside a text included) allocates nothing.
  static constexpr std::size_t ReservedFrames = 64;

  // What one write keeps: the open containers, and the last string set by
  // the program that was found to need no escape (a program often sets
  // one string in many places). Nothing can change the bytes of a tree
  // while it is being written.
  struct State {
    std::vector<Frame> stack;
    const char* plain_data = nullptr;
    std::size_t plain_size = 0;
  };

  template <bool InString, bool Indent>
  static void Write(const Value& root, Output& out) {
    State st;
    st.stack.reserve(ReservedFrames);
    Write<InString, Indent>(root, out, st, 0);
  }

 private:
  // Writes `root` with the frames above the current top of `stack`, which it
  // leaves as it found it; its lines are indented by the frames above
  // `indent_base`.
  template <bool InString, bool Indent>
  static void Write(const Value& root, Output& out, State& st, std::size_t indent_base);
  // A value kept as its text (Tag::CanonicalText, Tag::MemberTexts), compact.
  template <bool InString>
  static void WriteKept(const Value& v, Output& out, State& st);
  // Returns whether `s` needed no escape.
  template <bool InString>
  static bool WriteString(std::string_view s, Output& out);
  // A string known to need no escape.
  template <bool InString>
  static void WritePlain(std::string_view s, Output& out);
  template <bool InString>
  static void WriteScalar(const Value& v, Output& out, State& st);
  // A line feed and the indentation of `depth` levels, after a comma when
  // `comma`.
  static void NewLine(std::size_t depth, Output& out, bool comma = false);
  // Appends the first `n` of the `Width` bytes at `p`, n <= Width: with
  // one copy of all of them, when the buffer has room, past what it keeps.
  template <std::size_t Width>
  static void AppendPiece(Output& out, const char* p, std::size_t n) {
    if (static_cast<std::size_t>(out.end_ - out.pos_) >= Width) {
      std::memcpy(out.pos_, p, Width);
      out.pos_ += n;
    } else {
      out.Append(p, n);
    }
  }
};

// Writes `normal`, or in a quoted text `in_string`: the same bytes
// with a reverse solidus before each reverse solidus and quotation mark.
template <bool InString>
inline void Token(Output& out, std::string_view normal, std::string_view in_string) {
  out.Append(InString ? in_string : normal);
}

template <bool InString>
void Writer::WritePlain(std::string_view s, Output& out) {
  Token<InString>(out, "\"", "\\\"");
  out.Append(s);
  Token<InString>(out, "\"", "\\\"");
}

template <bool InString>
bool Writer::WriteString(std::string_view s, Output& out) {
  Token<InString>(out, "\"", "\\\"");
  const char* p = s.data();
  const char* const end = p + s.size();
  const char* run = p;
  bool plain = true;
  for (;;) {
    p = internal::Scan<internal::Stops::Writing>(p, end);
    if (p == end) break;
    plain = false;
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c < 0x80) {
      out.Append(run, static_cast<std::size_t>(p - run));
      if constexpr (InString) {
        out.Append(Escapes.in_string[c], Escapes.in_string_len[c]);
      } else {
        out.Append(Escapes.text[c], Escapes.len[c]);
      }
      run = ++p;
      continue;
    }
    const std::size_t len = internal::Utf8Length(reinterpret_cast<const unsigned char*>(p),
                                                 reinterpret_cast<const unsigned char*>(end));
    if (len == 0) {
      out.Append(run, static_cast<std::size_t>(p - run));
      Token<InString>(out, "\\ufffd", "\\\\ufffd");
      run = ++p;
    } else if (len == 3 && c == 0xE2 && static_cast<unsigned char>(p[1]) == 0x80 &&
               (static_cast<unsigned char>(p[2]) == 0xA8 || static_cast<unsigned char>(p[2]) == 0xA9)) {
      // U+2028 and U+2029 end lines in JavaScript source.
      out.Append(run, static_cast<std::size_t>(p - run));
      if (p[2] == '\xA8') {
        Token<InString>(out, "\\u2028", "\\\\u2028");
      } else {
        Token<InString>(out, "\\u2029", "\\\\u2029");
      }
      p += 3;
      run = p;
    } else {
      p += len;
    }
  }
  out.Append(run, static_cast<std::size_t>(end - run));
  Token<InString>(out, "\"", "\\\"");
  return plain;
}

void Writer::NewLine(std::size_t depth, Output& out, bool comma) {
  std::size_t n = depth * 2;
  constexpr std::size_t Piece = 16;
  const char* const from = CommaSpaces + (comma ? 0 : 1);
  const std::size_t size = n + (comma ? 2 : 1);
  // ",\n" and the spaces in one piece.
  if (size <= Piece) {
    AppendPiece<Piece>(out, from, size);
    return;
  }
  if (n <= sizeof Spaces - 1) {
    out.Append(from, size);
    return;
  }
  if (comma) out.Put(',');
  out.Put('\n');
  while (n > 0) {
    const std::size_t k = std::min(n, sizeof Spaces - 1);
    out.Append(Spaces, k);
    n -= k;
  }
}

template <bool InString>
void Writer::WriteScalar(const Value& v, Output& out, State& st) {
  switch (Access::TagOf(v)) {
    case Tag::Null: out.Append("null", 4); break;
    case Tag::False: out.Append("false", 5); break;
    case Tag::True: out.Append("true", 4); break;
    case Tag::Integer: {
      char buf[24];
      const auto r = std::to_chars(buf, buf + sizeof buf, *v.AsInteger());
      out.Append(buf, static_cast<std::size_t>(r.ptr - buf));
      break;
    }
    case Tag::NumberText: {
      const std::string_view text(static_cast<const char*>(Access::PtrOf(v)), Access::SizeOf(v));
      char buf[internal::CanonicalRoom];
      const std::size_t n = internal::IsShortInteger(text) ? 0 : internal::CanonicalNumber(text, buf);
      if (n == 0) {
        out.Append(text);
      } else {
        out.Append(buf, n);
      }
      break;
    }
    case Tag::ReadString: {
      const std::string_view s(static_cast<const char*>(Access::PtrOf(v)), Access::SizeOf(v));
      if (Access::PlainOf(v)) {
        WritePlain<InString>(s, out);
      } else {
        WriteString<InString>(s, out);
      }
      break;
    }
    case Tag::String: {
      const std::string_view s(static_cast<const char*>(Access::PtrOf(v)), Access::SizeOf(v));
      if (s.data() == st.plain_data && s.size() == st.plain_size) {
        WritePlain<InString>(s, out);
      } else if (WriteString<InString>(s, out)) {
        st.plain_data = s.data();
        st.plain_size = s.size();
      }
      break;
    }
    case Tag::QuotedTree: {
      const Value& tree = *static_cast<const internal::QuotedTree*>(Access::PtrOf(v))->tree;
      if constexpr (InString) {
        // A second level of nesting: rare enough to make the text whole.
        WriteString<true>(WriteCompact(tree), out);
      } else {
        out.Put('"');
        Write<true, false>(tree, out, st, st.stack.size());
        out.Put('"');
      }
      break;
    }
    case Tag::QuotedDocument: WriteString<InString>(*v.AsString(), out); break;
    case Tag::Array:
    case Tag::Object:
    case Tag::CanonicalText:
    case Tag::MemberTexts: break;
  }
}

template <bool InString>
void Writer::WriteKept(const Value& v, Output& out, State& st) {
  auto text = [](Output& o, const char* p, std::size_t n) {
    if constexpr (InString) {
      o.Append(p, n);  // already escaped as inside a string
    } else {
      internal::Unescape(std::string_view(p, n), [&o](const char* q, std::size_t k) { o.Append(q, k); });
    }
  };
  const auto* kept = static_cast<const internal::Kept*>(Access::PtrOf(v));
  if (Access::TagOf(v) == Tag::CanonicalText) {
    text(out, static_cast<const char*>(kept->data), kept->size);
    return;
  }
  // The members' texts in key order are scattered in the source: fetch them
  // ahead.
  constexpr std::size_t Ahead = 16;
  const auto* m = static_cast<const internal::MemberText*>(kept->data);
  const std::size_t n = kept->size;
  // Member texts that follow each other in the source with one comma
  // between them, as they do where the source had its keys in order, are
  // written as one run: [run, run_end), commas and all.
  const char* run = nullptr;
  const char* run_end = nullptr;
  out.Put('{');
  for (std::size_t i = 0; i < n; ++i) {
    if (i + Ahead < n) {
      __builtin_prefetch(m[i + Ahead].text);
      __builtin_prefetch(m[i + Ahead].text + 64);
    }
    if (m[i].in_tree()) {
      if (run != nullptr) text(out, run, static_cast<std::size_t>(run_end - run));
      run = nullptr;
      if (i > 0) out.Put(',');
      const Member& member = m[i].member();
      WriteString<InString>(member.key, out);
      out.Put(':');
      Write<InString, false>(member.value, out, st, st.stack.size());
    } else if (run != nullptr && m[i].text == run_end + 1 && *run_end == ',') {
      run_end = m[i].text + m[i].size;
    } else {
      if (run != nullptr) text(out, run, static_cast<std::size_t>(run_end - run));
      if (i > 0) out.Put(',');
      run = m[i].text;
      run_end = run + m[i].size;
    }
  }
  if (run != nullptr) text(out, run, static_cast<std::size_t>(run_end - run));
  out.Put('}');
}

template <bool InString, bool Indent>
void Writer::Write(const Value& root, Output& out, State& st, std::size_t indent_base) {
  std::vector<Frame>& stack = st.stack;
  const std::size_t base = stack.size();
  const Value* v = &root;
  for (;;) {
    // Write v, or open it. A container kept as its text is written as
    // that text, unless it has been opened (and so may have changed), or
    // is to be indented.
    Tag tag = Access::TagOf(*v);
    if ((tag == Tag::CanonicalText || tag == Tag::MemberTexts) &&
        (Indent || static_cast<const internal::Kept*>(Access::PtrOf(*v))->opened)) {
      v = &Access::Opened(*v);
      tag = Access::TagOf(*v);
    }
    if ((tag == Tag::Array || tag == Tag::Object) && Access::SizeOf(*v) > 0) {
      out.Put(tag == Tag::Array ? '[' : '{');
      stack.push_back(Frame{v, 0});
    } else if (tag == Tag::Array) {
      out.Append("[]", 2);
    } else if (tag == Tag::Object) {
      out.Append("{}", 2);
    } else if (tag == Tag::CanonicalText || tag == Tag::MemberTexts) {
      WriteKept<InString>(*v, out, st);
    } else {
      WriteScalar<InString>(*v, out, st);
    }
    // Find the next value to write, closing finished containers.
    for (;;) {
      if (stack.size() == base) return;
      Frame& f = stack.back();
      const bool object = Access::TagOf(*f.container) == Tag::Object;
      if (f.next == Access::SizeOf(*f.container)) {
        if constexpr (Indent) NewLine(stack.size() - 1 - indent_base, out);
        out.Put(object ? '}' : ']');
        stack.pop_back();
        continue;
      }
      if constexpr (Indent) {
        NewLine(stack.size() - indent_base, out, f.next > 0);
      } else if (f.next > 0) {
        out.Put(',');
      }
      if (object) {
        // (An open container is a tree, never a kept text.)
        const std::span<const Member> members(static_cast<const Member*>(Access::PtrOf(*f.container)),
                                              Access::SizeOf(*f.container));
        // Members in key order are scattered in memory, as are the members
        // of their values: fetch both ahead, the second level when the
        // first has arrived.
        if (f.next + 2 * PrefetchAhead < members.size()) {
          const Member& ahead = members[f.next + 2 * PrefetchAhead];
          __builtin_prefetch(ahead.key.data());
          __builtin_prefetch(Access::PtrOf(ahead.value));
        }
        if (f.next + PrefetchAhead < members.size()) {
          const Value& ahead = members[f.next + PrefetchAhead].value;
          if (Access::TagOf(ahead) == Tag::Object && Access::SizeOf(ahead) > 0) {
            const Member& first = *static_cast<const Member*>(Access::PtrOf(ahead));
            __builtin_prefetch(first.key.data());
            __builtin_prefetch(Access::PtrOf(first.value));
          }
        }
        const Member& m = members[f.next++];
        if (Access::PlainOf(*f.container)) {
          // The key, its closing quotation mark and what follows it.
          Token<InString>(out, "\"", "\\\"");
          out.Append(m.key);
          if constexpr (InString) {
            out.Append(Indent ? "\\\": " : "\\\":", Indent ? 4 : 3);
          } else if constexpr (Indent) {
            AppendPiece<4>(out, "\": ", 3);  // and the NUL after them
          } else {
            out.Append("\":", 2);
          }
        } else {
          WriteString<InString>(m.key, out);
          if constexpr (Indent) {
            out.Append(": ", 2);
          } else {
            out.Put(':');
          }
        }
        v = &m.value;
      } else {
        v = static_cast<const Value*>(Access::PtrOf(*f.container)) + f.next++;
      }
      break;
    }
  }
}

void WriteCompact(const Value& v, Output& out) { Writer::Write<false, false>(v, out); }
void WriteIndented(const Value& v, Output& out) { Writer::Write<false, true>(v, out); }

std::string WriteCompact(const Value& v) {
  StringOutput out;
  WriteCompact(v, out);
  return out.Take();
}

std::string WriteIndented(const Value& v) {
  StringOutput out;
  WriteIndented(v, out);
  return out.Take();
}

}  // namespace json
