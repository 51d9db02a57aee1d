#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "json/json.h"
#include "json/testing/helpers.h"
#include "json/testing/round_trip.h"

namespace json {
namespace {

using testing::Describe;

// ---------------------------------------------------------------------------
// JSONTestSuite (test_parsing): y_ files must be read, n_ files refused;
// each i_ file is pinned below, as are the compact forms of some y_ files.

enum class Outcome { Accepted, Invalid };

// For a compact form identical to the file, which has no whitespace.
constexpr std::string_view AsInFile = "<as in the file>";

struct SuiteCase {
  std::string_view file;
  Outcome outcome;
  std::string_view compact;  // empty when not pinned
};

constexpr SuiteCase SuiteCases[] = {
    // Numbers a double cannot hold are written as they stand.
    {"i_number_double_huge_neg_exp.json", Outcome::Accepted, "[123.456e-789]"},
    {"i_number_huge_exp.json", Outcome::Accepted, AsInFile},
    {"i_number_neg_int_huge_exp.json", Outcome::Accepted, "[-1e+9999]"},
    {"i_number_pos_double_huge_exp.json", Outcome::Accepted, "[1.5e+9999]"},
    {"i_number_real_neg_overflow.json", Outcome::Accepted, "[-123123e100000]"},
    {"i_number_real_pos_overflow.json", Outcome::Accepted, "[123123e100000]"},
    {"i_number_real_underflow.json", Outcome::Accepted, "[123e-10000000]"},
    {"i_number_too_big_neg_int.json", Outcome::Accepted, "[-123123123123123123123123123123]"},
    // 1e20 is a double, and its own shortest form.
    {"i_number_too_big_pos_int.json", Outcome::Accepted, "[100000000000000000000]"},
    {"i_number_very_big_negative_int.json", Outcome::Accepted,
     "[-237462374673276894279832749832423479823246327846]"},
    // Escaped surrogates that are not a pair.
    {"i_object_key_lone_2nd_surrogate.json", Outcome::Accepted, "{\"" FFFD "\":0}"},
    {"i_string_1st_surrogate_but_2nd_missing.json", Outcome::Accepted, "[\"" FFFD "\"]"},
    {"i_string_1st_valid_surrogate_2nd_invalid.json", Outcome::Accepted, "[\"" FFFD "\xE1\x88\xB4\"]"},
    {"i_string_incomplete_surrogate_and_escape_valid.json", Outcome::Accepted, "[\"" FFFD "\\n\"]"},
    {"i_string_incomplete_surrogate_pair.json", Outcome::Accepted, "[\"" FFFD "a\"]"},
    {"i_string_incomplete_surrogates_escape_valid.json", Outcome::Accepted, "[\"" FFFD FFFD "\\n\"]"},
    {"i_string_invalid_lonely_surrogate.json", Outcome::Accepted, "[\"" FFFD "\"]"},
    {"i_string_invalid_surrogate.json", Outcome::Accepted, "[\"" FFFD "abc\"]"},
    {"i_string_inverted_surrogates_U+1D11E.json", Outcome::Accepted, "[\"" FFFD FFFD "\"]"},
    {"i_string_lone_second_surrogate.json", Outcome::Accepted, "[\"" FFFD "\"]"},
    // Ill-formed UTF-8 inside texts: one U+FFFD per byte that begins no
    // well-formed sequence.
    {"i_string_UTF-8_invalid_sequence.json", Outcome::Accepted, "[\"\xE6\x97\xA5\xD1\x88" FFFD "\"]"},
    {"i_string_UTF8_surrogate_U+D800.json", Outcome::Accepted, "[\"" FFFD FFFD FFFD "\"]"},
    {"i_string_invalid_utf-8.json", Outcome::Accepted, "[\"" FFFD "\"]"},
    {"i_string_iso_latin_1.json", Outcome::Accepted, "[\"" FFFD "\"]"},
    {"i_string_lone_utf8_continuation_byte.json", Outcome::Accepted, "[\"" FFFD "\"]"},
    {"i_string_not_in_unicode_range.json", Outcome::Accepted, "[\"" FFFD FFFD FFFD FFFD "\"]"},
    {"i_string_overlong_sequence_2_bytes.json", Outcome::Accepted, "[\"" FFFD FFFD "\"]"},
    {"i_string_overlong_sequence_6_bytes.json", Outcome::Accepted, "[\"" FFFD FFFD FFFD FFFD FFFD FFFD "\"]"},
    {"i_string_overlong_sequence_6_bytes_null.json", Outcome::Accepted,
     "[\"" FFFD FFFD FFFD FFFD FFFD FFFD "\"]"},
    {"i_string_truncated-utf-8.json", Outcome::Accepted, "[\"" FFFD FFFD "\"]"},
    // Not UTF-8 JSON at all, or with a byte-order mark.
    {"i_string_UTF-16LE_with_BOM.json", Outcome::Invalid, ""},
    {"i_string_utf16BE_no_BOM.json", Outcome::Invalid, ""},
    {"i_string_utf16LE_no_BOM.json", Outcome::Invalid, ""},
    {"i_structure_UTF-8_BOM_empty_object.json", Outcome::Invalid, ""},
    {"i_structure_500_nested_arrays.json", Outcome::Accepted, AsInFile},
    // Some y_ files whose compact form shows the writer's rules.
    {"y_number.json", Outcome::Accepted, "[1.23e+67]"},
    {"y_number_0e+1.json", Outcome::Accepted, "[0]"},
    {"y_number_double_close_to_zero.json", Outcome::Accepted, "[-1e-78]"},
    {"y_number_int_with_exp.json", Outcome::Accepted, "[200]"},
    {"y_number_minus_zero.json", Outcome::Accepted, "[-0]"},
    {"y_number_real_capital_e.json", Outcome::Accepted, "[1e+22]"},
    {"y_number_real_capital_e_neg_exp.json", Outcome::Accepted, "[0.01]"},
    {"y_number_real_capital_e_pos_exp.json", Outcome::Accepted, "[100]"},
    {"y_number_real_fraction_exponent.json", Outcome::Accepted, "[1.23456e+80]"},
    {"y_object_duplicated_key.json", Outcome::Accepted, R"({"a":"c"})"},
    {"y_object_escaped_null_in_key.json", Outcome::Accepted, R"({"foo\u0000bar":42})"},
    {"y_object_extreme_numbers.json", Outcome::Accepted, R"({"max":1e+28,"min":-1e+28})"},
    {"y_string_allowed_escapes.json", Outcome::Accepted, R"(["\"\\/\b\f\n\r\t"])"},
    {"y_string_u+2028_line_sep.json", Outcome::Accepted, R"(["\u2028"])"},
    {"y_string_u+2029_par_sep.json", Outcome::Accepted, R"(["\u2029"])"},
    {"y_string_unescaped_char_delete.json", Outcome::Accepted, "[\"\x7F\"]"},
    {"y_structure_lonely_negative_real.json", Outcome::Accepted, "-0.1"},
};

struct SuiteFile {
  std::string name;
  std::string bytes;
};

// The suite's own files are named y_, n_ or i_ and end in .json; a folder
// copied on a Mac may also hold .DS_Store and AppleDouble "._" files.
bool IsSuiteFileName(std::string_view name) {
  return name.size() > 2 + 5 && (name[0] == 'y' || name[0] == 'n' || name[0] == 'i') && name[1] == '_' &&
         name.ends_with(".json");
}

std::vector<SuiteFile> SuiteFiles(const std::filesystem::path& dir = JSON_TEST_SUITE_DIR) {
  std::vector<SuiteFile> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (!entry.is_regular_file() || !IsSuiteFileName(name)) continue;
    files.push_back({name, testing::ReadFile(entry.path())});
  }
  std::sort(files.begin(), files.end(),
            [](const SuiteFile& a, const SuiteFile& b) { return a.name < b.name; });
  return files;
}

