// File: scan.h
//
// Internal to the json library; do not include from elsewhere.
//
// Scanners: each returns the first byte at or after `p`, before `end`, that
// is in the stop set of stops.h, or `end`. The portable one reads eight bytes
// a step in a 64-bit word; the SSE2 one (x86-64) and the NEON one (arm64)
// read sixteen. Every scanner the machine can run is compiled, so tests run
// each one; Scan is the one the reader and writer use. Defining
// KOR_JSON_PORTABLE (the CMake option of that name) makes that the portable
// one.

#ifndef JSON_INTERNAL_SCAN_H_
#define JSON_INTERNAL_SCAN_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <utility>

#include "json/internal/stops.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#define KOR_JSON_HAVE_SSE2 1
#endif
#if defined(__ARM_NEON) && defined(__aarch64__)
#include <arm_neon.h>
#define KOR_JSON_HAVE_NEON 1
#endif

namespace json::internal {

// Byte by byte, with the table.
template <Stops S>
inline const char* ScanBytes(const char* p, const char* end) {
  while (p < end && !StopTable<S>[static_cast<unsigned char>(*p)]) ++p;
  return p;
}

// ---------------------------------------------------------------------------
// Portable: eight bytes in a 64-bit word (SWAR).

namespace swar {

inline constexpr std::uint64_t Ones = 0x0101010101010101ULL;
inline constexpr std::uint64_t Highs = 0x8080808080808080ULL;

inline std::uint64_t Load8(const char* p) {
  std::uint64_t x;
  std::memcpy(&x, p, 8);
  return x;
}

// The high bit of each byte of `x` that is zero. A byte above a zero byte
// may be flagged too (the borrow reaches it); the lowest flag is exact.
inline std::uint64_t ZeroBytes(std::uint64_t x) { return (x - Ones) & ~x & Highs; }
inline std::uint64_t BytesEqual(std::uint64_t x, unsigned char b) { return ZeroBytes(x ^ (Ones * b)); }
// The high bit of each byte below n (n <= 0x80), or at or above 0x80; the
// lowest flag is exact, as above.
inline std::uint64_t BytesBelowOrHigh(std::uint64_t x, unsigned char n) {
  return ((x - Ones * n) | x) & Highs;
}

// The stop bytes of S in `x`, as high bits.
template <unsigned char Set, unsigned char Equals>
inline std::uint64_t Compared(std::uint64_t x) {
  if constexpr (Set != 0) x |= Ones * Set;
  return BytesEqual(x, Equals);
}
template <Stops S, std::size_t... I>
inline std::uint64_t StopMask(std::uint64_t x, std::index_sequence<I...>) {
  return (BytesBelowOrHigh(x, StopsOf(S).below) | ... |
          Compared<ComparesOf<S>.compares[I].set, ComparesOf<S>.compares[I].equals>(x));
}
template <Stops S>
inline std::uint64_t StopMask(std::uint64_t x) {
  return StopMask<S>(x, std::make_index_sequence<ComparesOf<S>.count>());
}

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
inline constexpr bool LittleEndian = true;
#else
inline constexpr bool LittleEndian = false;
#endif

}  // namespace swar

template <Stops S>
inline const char* ScanPortable(const char* p, const char* end) {
  while (end - p >= 8) {
    const std::uint64_t mask = swar::StopMask<S>(swar::Load8(p));
    if (mask != 0) {
      if constexpr (swar::LittleEndian) return p + (__builtin_ctzll(mask) >> 3);
      break;  // the bytes below find which one
    }
    p += 8;
  }
  return ScanBytes<S>(p, end);
}

// ---------------------------------------------------------------------------
// SSE2: sixteen bytes.

#if defined(KOR_JSON_HAVE_SSE2)
namespace sse2 {

template <unsigned char Set, unsigned char Equals>
inline __m128i Compared(__m128i v) {
  if constexpr (Set != 0) v = _mm_or_si128(v, _mm_set1_epi8(static_cast<char>(Set)));
  return _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(Equals)));
}
template <Stops S, std::size_t... I>
inline int StopBits(__m128i v, std::index_sequence<I...>) {
  // Signed, the bytes from 0x80 are negative: "below `below`" takes them
  // too, since `from` is 0x80.
  __m128i m = _mm_cmplt_epi8(v, _mm_set1_epi8(static_cast<char>(StopsOf(S).below)));
  ((m = _mm_or_si128(m, Compared<ComparesOf<S>.compares[I].set, ComparesOf<S>.compares[I].equals>(v))), ...);
  return _mm_movemask_epi8(m);
}

}  // namespace sse2

