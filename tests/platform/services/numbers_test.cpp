// Tests of the number services: the text-to-number grammar, fixed notation
// with halves rounded away from zero, rounding and truncation.
#include "services/numbers.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>

#include "support/files.h"

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

struct ParseCase {
  const char* text;
  double value;
};

// clang-format off
constexpr ParseCase kAccepted[] = {
  {"0",              0.0},
  {"440",            440.0},
  {"1e3",            1000.0},     // an exponent instead of digits
  {"+1000",          1000.0},     // a plus sign
  {"20.4",           20.4},
  {"19999.6",        19999.6},
  {"50000",          50000.0},
  {"-5",             -5.0},
  {".5",             0.5},        // a point and digits alone
  {"-.25",           -0.25},
  {"   7",           7.0},        // leading blanks are skipped
  {"1E+2",           100.0},
  {"2.5e-1",         0.25},
  {"007.50",         7.5},
  {"1e400",          kInf},       // too large for a double
  {"-1e400",         -kInf},
  {"1e-400",         0.0},        // too small: zero
  {"0e999999999999", 0.0},
  {"1e99999999999999999999",  kInf},  // an exponent longer than any integer
  {"1e-99999999999999999999", 0.0},
};
// clang-format on

TEST(TextToNumber, AcceptsTheGrammar) {
  for (const ParseCase& c : kAccepted) {
    int errorPos = -1;
    double value = textToNumber(c.text, &errorPos);
    EXPECT_EQ(errorPos, 0) << c.text;
    EXPECT_EQ(value, c.value) << c.text;
  }
}

struct RejectCase {
  const char* text;
  int errorPos;  // 1-based; one past the end when the text stops too soon
};

// clang-format off
constexpr RejectCase kRejected[] = {
  {"",          1},
  {"   ",       4},   // blanks alone are no number
  {"+",         2},
  {"-",         2},
  {".",         2},   // a point needs digits after it
  {"1.",        3},   // so does a point after digits
  {"e5",        1},   // an exponent needs digits before it
  {"1e",        3},
  {"1e+",       4},
  {"1 ",        2},   // trailing blanks are an error
  {"\t1",       1},   // only code 32 counts as a blank
  {"440Hz",     4},   // a unit after the number
  {"abc",       1},
  {"--5",       2},
  {"1.5.3",     4},
  {"1e3.5",     4},
  {"0x10",      2},
  {"inf",       1},
  {"nan",       1},
  {"1,5",       2},   // a comma is never a decimal point
  {"+-1",       2},
  {"5-",        2},
};
// clang-format on

TEST(TextToNumber, RejectsEverythingElseWithItsPosition) {
  for (const RejectCase& c : kRejected) {
    int errorPos = 0;
    double value = textToNumber(c.text, &errorPos);
    EXPECT_EQ(errorPos, c.errorPos) << '"' << c.text << '"';
    EXPECT_EQ(value, 0.0) << '"' << c.text << '"';
  }
}

TEST(TextToNumber, NegativeZeroAndEmbeddedNul) {
  EXPECT_TRUE(std::signbit(textToNumber("-0")));
  int errorPos = 0;
  EXPECT_EQ(textToNumber(std::string_view("12\0"
                                          "3",
                                          4),
                         &errorPos),
            0.0);
  EXPECT_EQ(errorPos, 3);
}

TEST(TextToNumber, VeryLongDigitStrings) {
  const std::string nines(100000, '9');
  EXPECT_EQ(textToNumber(nines), kInf);
  EXPECT_EQ(textToNumber("-" + nines), -kInf);
  EXPECT_EQ(textToNumber("0." + std::string(100000, '0') + "1"), 0.0);
  // Many digits that still make an ordinary value: read correctly rounded.
  EXPECT_EQ(textToNumber("1000." + std::string(5000, '0') + "1"), 1000.0);
  EXPECT_EQ(textToNumber(std::string(5000, '0') + "440"), 440.0);
  int errorPos = 0;
  EXPECT_EQ(textToNumber(nines + "x", &errorPos), 0.0);
  EXPECT_EQ(errorPos, 100001);
}

