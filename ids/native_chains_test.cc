/*
 * Checks each well-known chain identifier against a hand-written table of letters and ASCII codes,
 * and checks that the exported list follows the table's order.
 */
#include "ids/native_chains.h"

#include <cstddef>
#include <cstdint>

#include <gtest/gtest.h>

namespace ids {
namespace {

struct NativeChain {
  const char* name;
  // Points at the constant itself, so the address also tells one row from another in AllDistinct.
  const ID* id;
  char letter;
  std::uint8_t byte;  // the letter's ASCII code, from the ASCII table
};

// In declaration order.
constexpr NativeChain Cases[] = {
    {"PChainID", &PChainID, 'P', 0x50}, {"CChainID", &CChainID, 'C', 0x43},
    {"XChainID", &XChainID, 'X', 0x58}, {"QChainID", &QChainID, 'Q', 0x51},
    {"AChainID", &AChainID, 'A', 0x41}, {"BChainID", &BChainID, 'B', 0x42},
    {"TChainID", &TChainID, 'T', 0x54}, {"ZChainID", &ZChainID, 'Z', 0x5A},
    {"GChainID", &GChainID, 'G', 0x47}, {"IChainID", &IChainID, 'I', 0x49},
    {"KChainID", &KChainID, 'K', 0x4B}, {"DChainID", &DChainID, 'D', 0x44},
};

// Known while compiling, so it can be used in constant expressions.
static_assert(PChainID[nativeChainLetterPos] == 0x50);

TEST(NativeChainsTest, LastByteIsTheLetterAndTheRestZero) {
  // The loop below uses one index for both lists, so a difference in length must end the test
  // here.
  ASSERT_EQ(NativeChainIDs.size(), std::size(Cases));
  for (std::size_t i = 0; i < std::size(Cases); ++i) {
    const NativeChain& tc = Cases[i];
    SCOPED_TRACE(tc.name);
    for (std::size_t b = 0; b < 31; ++b) {
      EXPECT_EQ((*tc.id)[b], 0) << "byte " << b;
    }
    ASSERT_EQ(tc.id->size(), 32u);
    EXPECT_EQ((*tc.id)[31], tc.byte);
    EXPECT_EQ(*tc.id, NativeChainID(tc.letter));
    EXPECT_EQ(NativeChainIDs[i], *tc.id) << "position " << i << " of the list";
  }
}

TEST(NativeChainsTest, AllDistinct) {
  for (const NativeChain& a : Cases) {
    for (const NativeChain& b : Cases) {
      // Skips a row paired with itself, by address, so two constants with equal bytes are still
      // compared and reported.
      if (a.id == b.id) continue;
      EXPECT_NE(*a.id, *b.id) << a.name << " and " << b.name;
    }
  }
}

}  // namespace
}  // namespace ids
