// Text-to-number and number-to-text conversions, rounding and truncation.
#include "services/numbers.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <system_error>

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Where the parts of a number lie in the text, found by the grammar check.
struct NumberShape {
  bool negative = false;
  std::size_t intBegin = 0, intEnd = 0;    // digits before the point
  std::size_t fracBegin = 0, fracEnd = 0;  // digits after the point
  int64_t exponent = 0;                    // saturated at +-kExponentLimit
};

// Far beyond any exponent a double can use, small enough that adding a digit
// count to it cannot overflow.
constexpr int64_t kExponentLimit = 1'000'000'000;

// Checks the text against the number grammar:
//
//   blanks* [+-]? ( digits ( '.' digits )? | '.' digits ) ( [Ee] [+-]? digits )?
//
// A fraction is a point followed by at least one digit, so "1." and "." are
// not numbers, while ".5" is; "e5", "+" and the empty text are not numbers
// either. Returns 0 when the whole text fits, else the 1-based position of
// the first character that does not fit (one past the end when the text
// stops where more was needed).
int checkNumber(std::string_view text, NumberShape* shape) {
  const std::size_t n = text.size();
  auto errorAt = [](std::size_t i) {
    // Positions are reported as int; a text longer than that reports the
    // largest position, which is still non-zero.
    return static_cast<int>(std::min<std::size_t>(i + 1, std::numeric_limits<int>::max()));
  };
  std::size_t i = 0;
  while (i < n && text[i] == ' ') ++i;
  if (i < n && (text[i] == '+' || text[i] == '-')) {
    shape->negative = text[i] == '-';
    ++i;
  }
  shape->intBegin = i;
  while (i < n && isDigit(text[i])) ++i;
  shape->intEnd = i;
  shape->fracBegin = shape->fracEnd = i;
  if (i < n && text[i] == '.') {
    ++i;
    shape->fracBegin = i;
    while (i < n && isDigit(text[i])) ++i;
    shape->fracEnd = i;
    if (shape->fracEnd == shape->fracBegin) return errorAt(i);
  } else if (shape->intEnd == shape->intBegin) {
    return errorAt(i);
  }
  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool negativeExponent = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) {
      negativeExponent = text[i] == '-';
      ++i;
    }
    const std::size_t digitsBegin = i;
    int64_t exponent = 0;
    while (i < n && isDigit(text[i])) {
      exponent = std::min(exponent * 10 + (text[i] - '0'), kExponentLimit);
      ++i;
    }
    if (i == digitsBegin) return errorAt(i);
    shape->exponent = negativeExponent ? -exponent : exponent;
  }
  if (i != n) return errorAt(i);
  return 0;
}

// For a number too large or too small for a double: true when it is too
// large. The decimal exponent of its first non-zero digit decides.
bool overflows(std::string_view text, const NumberShape& shape) {
  std::size_t first = shape.intBegin;
  while (first < shape.intEnd && text[first] == '0') ++first;
  int64_t magnitude;
  if (first < shape.intEnd) {
    magnitude = static_cast<int64_t>(std::min<std::size_t>(shape.intEnd - first, kExponentLimit));
  } else {
    std::size_t firstFrac = shape.fracBegin;
    while (firstFrac < shape.fracEnd && text[firstFrac] == '0') ++firstFrac;
    magnitude =
        -static_cast<int64_t>(std::min<std::size_t>(firstFrac - shape.fracBegin, kExponentLimit));
  }
  return magnitude + shape.exponent > 0;
}

// The exact decimal expansion of a finite, non-negative double in fixed
// notation: every digit a double has, so no rounding has happened yet.
std::string exactDecimal(double magnitude) {
  int binaryExponent = 0;
  std::frexp(magnitude, &binaryExponent);
  // magnitude = m * 2^(binaryExponent - 53) with a 53-bit m: that many
  // fractional bits need as many decimal places, and 1074 covers the
  // smallest subnormal.
  const int places = std::clamp(53 - binaryExponent, 0, 1074);
  std::string digits(330 + places, '\0');
  auto result = std::to_chars(digits.data(), digits.data() + digits.size(), magnitude,
                              std::chars_format::fixed, places);
  digits.resize(static_cast<std::size_t>(result.ptr - digits.data()));
  return digits;
}

// Adds one to the last digit of a string of digits and points, carrying.
void incrementLastDigit(std::string& number) {
  for (std::size_t i = number.size(); i-- > 0;) {
    if (number[i] == '.') continue;
    if (number[i] != '9') {
      ++number[i];
      return;
    }
    number[i] = '0';
  }
  number.insert(number.begin(), '1');
}

std::string padLeft(std::string text, int width) {
  if (width > 0 && text.size() < static_cast<std::size_t>(width)) {
    text.insert(0, static_cast<std::size_t>(width) - text.size(), ' ');
  }
  return text;
}

}  // namespace

double textToNumber(std::string_view text, int* errorPos) {
  NumberShape shape;
  int error = checkNumber(text, &shape);
  double value = 0.0;
  if (error == 0) {
    // from_chars takes no leading plus sign, so it reads the number without
    // its sign and the sign is applied afterwards.
    const char* first = text.data() + shape.intBegin;
    const char* last = text.data() + text.size();
    auto result = std::from_chars(first, last, value, std::chars_format::general);
    if (result.ec == std::errc::result_out_of_range) {
      value = overflows(text, shape) ? std::numeric_limits<double>::infinity() : 0.0;
    } else if (result.ec != std::errc{} || result.ptr != last) {
      // The grammar admits only what from_chars reads in full; this guards
      // against the two ever disagreeing.
      value = 0.0;
      error = static_cast<int>(std::min<std::size_t>(
          static_cast<std::size_t>(result.ptr - text.data()) + 1, std::numeric_limits<int>::max()));
    }
    if (shape.negative && error == 0) value = -value;
  }
  if (errorPos) *errorPos = error;
  return value;
}

// A value that rounds to zero is written without a sign: -0.4 with no
// decimals is "0", as a reader expects, not printf's "-0".
std::string formatFixed(double value, int width, int decimals) {
  if (std::isnan(value)) return padLeft("nan", width);
  if (std::isinf(value)) return padLeft(value < 0 ? "-inf" : "inf", width);
  decimals = std::max(decimals, 0);

  std::string number = exactDecimal(std::fabs(value));
  std::size_t point = number.find('.');
  if (point == std::string::npos) {
    point = number.size();
    number += '.';
  }
  const std::size_t keep = point + 1 + static_cast<std::size_t>(decimals);
  if (number.size() > keep) {
    // The exact expansion is at hand, so a first dropped digit of 5 or more
    // means the rest is at least half a unit: round away from zero.
    const bool roundUp = number[keep] >= '5';
    number.resize(keep);
    if (roundUp) incrementLastDigit(number);
  } else {
    number.append(keep - number.size(), '0');
  }
  if (decimals == 0) number.pop_back();  // the point

  const bool allZero = number.find_first_not_of("0.") == std::string::npos;
  if (std::signbit(value) && !allZero) number.insert(number.begin(), '-');
  return padLeft(std::move(number), width);
}

std::string formatInteger(long long value) {
  char buffer[24];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

double roundHalfAway(double value) { return std::round(value); }

std::optional<int32_t> roundToInt32(double value) {
  if (!std::isfinite(value)) return std::nullopt;
  const double rounded = std::round(value);
  if (rounded < -2147483648.0 || rounded > 2147483647.0) return std::nullopt;
  return static_cast<int32_t>(rounded);
}

double truncateTowardZero(double value) { return std::trunc(value); }
