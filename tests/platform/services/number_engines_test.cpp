// The portable number path (used where the standard library lacks floating-point
// to_chars/from_chars) against the standard library's, over the fuzz corpus and hard cases.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "services/numbers.h"

namespace {

// clang-format off
// Texts where a conversion that is not correctly rounded goes wrong: halfway
// cases, the edges of the subnormals and of overflow, long digit strings.
const std::vector<std::string> kHardTexts = {
  "0", "0.0", "1", "0.1", "0.3", "440", "19999.6", "1e23", "8.98846567431158e307",
  "9007199254740993", "9007199254740992.5", "2.2250738585072011e-308",
  "2.2250738585072014e-308", "4.9406564584124654e-324", "2.4703282292062327e-324",
  "2.4703282292062328e-324", "1.7976931348623157e308", "1.7976931348623158e308",
  "1.7976931348623159e308", "1e309", "1e-330", "0e999", "123456789012345678901234567890e-10",
  "0.000000000000000000000000000000000000000000000000000000001",
  "7.038531e-26", "1.00000000000000011102230246251565404236316680908203125",
  "1.00000000000000011102230246251565404236316680908203124",
  "1.00000000000000011102230246251565404236316680908203126",
};
// clang-format on

double nativeParse(const std::string& text, bool* outOfRange) {
  double value = 0;
  auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  *outOfRange = result.ec == std::errc::result_out_of_range;
  // On a range error, as for 1e309, the result is pinned to 0.0, so the bitwise comparison does
  // not depend on what from_chars left in value.
  return *outOfRange ? 0.0 : value;
}

std::string nativeExact(double value, int places) {
  // The largest double has 309 digits before the point, so 400 beyond the requested places leaves
  // room for them and the point. The conversion's error code is not examined, so the buffer has to
  // be large enough.
  std::string digits(400 + places, '\0');
  auto result = std::to_chars(digits.data(), digits.data() + digits.size(), value,
                              std::chars_format::fixed, places);
  digits.resize(static_cast<std::size_t>(result.ptr - digits.data()));
  return digits;
}

// Fraction digits enough to write a double exactly. frexp gives value = m * 2^e with m in [0.5,
// 1), so a 53-bit value is a multiple of 2^(e - 53) and needs at most 53 - e places. For 0.5, e is
// 0 and the result 53; 1e23 has e = 77 and clamps to 0; 5e-324 would give 1126 but clamps to 1074,
// as no double has a bit below 2^-1074.
int placesOf(double value) {
  int exponent = 0;
  std::frexp(value, &exponent);
  return std::clamp(53 - exponent, 0, 1074);
}

// Every unsigned number found in a text: runs of digits, points and
// exponents that the grammar admits.
std::vector<std::string> numbersIn(const std::string& text) {
  std::vector<std::string> found;
  std::size_t i = 0;
  while (i < text.size()) {
    // In "x-1.5e3;" the x ends an empty piece, then "-1.5e3" runs up to the semicolon and loses
    // its sign below, because parseUnsigned takes unsigned text.
    std::size_t end = text.find_first_not_of("0123456789.eE+-", i);
    if (end == std::string::npos) end = text.size();
    std::string piece = text.substr(i, end - i);
    while (!piece.empty() && (piece.front() == '+' || piece.front() == '-')) piece.erase(0, 1);
    int errorPos = 0;
    textToNumber(piece, &errorPos);
    if (!piece.empty() && errorPos == 0) found.push_back(piece);
    // Steps over the separator; at the end of the text this goes one past the size, which ends the
    // loop.
    i = end + 1;
  }
  return found;
}

std::vector<std::string> corpusNumbers() {
  // Starting from the hard cases lets the parse test tell, by the count alone, whether the corpus
  // added anything.
  std::vector<std::string> texts = kHardTexts;
  const std::filesystem::path corpus = std::filesystem::path(MIRANOX_SOURCE_DIR) / "fuzz/corpus";
  for (const auto& entry : std::filesystem::recursive_directory_iterator(corpus)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    for (std::string& n : numbersIn(content.str())) texts.push_back(std::move(n));
  }
  return texts;
}

TEST(PortableNumbers, ParseAgreesWithTheStandardLibrary) {
  const std::vector<std::string> texts = corpusNumbers();
  ASSERT_GT(texts.size(), kHardTexts.size()) << "the fuzz corpus gave no numbers";
  for (const std::string& text : texts) {
    bool nativeRange = false, portableRange = false;
    double native = nativeParse(text, &nativeRange);
    double portable = portable_numbers::parseUnsigned(text, &portableRange);
    EXPECT_EQ(nativeRange, portableRange) << text;
    // Comparing bytes catches a last-bit difference and also tells 0.0 from -0.0, which == would
    // not.
    EXPECT_EQ(std::memcmp(&native, &portable, sizeof native), 0) << text;
  }
}

TEST(PortableNumbers, ExactDecimalAgreesWithTheStandardLibrary) {
  std::vector<double> values = {0.0,
                                5e-324,
                                2.2250738585072009e-308,
                                2.2250738585072014e-308,
                                std::numeric_limits<double>::max(),
                                0.5,
                                1.0,
                                1e22,
                                1e23};
  for (const std::string& text : corpusNumbers()) {
    bool outOfRange = false;
    double value = nativeParse(text, &outOfRange);
    // Texts beyond the range have no double of their own to print.
    if (!outOfRange) values.push_back(value);
  }
  for (double value : values) {
    const int places = placesOf(value);
    EXPECT_EQ(portable_numbers::exactDecimal(value, places), nativeExact(value, places)) << value;
    // The value is already exact at places, so three more must only append zeros, without rounding
    // or stray digits.
    EXPECT_EQ(portable_numbers::exactDecimal(value, places + 3), nativeExact(value, places + 3))
        << value;
  }
}

}  // namespace
