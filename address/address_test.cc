/*
 * Checks the address text code layer by layer: the prefixed and chain-qualified texts, the encoder
 * over 5-bit values, and the bit regrouping under both. Most tests walk a table of cases, call one
 * function on each and compare the whole result with a fixed expected value, so a wrong checksum
 * or padding bit shows up as a different text. Refusals are checked by exact message for the
 * encoder and by a false return for the regrouping. The tests share constants and pure helpers but
 * no mutable state, so their order does not matter.
 */
#include "address/address.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "address/internal/bech32.h"

namespace address {
namespace {

// Expects lower-case digits in pairs: "c7" gives 12 * 16 + 7 = 199. An empty text gives no bytes,
// which the empty-payload cases rely on.
std::vector<std::uint8_t> FromHex(std::string_view hex) {
  auto nibble = [](char c) -> std::uint8_t {
    if (c >= '0' && c <= '9') return static_cast<std::uint8_t>(c - '0');
    return static_cast<std::uint8_t>(c - 'a' + 10);
  };
  std::vector<std::uint8_t> out;
  // Written as i + 1 < size because size() - 1 would wrap around for an empty text.
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<std::uint8_t>(nibble(hex[i]) << 4 | nibble(hex[i + 1])));
  }
  return out;
}

// The BIP-173 data characters, written out here so that a fault in the
// library's own table cannot hide in the test's input.
std::vector<std::uint8_t> FromBech32Chars(std::string_view chars) {
  constexpr std::string_view Bip173 = "qpzry9x8gf2tvdw0s3jn54khce6mua7l";
  std::vector<std::uint8_t> out;
  // A character's index in the table is its value, so 'c' gives 24. One outside the table gives
  // npos, cut to 255, which the encoder refuses.
  for (char c : chars) out.push_back(static_cast<std::uint8_t>(Bip173.find(c)));
  return out;
}

// In ascending order the encoded data part spells out the whole character table, so two swapped
// entries would show.
std::vector<std::uint8_t> ZeroTo31() {
  std::vector<std::uint8_t> out;
  for (std::uint8_t v = 0; v < 32; ++v) out.push_back(v);
  return out;
}

constexpr std::string_view KorAddrHex = "c7a6666dd7579fd79b165e5114a8a0df0c1d6db5";
constexpr std::string_view KorBech32 = "kor1c7nxvmwh270a0xckteg3f29qmuxp6md4rqs688";

// Values worked out by hand from BIP-173 ("a12uel5l" is one of its valid
// test strings).
TEST(FormatBech32Test, Vectors) {
  struct Case {
    const char* name;
    std::string_view hrp;
    std::string_view payload_hex;
    std::string_view text;
  };
  // The payload "ff" regroups to 31 and 28, so its data part reads "lu"; the six characters after
  // that are the checksum.
  const Case cases[] = {
      {"20-byte address", "kor", KorAddrHex, KorBech32},
      {"empty payload", "kor", "", "kor1xd9m46"},
      {"mixed-case prefix is lowered; one zero byte", "KoR", "00", "kor1qqz0v2lq"},
      {"padding bits are zero", "kor", "ff", "kor1lu86raay"},
      {"one-letter prefix, empty payload", "a", "", "a12uel5l"},
      {"upper-case prefix", "A", "", "a12uel5l"},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    const utils::Result<std::string> r = FormatBech32(tc.hrp, FromHex(tc.payload_hex));
    // Leaves the test before value() is called on a failed result; the later cases then do not
    // run.
    ASSERT_TRUE(r.ok()) << r.error().message();
    EXPECT_EQ(r.value(), tc.text);
  }
}

TEST(FormatBech32Test, LengthNotLimited) {
  // 100 bytes are 160 five-bit values: 3 + 1 + 160 + 6 characters, far past
  // the 90 that BIP-173 allows for segwit addresses.
  const std::vector<std::uint8_t> payload(100, 0xa5);
  const utils::Result<std::string> r = FormatBech32("kor", payload);
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(r.value().size(), 170u);
  EXPECT_EQ(r.value().substr(0, 4), "kor1");
}

// Checks the constant directly, since no payload can provoke it: a byte never has more than the 8
// bits that the regrouping accepts.
TEST(FormatBech32Test, ErrorMessage) {
  EXPECT_EQ(errBits8To5.message(), "unable to convert address from 8-bit to 5-bit formatting");
}

TEST(FormatTest, Vectors) {
  struct Case {
    const char* name;
    std::string_view alias;
    std::string_view hrp;
    std::string_view addr_hex;
    std::string_view text;
    // Counted by hand: alias, "-", prefix, "1", a data character for each
    // five bits (20 bytes are 160 bits, no padding: 32), 6 checksum
    // characters.
    std::size_t length;
  };
  const Case cases[] = {
      {"P-chain address", "P", "kor", KorAddrHex, "P-kor1c7nxvmwh270a0xckteg3f29qmuxp6md4rqs688",
       1 + 1 + 3 + 1 + 32 + 6},
      {"empty alias", "", "kor", KorAddrHex, "-kor1c7nxvmwh270a0xckteg3f29qmuxp6md4rqs688", 43},
      {"lower-case alias is kept", "p", "kor", KorAddrHex, "p-kor1c7nxvmwh270a0xckteg3f29qmuxp6md4rqs688",
       44},
      {"upper-case prefix gives the lower-case text", "P", "KOR", KorAddrHex,
       "P-kor1c7nxvmwh270a0xckteg3f29qmuxp6md4rqs688", 44},
      {"long alias, empty address", "X-chain", "kor", "", "X-chain-kor1xd9m46", 7 + 1 + 3 + 1 + 6},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    const utils::Result<std::string> r = Format(tc.alias, tc.hrp, FromHex(tc.addr_hex));
    ASSERT_TRUE(r.ok()) << r.error().message();
    EXPECT_EQ(r.value(), tc.text);
    EXPECT_EQ(r.value().size(), tc.length);
  }
  // The count of 32 data characters in the lengths above holds only for a 20-byte address.
  EXPECT_EQ(FromHex(KorAddrHex).size(), 20u);
}

