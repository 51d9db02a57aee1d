// File: address.h
//
// Text forms of addresses: the BIP-173 Bech32 form of a byte string under a
// human-readable prefix, and the chain-qualified form "ALIAS-PREFIX1...".

#ifndef ADDRESS_ADDRESS_H_
#define ADDRESS_ADDRESS_H_

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "utils/result.h"

namespace address {

// The bytes of an address could not be regrouped into 5-bit values.
extern const utils::Error errBits8To5;

// FormatBech32
//
// Encodes `payload` as Bech32 (BIP-173, checksum constant 1) under the
// prefix `hrp`. The bytes are regrouped into 5-bit values, the last group
// padded with zero bits. The prefix is written, and enters the checksum, in
// lower case (ASCII letters only); its characters are not otherwise checked
// and the length of the result is not limited.
//
// Errors: `errBits8To5` if the payload cannot be regrouped; an error from
// the encoder ("invalid 5-bit value 32 at position 3") is passed up
// unchanged.
//
// Example:
//   FormatBech32("kor", {})  // "kor1xd9m46"
utils::Result<std::string> FormatBech32(std::string_view hrp, std::span<const std::uint8_t> payload);

// Format
//
// The address `addr` as `chainIDAlias` + "-" + FormatBech32(hrp, addr).
// The alias is used as given: an empty alias gives a text starting with "-",
// and its case is kept.
//
// Errors: those of FormatBech32, unchanged.
//
// Example:
//   Format("P", "kor", bytes)  // "P-kor1c7nxvmwh270a0xckteg3f29qmuxp6md4rqs688"
//   // for the 20 bytes c7a6666dd7579fd79b165e5114a8a0df0c1d6db5
utils::Result<std::string> Format(std::string_view chainIDAlias, std::string_view hrp,
                                  std::span<const std::uint8_t> addr);

}  // namespace address

#endif  // ADDRESS_ADDRESS_H_
