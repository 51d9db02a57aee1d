#include "address/address.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "address/internal/bech32.h"
#include "utils/result.h"

namespace address {

const utils::Error errBits8To5(utils::Error::Fixed{
    "unable to convert address from 8-bit to 5-bit formatting"});

namespace internal {
namespace {

// BIP-173 "Checksum": Bech32 (not Bech32m) ends with a remainder of 1.
constexpr std::uint32_t ChecksumConst = 1;
constexpr std::size_t ChecksumLen = 6;

// The values are the coefficients of a polynomial over GF(32), with an
// implicit leading 1 so that leading zero values still change the result:
// [v0, ..., vn] stands for x^(n+1) + v0 x^n + ... + vn. The result is its
// remainder modulo the generator of the BIP-173 BCH code,
//   g(x) = x^6 + {29}x^5 + {22}x^4 + {20}x^3 + {21}x^2 + {29}x + {18},
// as six 5-bit coefficients, highest first.
//
// `c` holds the running remainder. Shifting in a value multiplies by x; the
// coefficient c0 of x^6 pushed out is then reduced with x^6 = k(x) mod g(x),
// where k(x) = g(x) - x^6, by adding c0 * k(x) one bit of c0 at a time.
// Each constant is {2^i}k(x) with its coefficients packed 5 bits apiece.
std::uint32_t Polymod(std::span<const std::uint8_t> values, std::uint32_t c = 1) {
  for (std::uint8_t v : values) {
    const std::uint32_t c0 = c >> 25;
    c = ((c & 0x1ffffff) << 5) ^ v;
    if (c0 & 1) c ^= 0x3b6a57b2;   //     k(x) = {29}x^5 + {22}x^4 + {20}x^3 + {21}x^2 + {29}x + {18}
    if (c0 & 2) c ^= 0x26508e6d;   //  {2}k(x) = {19}x^5 +  {5}x^4 +     x^3 +  {3}x^2 + {19}x + {13}
    if (c0 & 4) c ^= 0x1ea119fa;   //  {4}k(x) = {15}x^5 + {10}x^4 +  {2}x^3 +  {6}x^2 + {15}x + {26}
    if (c0 & 8) c ^= 0x3d4233dd;   //  {8}k(x) = {30}x^5 + {20}x^4 +  {4}x^3 + {12}x^2 + {30}x + {29}
    if (c0 & 16) c ^= 0x2a1462b3;  // {16}k(x) = {21}x^5 +  {1}x^4 +  {8}x^3 + {24}x^2 + {21}x + {19}
  }
  return c;
}

char AsciiLower(char ch) { return (ch >= 'A' && ch <= 'Z') ? static_cast<char>(ch - 'A' + 'a') : ch; }

// BIP-173 "Checksum": the prefix enters the checksum as the high 3 bits of
// each character, a zero, then the low 5 bits of each character.
std::vector<std::uint8_t> ExpandHrp(std::string_view hrp) {
  std::vector<std::uint8_t> out;
  out.reserve(hrp.size() * 2 + 1);
  for (char ch : hrp) out.push_back(static_cast<unsigned char>(ch) >> 5);
  out.push_back(0);
  for (char ch : hrp) out.push_back(static_cast<unsigned char>(ch) & 31);
  return out;
}

}  // namespace

utils::Result<std::string> EncodeBech32(std::string_view hrp, std::span<const std::uint8_t> values) {
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (values[i] >= 32) {
      return utils::Error("invalid 5-bit value " + std::to_string(values[i]) + " at position " +
                          std::to_string(i));
    }
  }

  std::string lower(hrp);
  for (char& ch : lower) ch = AsciiLower(ch);

  // The checksum makes Polymod(hrp expanded, values, checksum) equal
  // ChecksumConst; six zero values stand in for the checksum while it is
  // computed.
  constexpr std::array<std::uint8_t, ChecksumLen> Zeros{};
  std::uint32_t mod = Polymod(ExpandHrp(lower));
  mod = Polymod(values, mod);
  mod = Polymod(Zeros, mod) ^ ChecksumConst;

  std::string out;
  out.reserve(lower.size() + 1 + values.size() + ChecksumLen);
  out += lower;
  out += '1';
  for (std::uint8_t v : values) out += Charset[v];
  for (std::size_t i = 0; i < ChecksumLen; ++i) {
    out += Charset[(mod >> (5 * (ChecksumLen - 1 - i))) & 31];
  }
  return out;
}

}  // namespace internal

utils::Result<std::string> FormatBech32(std::string_view hrp, std::span<const std::uint8_t> payload) {
  std::vector<std::uint8_t> values;
  values.reserve((payload.size() * 8 + 4) / 5);
  if (!internal::ConvertBits<8, 5, true>(values, payload)) return errBits8To5;
  return internal::EncodeBech32(hrp, values);
}

utils::Result<std::string> Format(std::string_view chainIDAlias, std::string_view hrp,
                                  std::span<const std::uint8_t> addr) {
  utils::Result<std::string> bech32 = FormatBech32(hrp, addr);
  if (!bech32.ok()) return bech32.error();
  std::string out;
  out.reserve(chainIDAlias.size() + 1 + bech32.value().size());
  out += chainIDAlias;
  out += '-';
  out += bech32.value();
  return out;
}

}  // namespace address