template <Stops S>
inline const char* ScanSse2(const char* p, const char* end) {
  for (std::size_t blocks = static_cast<std::size_t>(end - p) / 16; blocks != 0; --blocks) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const int bits = sse2::StopBits<S>(v, std::make_index_sequence<ComparesOf<S>.count>());
    if (bits != 0) return p + __builtin_ctz(static_cast<unsigned>(bits));
    p += 16;
  }
  return ScanPortable<S>(p, end);
}
#endif

// ---------------------------------------------------------------------------
// NEON: sixteen bytes.

#if defined(KOR_JSON_HAVE_NEON)
namespace neon {

template <unsigned char Set, unsigned char Equals>
inline uint8x16_t Compared(uint8x16_t v) {
  if constexpr (Set != 0) v = vorrq_u8(v, vdupq_n_u8(Set));
  return vceqq_u8(v, vdupq_n_u8(Equals));
}
template <Stops S, std::size_t... I>
inline std::uint64_t StopNibbles(uint8x16_t v, std::index_sequence<I...>) {
  // Signed, the bytes from 0x80 are negative: "below `below`" takes them
  // too, since `from` is 0x80.
  uint8x16_t m = vcltq_s8(vreinterpretq_s8_u8(v), vdupq_n_s8(static_cast<std::int8_t>(StopsOf(S).below)));
  ((m = vorrq_u8(m, Compared<ComparesOf<S>.compares[I].set, ComparesOf<S>.compares[I].equals>(v))), ...);
  // Four bits for each byte, in order (NEON has no movemask).
  return vget_lane_u64(vreinterpret_u64_u8(vshrn_n_u16(vreinterpretq_u16_u8(m), 4)), 0);
}

}  // namespace neon

template <Stops S>
inline const char* ScanNeon(const char* p, const char* end) {
  for (std::size_t blocks = static_cast<std::size_t>(end - p) / 16; blocks != 0; --blocks) {
    const uint8x16_t v = vld1q_u8(reinterpret_cast<const std::uint8_t*>(p));
    const std::uint64_t nibbles = neon::StopNibbles<S>(v, std::make_index_sequence<ComparesOf<S>.count>());
    if (nibbles != 0) return p + (__builtin_ctzll(nibbles) >> 2);
    p += 16;
  }
  return ScanPortable<S>(p, end);
}
#endif

// ---------------------------------------------------------------------------
// The scanner in use, and all of them.

template <Stops S>
inline const char* Scan(const char* p, const char* end) {
#if defined(KOR_JSON_PORTABLE)
  return ScanPortable<S>(p, end);
#elif defined(KOR_JSON_HAVE_SSE2)
  return ScanSse2<S>(p, end);
#elif defined(KOR_JSON_HAVE_NEON)
  return ScanNeon<S>(p, end);
#else
  return ScanPortable<S>(p, end);
#endif
}

struct Scanner {
  std::string_view name;
  const char* (*reading)(const char* p, const char* end);
  const char* (*writing)(const char* p, const char* end);
};

// Every scanner compiled for this machine, the portable one first.
inline std::span<const Scanner> Scanners() {
  static constexpr Scanner All[] = {
    {"portable", ScanPortable<Stops::Reading>, ScanPortable<Stops::Writing>},
#if defined(KOR_JSON_HAVE_SSE2)
    {"sse2", ScanSse2<Stops::Reading>, ScanSse2<Stops::Writing>},
#endif
#if defined(KOR_JSON_HAVE_NEON)
    {"neon", ScanNeon<Stops::Reading>, ScanNeon<Stops::Writing>},
#endif
  };
  return All;
}

}  // namespace json::internal

#endif  // JSON_INTERNAL_SCAN_H_