// A locale with a decimal comma for the life of the object, made with
// localedef (from the locales package, which ./dev installs) into a scratch
// folder that LOCPATH names, so the test runs on any machine whatever locales
// it has. error() says what went wrong when it could not be made.
class DecimalCommaLocale {
 public:
  DecimalCommaLocale() {
    if (folder_.path().empty()) {
      error_ = "no scratch folder";
      return;
    }
    const std::string command = "localedef -i de_DE -f ISO-8859-1 '" + folder_.path("de_DE") +
                                "' >'" + folder_.path("localedef.log") + "' 2>&1";
    if (std::system(command.c_str()) != 0) {
      error_ = "localedef could not make de_DE (is the locales package installed?): " +
               readFile(folder_.path("localedef.log"));
      return;
    }
    if (const char* locpath = std::getenv("LOCPATH")) savedLocpath_ = locpath;
    ::setenv("LOCPATH", folder_.path().c_str(), 1);
    if (const char* locale = std::setlocale(LC_NUMERIC, nullptr)) savedLocale_ = locale;
    if (std::setlocale(LC_NUMERIC, "de_DE") == nullptr) {
      error_ = "the made locale does not load";
    } else if (std::string(std::localeconv()->decimal_point) != ",") {
      error_ = "the made locale has no decimal comma";
    }
  }
  ~DecimalCommaLocale() {
    std::setlocale(LC_NUMERIC, savedLocale_.c_str());
    if (savedLocpath_) {
      ::setenv("LOCPATH", savedLocpath_->c_str(), 1);
    } else {
      ::unsetenv("LOCPATH");
    }
  }
  DecimalCommaLocale(const DecimalCommaLocale&) = delete;
  DecimalCommaLocale& operator=(const DecimalCommaLocale&) = delete;

  const std::string& error() const { return error_; }

 private:
  ScratchDir folder_{"miranox-locale"};
  std::string error_;
  std::string savedLocale_ = "C";
  std::optional<std::string> savedLocpath_;
};

TEST(TextToNumber, IgnoresTheLocale) {
  DecimalCommaLocale comma;
  ASSERT_EQ(comma.error(), "");
  EXPECT_EQ(textToNumber("20.4"), 20.4);
  int errorPos = 0;
  EXPECT_EQ(textToNumber("20,4", &errorPos), 0.0);
  EXPECT_EQ(errorPos, 3);
  EXPECT_EQ(formatFixed(8.75, 3, 1), "8.8");
  EXPECT_EQ(formatFixed(-1234.5, 5, 0), "-1235");
}

struct FixedCase {
  double value;
  int width;
  int decimals;
  const char* text;
};

// clang-format off
constexpr FixedCase kFixed[] = {
  // Halves round away from zero, where printf rounds them to even.
  {1234.5,     5, 0, " 1235"},
  {-1234.5,    5, 0, "-1235"},
  {0.5,        1, 0, "1"},
  {-0.5,       1, 0, "-1"},
  {2.5,        1, 0, "3"},
  {-2.5,       1, 0, "-3"},
  {8.75,       3, 1, "8.8"},      // 8.75 is exact in binary
  {-8.75,      3, 1, "-8.8"},
  {0.125,      1, 2, "0.13"},
  // A value just below a half in binary stays below: 0.15 is 0.1499999...
  {0.15,       1, 1, "0.1"},
  {2.675,      1, 2, "2.67"},
  // The speed readouts of the video speed panel.
  {599.76,     3, 0, "600"},
  {79.36,      3, 0, " 79"},
  {31.51,      3, 0, " 32"},
  {8.79,       3, 1, "8.8"},
  {3.91,       3, 1, "3.9"},
  // Width grows when needed; carries run through the point.
  {99.96,      1, 1, "100.0"},
  {9.5,        0, 0, "10"},
  {1000.0,     7, 2, "1000.00"},
  {440.0,      9, 3, "  440.000"},
  {-5.0,       1, 0, "-5"},
  // A result of zero carries no sign.
  {-0.4,       2, 0, " 0"},
  {-0.0,       1, 0, "0"},
  {-0.04,      1, 1, "0.0"},
  {-0.05,      1, 1, "-0.1"},
  // Small and subnormal values.
  {1e-300,     1, 2, "0.00"},
  {5e-324,     1, 0, "0"},
  {0.0,        1, 3, "0.000"},
  // Negative sizes count as zero.
  {12.5,      -4, -2, "13"},
};
// clang-format on

TEST(FormatFixed, RoundsTheLastDecimalHalfAwayFromZero) {
  for (const FixedCase& c : kFixed) {
    EXPECT_EQ(formatFixed(c.value, c.width, c.decimals), c.text)
        << c.value << " width " << c.width << " decimals " << c.decimals;
  }
}

TEST(FormatFixed, NotFiniteValues) {
  EXPECT_EQ(formatFixed(kInf, 5, 1), "  inf");
  EXPECT_EQ(formatFixed(-kInf, 5, 1), " -inf");
  EXPECT_EQ(formatFixed(std::nan(""), 5, 1), "  nan");
  EXPECT_EQ(formatFixed(-std::nan(""), 1, 0), "nan");
}

