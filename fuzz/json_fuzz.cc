// File: json_fuzz.cc
//
// libFuzzer target for the JSON reader and writer: any bytes, through every
// reader and the writer, must keep the properties of
// json/testing/round_trip.h. A text that is refused needs only to be refused
// alike by every reader.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "json/testing/round_trip.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  if (const std::optional<std::string> fault = json::testing::RoundTripFault(input)) {
    std::fprintf(stderr, "json_fuzz: %s (input of %zu bytes)\n", fault->c_str(), size);
    std::abort();
  }
  return 0;
}
