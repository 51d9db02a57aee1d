#include "utils/xxh64.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace {

// Bytes i*7+3 (mod 256), i from 0: the same for every row below.
std::string Pattern(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + 3) & 0xff);
  return s;
}

// The values are those of XXH64() in the system's libxxhash 0.8.1 (called
// through Python's ctypes), seed 0 unless the row says otherwise: every
// path of the digest (under one stripe of 32 bytes, words of 8 and 4 bytes,
// single bytes, several stripes with a tail).
TEST(Xxh64, MatchesTheReferenceLibrary) {
  struct Case {
    std::string text;
    std::uint64_t seed;
    std::uint64_t want;
  };
  const Case cases[] = {
      {"", 0, 0xef46db3751d8e999u},
      {"a", 0, 0xd24ec4f1a98c6e5bu},
      {"abc", 0, 0x44bc2cf5ad770999u},
      {"abc", 0x9E3779B185EBCA87u, 0xa7cb2aac405e36c7u},
      {"0123456789abcdef0123456789abcdef", 0, 0x642a94958e71e6c5u},
      {"The quick brown fox jumps over the lazy dog", 0, 0x0b242d361fda71bcu},
      {Pattern(1), 0, 0x1f25c8d0bc1f4bb6u},
      {Pattern(3), 0, 0x31d2363f52e564c9u},
      {Pattern(4), 0, 0x9bb64b7d66ee9fdau},
      {Pattern(7), 0, 0x9a7b149959ce60d8u},
      {Pattern(8), 0, 0xdab99d95c6f90092u},
      {Pattern(31), 0, 0xa2aa5f33cc4a6119u},
      {Pattern(32), 0, 0x23c3c17ef790fd97u},
      {Pattern(33), 0, 0x50a7cfc7ba588784u},
      {Pattern(63), 0, 0x5e3e54b431c7493cu},
      {Pattern(64), 0, 0x0eb64b3ef6eeb01fu},
      {Pattern(100), 0, 0xa61f8d4c170fe531u},
      {Pattern(1000), 0, 0x5f235fa033f1a3fbu},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.size());
    utils::Xxh64 whole(c.seed);
    whole.Update(c.text.data(), c.text.size());
    EXPECT_EQ(whole.Digest(), c.want);
  }
}

// Given in pieces of any size, the digest is that of the whole.
TEST(Xxh64, PiecesGiveTheDigestOfTheWhole) {
  const std::string text = Pattern(1000);
  for (std::size_t piece = 1; piece <= 70; ++piece) {
    SCOPED_TRACE(piece);
    utils::Xxh64 h;
    for (std::size_t at = 0; at < text.size(); at += piece) {
      const std::string_view part = std::string_view(text).substr(at, piece);
      h.Update(part.data(), part.size());
    }
    EXPECT_EQ(h.Digest(), 0x5f235fa033f1a3fbu);
  }
}

}  // namespace
