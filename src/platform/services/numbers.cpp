// Text-to-number and number-to-text conversions, rounding and truncation.
#include "services/numbers.h"

#include <locale.h>

#include <algorithm>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <system_error>
#include <vector>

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
#if defined(__cpp_lib_to_chars)
  std::string digits(330 + places, '\0');
  auto result = std::to_chars(digits.data(), digits.data() + digits.size(), magnitude,
                              std::chars_format::fixed, places);
  digits.resize(static_cast<std::size_t>(result.ptr - digits.data()));
  return digits;
#else
  return portable_numbers::exactDecimal(magnitude, places);
#endif
}

// A whole number of any size as base-10^9 limbs, least significant first.
class BigDecimal {
 public:
  explicit BigDecimal(uint64_t value) {
    do {
      limbs_.push_back(static_cast<uint32_t>(value % kBase));
      value /= kBase;
    } while (value != 0);
  }
  void multiply(uint32_t factor) {
    uint64_t carry = 0;
    for (uint32_t& limb : limbs_) {
      uint64_t product = static_cast<uint64_t>(limb) * factor + carry;
      limb = static_cast<uint32_t>(product % kBase);
      carry = product / kBase;
    }
    while (carry != 0) {
      limbs_.push_back(static_cast<uint32_t>(carry % kBase));
      carry /= kBase;
    }
  }
  // times base^exponent, by the largest powers that fit one limb's factor
  void multiplyByPower(uint32_t base, int exponent, uint32_t chunkFactor, int chunkExponent) {
    for (; exponent >= chunkExponent; exponent -= chunkExponent) multiply(chunkFactor);
    uint32_t rest = 1;
    for (; exponent > 0; --exponent) rest *= base;
    multiply(rest);
  }
  std::string digits() const {
    std::string text = std::to_string(limbs_.back());
    for (std::size_t i = limbs_.size() - 1; i-- > 0;) {
      std::string limb = std::to_string(limbs_[i]);
      text.append(9 - limb.size(), '0');
      text += limb;
    }
    return text;
  }

 private:
  static constexpr uint32_t kBase = 1'000'000'000;
  std::vector<uint32_t> limbs_;
};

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
#if defined(__cpp_lib_to_chars)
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
#else
    bool outOfRange = false;
    value = portable_numbers::parseUnsigned(std::string_view(first, last - first), &outOfRange);
    if (outOfRange) value = overflows(text, shape) ? std::numeric_limits<double>::infinity() : 0.0;
#endif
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

std::string portable_numbers::exactDecimal(double magnitude, int places) {
  // magnitude = m * 2^e exactly, with m a whole number below 2^53.
  int binaryExponent = 0;
  std::frexp(magnitude, &binaryExponent);
  const int e = std::max(binaryExponent - 53, -1074);
  const auto m = static_cast<uint64_t>(std::ldexp(magnitude, -e));
  BigDecimal number(m);
  int fractionDigits = 0;
  if (e >= 0) {
    number.multiplyByPower(2, e, 1u << 29, 29);
  } else {
    // m / 2^k = m * 5^k / 10^k
    number.multiplyByPower(5, -e, 1'220'703'125u, 13);
    fractionDigits = -e;
  }
  std::string digits = number.digits();
  if (digits.size() <= static_cast<std::size_t>(fractionDigits)) {
    digits.insert(0, static_cast<std::size_t>(fractionDigits) + 1 - digits.size(), '0');
  }
  std::string whole = digits.substr(0, digits.size() - static_cast<std::size_t>(fractionDigits));
  std::string fraction = digits.substr(whole.size());
  // Exact already: only zeros are added.
  fraction.resize(static_cast<std::size_t>(std::max(places, 0)), '0');
  return places > 0 ? whole + "." + fraction : whole;
}

double portable_numbers::parseUnsigned(std::string_view text, bool* outOfRange) {
  // strtod reads the C locale's decimal point: read through a locale of
  // our own, so that the program's locale never changes the result.
  static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  const std::string copy(text);
  double value = strtod_l(copy.c_str(), nullptr, cLocale);
  const std::string_view mantissa = std::string_view(copy).substr(0, copy.find_first_of("eE"));
  const bool allZero = mantissa.find_first_of("123456789") == std::string_view::npos;
  *outOfRange = std::isinf(value) || (value == 0.0 && !allZero);
  if (*outOfRange) value = 0.0;
  return value;
}