const SuiteCase* PinnedCase(std::string_view file) {
  for (const SuiteCase& c : SuiteCases) {
    if (c.file == file) return &c;
  }
  return nullptr;
}

// Whether the suite says the file must be read: y_ yes, n_ no, i_ as
// pinned. Fails the test for a file it has no answer for.
std::optional<Outcome> ExpectedOutcome(const SuiteFile& f) {
  const SuiteCase* pinned = PinnedCase(f.name);
  if (f.name.starts_with("y_")) {
    if (pinned) {
      EXPECT_EQ(pinned->outcome, Outcome::Accepted);
    }
    return Outcome::Accepted;
  }
  if (f.name.starts_with("n_")) {
    EXPECT_EQ(pinned, nullptr) << "n_ files need no row";
    return Outcome::Invalid;
  }
  if (pinned) return pinned->outcome;
  ADD_FAILURE() << f.name << " has no row in SuiteCases";
  return std::nullopt;
}

TEST(JsonTestSuite, Parsing) {
  const std::vector<SuiteFile> files = SuiteFiles();
  ASSERT_FALSE(files.empty()) << JSON_TEST_SUITE_DIR;

  for (const SuiteFile& f : files) {
    SCOPED_TRACE(f.name);
    const std::optional<Outcome> outcome = ExpectedOutcome(f);
    if (!outcome) continue;
    ReadResult r = Read(f.bytes);
    if (*outcome == Outcome::Invalid) {
      ASSERT_FALSE(r.ok()) << WriteCompact(r.value().root()).substr(0, 200);
      EXPECT_EQ(r.error().code, ReadError::Code::Invalid);
      EXPECT_LE(r.error().offset, f.bytes.size());
      continue;
    }
    ASSERT_TRUE(r.ok()) << Describe(r.error());
    const SuiteCase* pinned = PinnedCase(f.name);
    if (pinned && !pinned->compact.empty()) {
      const std::string_view expected =
          pinned->compact == AsInFile ? std::string_view(f.bytes) : pinned->compact;
      EXPECT_EQ(WriteCompact(r.value().root()), expected);
    }
  }

  // Every row names a file that is there.
  for (const SuiteCase& c : SuiteCases) {
    EXPECT_TRUE(std::any_of(files.begin(), files.end(), [&](const SuiteFile& f) { return f.name == c.file; }))
        << c.file << " is not in " << JSON_TEST_SUITE_DIR;
  }
}

TEST(JsonTestSuite, LoaderReadsOnlyTheSuitesFiles) {
  const std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) / "json_suite_loader_test";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir / "y_folder.json");
  const char* const files[] = {
      "y_a.json",  "n_b.json",     "i_c.json",          // the suite's
      ".DS_Store", "._y_a.json",   "README.md", "y_d",  // not the suite's
      "x_e.json",  "y_.json.orig",
  };
  for (const char* name : files) std::ofstream(dir / name) << "[]";
  std::vector<std::string> names;
  for (const SuiteFile& f : SuiteFiles(dir)) names.push_back(f.name);
  EXPECT_EQ(names, (std::vector<std::string>{"i_c.json", "n_b.json", "y_a.json"}));
  std::filesystem::remove_all(dir);
}

// ---------------------------------------------------------------------------
// Round trip

// Every file the suite accepts, and every one of its files that is refused,
// through every reader and the writer (testing/round_trip.h).
TEST(JsonRoundTrip, SuiteFilesKeepEveryProperty) {
  for (const SuiteFile& f : SuiteFiles()) {
    SCOPED_TRACE(f.name);
    EXPECT_EQ(testing::RoundTripFault(f.bytes), std::nullopt);
  }
}

}  // namespace
}  // namespace json
