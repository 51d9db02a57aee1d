// File: number_cases.h
//
// For the json library's tests only: numbers as read and as the writer must
// write them, worked out by hand from the rules of the number notation (the
// shortest digits that read back to the same double, when they have the
// same decimal value as the text; the text as it stands otherwise).

#ifndef JSON_TESTING_NUMBER_CASES_H_
#define JSON_TESTING_NUMBER_CASES_H_

#include <string_view>

namespace json::testing {

struct NumberCase {
  std::string_view input;
  std::string_view written;
};

// Each number is read inside an array and written compact. Where the
// shortest double form has another decimal value than the text, the text is
// kept as it stands.
inline constexpr NumberCase NumberCases[] = {
    // Shortest double form.
    {"0", "0"},
    {"-0", "-0"},
    {"-0.0", "-0"},
    {"0.000", "0"},
    {"0e10", "0"},
    {"-0e-5", "-0"},
    {"1", "1"},
    {"-1", "-1"},
    {"1.0", "1"},
    {"1E5", "100000"},
    {"1e05", "100000"},
    {"1E+2", "100"},
    {"1e+0", "1"},
    {"20e1", "200"},
    {"100e-2", "1"},
    {"0.1e1", "1"},
    {"-1.25e2", "-125"},
    {"12.50", "12.5"},
    {"2.5", "2.5"},
    {"0.1", "0.1"},
    {"0.30", "0.3"},
    {"5e-1", "0.5"},
    {"1E-2", "0.01"},
    {"123.456", "123.456"},
    {"9007199254740992", "9007199254740992"},
    {"123456789e12", "123456789000000000000"},
    {"100000000000000000000", "100000000000000000000"},
    {"1e20", "100000000000000000000"},
    {"9.999999999999999e20", "999999999999999900000"},
    {"1e21", "1e+21"},
    {"-1e21", "-1e+21"},
    {"1e22", "1e+22"},
    // 1e23 is not a double; "1e23" still reads back to the nearest one.
    {"1e23", "1e+23"},
    {"1e24", "1e+24"},
    {"8.41e21", "8.41e+21"},
    {"1e100", "1e+100"},
    {"1.5e300", "1.5e+300"},
    {"1.7976931348623157e308", "1.7976931348623157e+308"},
    {"0.000001", "0.000001"},
    {"1e-6", "0.000001"},
    {"-0.000001", "-0.000001"},
    {"0.000001234", "0.000001234"},
    {"4.35e-6", "0.00000435"},
    {"9.99e-7", "9.99e-7"},
    {"0.0000001", "1e-7"},
    {"-1e-7", "-1e-7"},
    {"123e-9", "1.23e-7"},
    {"1.5e-10", "1.5e-10"},
    {"5e-324", "5e-324"},
    // Subnormal: strtod reports ERANGE for these, from_chars does not.
    {"5.0e-324", "5e-324"},
    {"1.0e-310", "1e-310"},
    {"-1.0e-310", "-1e-310"},
    // Zero with an exponent beyond any integer.
    {"0e99999999999999999999", "0"},
    {"-0.0e-99999999999999999999", "-0"},
    // As they stand.
    {"12345678901234567890", "12345678901234567890"},
    {"18446744073709551615", "18446744073709551615"},
    {"18446744073709551616", "18446744073709551616"},
    {"9007199254740993", "9007199254740993"},
    {"1152921504606846976", "1152921504606846976"},
    {"-1152921504606846976", "-1152921504606846976"},
    {"999999999999999999999", "999999999999999999999"},
    {"123456789012345678901234567890", "123456789012345678901234567890"},
    {"0.30000000000000001", "0.30000000000000001"},
    {"0.1000000000000000055511151231257827", "0.1000000000000000055511151231257827"},
    {"4.9406564584124654e-324", "4.9406564584124654e-324"},
    {"1e400", "1e400"},
    {"1E400", "1E400"},
    {"-1e400", "-1e400"},
    {"1e-400", "1e-400"},
    {"-1e-400", "-1e-400"},
};

}  // namespace json::testing

#endif  // JSON_TESTING_NUMBER_CASES_H_
