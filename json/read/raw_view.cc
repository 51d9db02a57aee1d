// The raw text's strings: escapes decoded in place, with a side buffer when
// a replacement character would overtake the read position.

#include "json/read/raw_view.h"

#include <cstdint>
#include <cstring>

#include "json/internal/utf8.h"
#include "utils/hex.h"
#include "utils/memory.h"
#include "utils/sanitizers.h"

#if defined(KOR_ASAN)
#include <sanitizer/asan_interface.h>
#endif

namespace json::read {

bool RawView::StringRest(char* start, char* stop, StringToken& out) {
  const char* const open = p;
  out.verbatim = false;
  // A run with no quote, reverse solidus, control character or byte above
  // 0x7F: every stop of reading is one of writing, so none lies before
  // `stop`.
  p = SkipPlain(stop);
  if (p == end) return Fail(p, Reason::UnterminatedString);
  if (*p == '"') {
    out.value = std::string_view(start, static_cast<std::size_t>(p - start));
    ++p;
  } else if (!StringSlow(start, out.value)) {
    return false;
  }
  out.raw = Since(open);
  return true;
}

// Decodes the rest of a text that has escapes or non-ASCII bytes. Decoded
// bytes are written over the text itself, behind the read position: an
// escape never decodes to more bytes than it takes. Only U+FFFD in place of
// an ill-formed byte grows the text; when that would overtake the read
// position, decoding goes on in a side buffer.
bool RawView::StringSlow(char* start, std::string_view& out) {
  Writing(start);  // a guess's string, decoded over itself
  char* w = p;
  bool spilled = false;
  // Writes n decoded bytes, which the read position has already passed.
  auto emit = [&](const char* bytes, std::size_t n) __attribute__((always_inline)) {
    if (!spilled && w + n > p) {
      spill_.assign(start, w);
      spilled = true;
    }
    if (spilled) {
      spill_.append(bytes, n);
    } else {
      if (w != bytes) std::memmove(w, bytes, n);
      w += n;
    }
  };
  for (;;) {
    // A run of plain ASCII.
    const char* run = p;
    p = SkipPlain(p);
    if (p != run) {
      const std::size_t n = static_cast<std::size_t>(p - run);
      if (!spilled && n <= 16 && w + 16 <= p && end - run >= 16) {
        // Two words cover a short run; what they write past it lies
        // behind the read position.
        std::uint64_t a, b;
        std::memcpy(&a, run, 8);
        std::memcpy(&b, run + 8, 8);
        std::memcpy(w, &a, 8);
        std::memcpy(w + 8, &b, 8);
        w += n;
      } else {
        emit(run, n);
      }
    }
    if (p == end) return Fail(p, Reason::UnterminatedString);

    const unsigned char c = static_cast<unsigned char>(*p);
    if (c == '"') {
      if (spilled) {
        out = arena_.Copy(spill_);
      } else {
        out = std::string_view(start, static_cast<std::size_t>(w - start));
        if (release_unused_) ReleasePages(w, p, Releases().least);
      }
      ++p;
      return true;
    }
    if (c == '\\') {
      const char e = p + 1 < end ? p[1] : '\0';
      if (!spilled && (e == '"' || e == '\\' || e == '/')) {
        p += 2;
        *w++ = e;
        continue;
      }
      char buf[4];
      char* b = buf;
      if (!Escape(b)) return false;
      emit(buf, static_cast<std::size_t>(b - buf));
    } else if (c < 0x20) {
      return Fail(p, Reason::ControlCharacter);
    } else {
      const std::size_t len = internal::Utf8Length(reinterpret_cast<const unsigned char*>(p),
                                                   reinterpret_cast<const unsigned char*>(end));
      if (len == 0) {
        ++p;
        emit(internal::Replacement.data(), internal::Replacement.size());
      } else {
        const char* seq = p;
        p += len;
        emit(seq, len);
      }
    }
  }
}

ReleasePlan& Releases() {
  static ReleasePlan plan;
  return plan;
}

// Gives the whole pages in [from, to) back to the system. What they hold
// afterwards differs between systems (zeros on Linux, the old bytes or zeros
// on macOS), so nothing may read them again; under AddressSanitizer a read
// is reported. Under a plan that overwrites, every byte in [from, to)
// becomes zero instead, on any system.
char* ReleasePages(char* from, char* to, std::size_t least) {
  const ReleasePlan& plan = Releases();
  if (plan.overwrite) {
    if (from >= to) return from;
    std::memset(from, 0, static_cast<std::size_t>(to - from));
    if (plan.given_back != nullptr) plan.given_back(from, to);
    return to;
  }
  const std::uintptr_t page = utils::PageSize();
  const std::uintptr_t a = (reinterpret_cast<std::uintptr_t>(from) + page - 1) & ~(page - 1);
  const std::uintptr_t b = reinterpret_cast<std::uintptr_t>(to) & ~(page - 1);
  if (b <= a || b - a < least) return from;
  void* const start = reinterpret_cast<void*>(a);  // NOLINT(performance-no-int-to-ptr): page arithmetic
  const std::size_t length = b - a;
  if (!utils::GiveBackPages(start, length)) return from;
#if defined(KOR_ASAN)
  ASAN_POISON_MEMORY_REGION(start, length);
#endif
  char* const given_to = static_cast<char*>(start) + length;
  if (plan.given_back != nullptr) plan.given_back(static_cast<char*>(start), given_to);
  return given_to;
}

// Decodes the escape at p (a reverse solidus) into w, which has room for
// four bytes, and moves p past it. RFC 8259 section 7.
bool RawView::Escape(char*& w) {
  const char* at = p;
  if (end - p < 2) return Fail(p + 1, Reason::UnterminatedEscape);
  const char e = p[1];
  char simple = 0;
  switch (e) {
    case '"': simple = '"'; break;
    case '\\': simple = '\\'; break;
    case '/': simple = '/'; break;
    case 'b': simple = '\b'; break;
    case 'f': simple = '\f'; break;
    case 'n': simple = '\n'; break;
    case 'r': simple = '\r'; break;
    case 't': simple = '\t'; break;
    case 'u': break;
    default: return Fail(at, Reason::InvalidEscape);
  }
  if (simple != 0) {
    *w++ = simple;
    p += 2;
    return true;
  }
  auto hex4 = [this](const char* q, std::uint32_t& cp) {
    cp = 0;
    for (int i = 0; i < 4; ++i) {
      const int h = q + i < end ? utils::HexDigitValue(q[i]) : -1;
      if (h < 0) return Fail(q + i, Reason::ExpectedHexDigits);
      cp = cp << 4 | static_cast<std::uint32_t>(h);
    }
    return true;
  };
  std::uint32_t cp = 0;
  if (!hex4(p + 2, cp)) return false;
  p += 6;
  if (cp >= 0xD800 && cp <= 0xDBFF && end - p >= 2 && p[0] == '\\' && p[1] == 'u') {
    // A high surrogate: one character with a low surrogate escaped right
    // after it (RFC 8259 section 7, RFC 3629).
    std::uint32_t low = 0;
    if (!hex4(p + 2, low)) return false;
    if (low >= 0xDC00 && low <= 0xDFFF) {
      p += 6;
      w += internal::EncodeUtf8(0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00), w);
      return true;
    }
  }
  if (cp >= 0xD800 && cp <= 0xDFFF) {
    std::memcpy(w, internal::Replacement.data(), internal::Replacement.size());
    w += internal::Replacement.size();
    return true;
  }
  w += internal::EncodeUtf8(cp, w);
  return true;
}

}  // namespace json::read