// BIP-173 valid test strings, encoded from their prefix and data part.
TEST(EncodeBech32Test, Bip173Vectors) {
  struct Case {
    const char* name;
    std::string hrp;
    std::vector<std::uint8_t> values;
    // Owned strings, because some cases join their text at run time and a view would outlive the
    // temporary.
    std::string text;
  };
  const std::string long_hrp =
      "an83characterlonghumanreadablepartthatcontainsthenumber1andtheexcluded"
      "charactersbio";
  // The 83-character prefix and the 82 zero values both give 90 characters in all, the BIP-173
  // maximum: 83 + 1 + 6 and 1 + 1 + 82 + 6.
  const Case cases[] = {
      {"every value once, in order", "abcdef", ZeroTo31(), "abcdef1qpzry9x8gf2tvdw0s3jn54khce6mua7lmqqqxw"},
      {"upper-case prefix", "A", {}, "a12uel5l"},
      {"prefix of any printable characters", "?", {}, "?1ezyfcl"},
      {"83-character prefix holding 1, b, i and o", long_hrp, {}, long_hrp + "1tt5tgs"},
      {"82 zero values", "1", std::vector<std::uint8_t>(82, 0), "11" + std::string(82, 'q') + "c8247j"},
      {"mixed data", "split", FromBech32Chars("checkupstagehandshakeupstreamerranterredcaperred"),
       "split1checkupstagehandshakeupstreamerranterredcaperred2y9e3w"},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    const utils::Result<std::string> r = internal::EncodeBech32(tc.hrp, tc.values);
    ASSERT_TRUE(r.ok()) << r.error().message();
    EXPECT_EQ(r.value(), tc.text);
  }
}

TEST(EncodeBech32Test, RefusesValuesOf32OrMore) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> values;
    std::string_view message;
  };
  // In the last case 31 is the largest value accepted, 40 stops the scan at position 1, and 64 is
  // never reached.
  const Case cases[] = {
      {"32 after three good values", {0, 1, 2, 32}, "invalid 5-bit value 32 at position 3"},
      {"255 first", {255, 0}, "invalid 5-bit value 255 at position 0"},
      {"first bad value is named", {31, 40, 64}, "invalid 5-bit value 40 at position 1"},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    const utils::Result<std::string> r = internal::EncodeBech32("kor", tc.values);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message(), tc.message);
  }
}

// Bit patterns regrouped by hand.
TEST(ConvertBitsTest, EightToFiveWithPadding) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> in;
    std::vector<std::uint8_t> out;
  };
  const Case cases[] = {
      {"empty", {}, {}},
      {"one zero byte: 5 + 3 bits", {0x00}, {0, 0}},
      // 11111 111(00)
      {"leftover bits go high", {0xff}, {31, 28}},
      // 10000 000(00)
      {"high bit", {0x80}, {16, 0}},
      // 00000 001(00)
      {"low bit", {0x01}, {0, 4}},
      // 11000 11110 10011 0(0000)
      {"two bytes: one leftover bit", {0xc7, 0xa6}, {24, 30, 19, 0}},
      {"five bytes fill eight groups exactly",
       {0xff, 0xff, 0xff, 0xff, 0xff},
       {31, 31, 31, 31, 31, 31, 31, 31}},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    // Fresh for each case, because ConvertBits appends to what the vector already holds.
    std::vector<std::uint8_t> out;
    // The extra parentheses keep the macro from splitting its argument at the commas between the
    // template arguments.
    ASSERT_TRUE((internal::ConvertBits<8, 5, true>(out, tc.in)));
    EXPECT_EQ(out, tc.out);
  }
}

TEST(ConvertBitsTest, FiveToEightWithoutPadding) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> in;
    std::optional<std::vector<std::uint8_t>> out;  // nullopt: refused
  };
  // A lone 0 is refused though its bits are zero: 5 leftover bits are not fewer than FromBits. Two
  // zeros make 10 bits, one byte and 2 droppable bits.
  const Case cases[] = {
      {"eight values fill five bytes",
       {31, 31, 31, 31, 31, 31, 31, 31},
       std::vector<std::uint8_t>{0xff, 0xff, 0xff, 0xff, 0xff}},
      // 00000 000|01 -> 0x00, leftover "01"
      {"leftover bits not zero", {0, 1}, std::nullopt},
      {"leftover zero bits are dropped", {0, 0}, std::vector<std::uint8_t>{0}},
      {"a whole value left over", {0}, std::nullopt},
      {"value wider than five bits", {32}, std::nullopt},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    std::vector<std::uint8_t> out;
    const bool ok = internal::ConvertBits<5, 8, false>(out, tc.in);
    // Once this holds, ok also means that tc.out has a value to dereference. After a refusal the
    // output is not compared, as it may be partly filled: {0, 1} has already appended 0x00.
    ASSERT_EQ(ok, tc.out.has_value());
    if (ok) {
      EXPECT_EQ(out, *tc.out);
    }
  }
}

}  // namespace
}  // namespace address