TEST(FormatFixed, HugeValuesShowEveryDigit) {
  const std::string text = formatFixed(1e308, 3, 0);
  ASSERT_EQ(text.size(), 309u);
  EXPECT_EQ(text.substr(0, 17), "10000000000000000");  // 1e308 is 1.00000000000000001e308
  const std::string largest = formatFixed(std::numeric_limits<double>::max(), 0, 2);
  EXPECT_EQ(largest.substr(0, 6), "179769");
  EXPECT_EQ(largest.size(), 309u + 3u);
  EXPECT_EQ(formatFixed(-1e308, 0, 0).size(), 310u);
}

TEST(FormatFixed, ManyDecimalsGiveTheExactExpansion) {
  // 0.1 is 0.1000000000000000055511151231257827... in binary.
  EXPECT_EQ(formatFixed(0.1, 0, 30), "0.100000000000000005551115123126");
  EXPECT_EQ(formatFixed(0.5, 0, 60), "0." + std::string("5") + std::string(59, '0'));
}

TEST(FormatInteger, PlainDecimal) {
  EXPECT_EQ(formatInteger(0), "0");
  EXPECT_EQ(formatInteger(2026), "2026");
  EXPECT_EQ(formatInteger(-7), "-7");
  EXPECT_EQ(formatInteger(std::numeric_limits<long long>::min()), "-9223372036854775808");
  EXPECT_EQ(formatInteger(std::numeric_limits<long long>::max()), "9223372036854775807");
}

struct RoundCase {
  double value;
  double rounded;
  double truncated;
};

// clang-format off
constexpr RoundCase kRounding[] = {
  { 0.5,           1.0,  0.0},
  {-0.5,          -1.0, -0.0},
  { 1.5,           2.0,  1.0},
  {-1.5,          -2.0, -1.0},
  { 2.5,           3.0,  2.0},
  {-2.5,          -3.0, -2.0},
  { 20.4,         20.0, 20.0},
  { 19999.6,   20000.0, 19999.0},
  {-7.9,          -8.0, -7.0},
  // The largest double below one half must not round up.
  { 0.49999999999999994, 0.0, 0.0},
  { 4503599627370497.0, 4503599627370497.0, 4503599627370497.0},
};
// clang-format on

TEST(Rounding, HalvesAwayFromZeroAndTruncationTowardZero) {
  for (const RoundCase& c : kRounding) {
    EXPECT_EQ(roundHalfAway(c.value), c.rounded) << c.value;
    EXPECT_EQ(truncateTowardZero(c.value), c.truncated) << c.value;
  }
}

TEST(Rounding, ToInt32OnlyWithinRange) {
  EXPECT_EQ(roundToInt32(440.5), 441);
  EXPECT_EQ(roundToInt32(-440.5), -441);
  EXPECT_EQ(roundToInt32(2147483647.4), 2147483647);
  EXPECT_EQ(roundToInt32(-2147483648.4), -2147483647 - 1);
  EXPECT_EQ(roundToInt32(2147483647.5), std::nullopt);
  EXPECT_EQ(roundToInt32(-2147483648.5), std::nullopt);
  EXPECT_EQ(roundToInt32(1e300), std::nullopt);
  EXPECT_EQ(roundToInt32(kInf), std::nullopt);
  EXPECT_EQ(roundToInt32(-kInf), std::nullopt);
  EXPECT_EQ(roundToInt32(std::nan("")), std::nullopt);
}

// The fourth argument's conversions as start-up meets them: the value, and
// the whole number the speaker is asked to play.
TEST(TextToNumber, ToneArgumentCases) {
  struct Row {
    const char* text;
    double value;
    int32_t hz;
  };
  // clang-format off
  constexpr Row kRows[] = {
    {"440",     440.0,   440},
    {"20.4",    20.4,    20},
    {"19999.6", 19999.6, 20000},
    {"1e3",     1000.0,  1000},
    {"+1000",   1000.0,  1000},
    {"50000",   50000.0, 50000},
    {"-5",      -5.0,    -5},
    {"440Hz",   0.0,     0},
    {"abc",     0.0,     0},
  };
  // clang-format on
  for (const Row& row : kRows) {
    const double value = textToNumber(row.text);
    EXPECT_EQ(value, row.value) << row.text;
    EXPECT_EQ(roundToInt32(value), row.hz) << row.text;
  }
}

}  // namespace
