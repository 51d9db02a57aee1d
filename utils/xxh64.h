// File: xxh64.h
//
// XXH64, the 64-bit xxHash of Yann Collet (as the xxHash project's public
// description, doc/xxhash_spec.md, gives it): a fast checksum of bytes,
// computed in pieces as they come. Not for an adversary: it tells versions
// of a file apart, it does not authenticate them.

#ifndef UTILS_XXH64_H_
#define UTILS_XXH64_H_

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace utils {

// Xxh64
//
// The XXH64 of every byte given to Update, in order, whatever the pieces.
//
// Example:
//   utils::Xxh64 h;
//   h.Update("ab", 2);
//   h.Update("c", 1);
//   h.Digest() == utils::Xxh64Of("abc")
class Xxh64 {
 public:
  explicit Xxh64(std::uint64_t seed = 0) : v_{seed + P1 + P2, seed + P2, seed, seed - P1}, seed_(seed) {}

  void Update(const void* data, std::size_t n) {
    const auto* p = static_cast<const unsigned char*>(data);
    total_ += n;
    if (held_ != 0) {
      const std::size_t take = n < Stripe - held_ ? n : Stripe - held_;
      std::memcpy(stripe_ + held_, p, take);
      held_ += take;
      p += take;
      n -= take;
      if (held_ < Stripe) return;
      Consume(stripe_);
      held_ = 0;
    }
    for (; n >= Stripe; p += Stripe, n -= Stripe) Consume(p);
    if (n != 0) std::memcpy(stripe_, p, n);
    held_ = n;
  }

  std::uint64_t Digest() const {
    std::uint64_t acc;
    if (total_ >= Stripe) {
      acc = std::rotl(v_[0], 1) + std::rotl(v_[1], 7) + std::rotl(v_[2], 12) + std::rotl(v_[3], 18);
      for (const std::uint64_t v : v_) acc = (acc ^ Round(0, v)) * P1 + P4;
    } else {
      acc = seed_ + P5;
    }
    acc += total_;
    const unsigned char* p = stripe_;
    std::size_t n = held_;
    for (; n >= 8; p += 8, n -= 8) acc = std::rotl(acc ^ Round(0, Read64(p)), 27) * P1 + P4;
    if (n >= 4) {
      acc = std::rotl(acc ^ (Read32(p) * P1), 23) * P2 + P3;
      p += 4;
      n -= 4;
    }
    for (; n > 0; ++p, --n) acc = std::rotl(acc ^ (*p * P5), 11) * P1;
    acc ^= acc >> 33;
    acc *= P2;
    acc ^= acc >> 29;
    acc *= P3;
    acc ^= acc >> 32;
    return acc;
  }

 private:
  static constexpr std::uint64_t P1 = 0x9E3779B185EBCA87u;
  static constexpr std::uint64_t P2 = 0xC2B2AE3D27D4EB4Fu;
  static constexpr std::uint64_t P3 = 0x165667B19E3779F9u;
  static constexpr std::uint64_t P4 = 0x85EBCA77C2B2AE63u;
  static constexpr std::uint64_t P5 = 0x27D4EB2F165667C5u;
  static constexpr std::size_t Stripe = 32;

  // XXH64 reads words in little-endian order.
  static std::uint64_t Read64(const unsigned char* p) {
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
    return v;
  }
  static std::uint64_t Read32(const unsigned char* p) {
    std::uint32_t v;
    std::memcpy(&v, p, sizeof v);
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
    return v;
  }
  static std::uint64_t Round(std::uint64_t acc, std::uint64_t lane) {
    return std::rotl(acc + lane * P2, 31) * P1;
  }
  void Consume(const unsigned char* p) {
    for (std::size_t i = 0; i < 4; ++i) v_[i] = Round(v_[i], Read64(p + 8 * i));
  }

  std::uint64_t v_[4];
  std::uint64_t seed_;
  std::uint64_t total_ = 0;
  unsigned char stripe_[Stripe] = {};
  std::size_t held_ = 0;
};

// The XXH64 of `bytes` with seed 0.
inline std::uint64_t Xxh64Of(std::string_view bytes) {
  Xxh64 h;
  h.Update(bytes.data(), bytes.size());
  return h.Digest();
}

}  // namespace utils

#endif  // UTILS_XXH64_H_
