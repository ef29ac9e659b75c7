// Parsing "N" and "N/D" frame rates into fractions in lowest terms.
#include "frame_rate.h"

#include <numeric>

#include "option_table.h"

namespace {

// kMaxFrameRateTerm has 7 digits.
bool parseWhole(const std::string& text, int64_t* value) {
  return parseWholeNumber(text, 7, value);
}

}  // namespace

bool parseFrameRate(const std::string& text, FrameRate* rate) {
  const std::size_t slash = text.find('/');
  FrameRate result;
  // Without a slash, find gives npos and substr takes the whole text, leaving the denominator at
  // 1.
  if (!parseWhole(text.substr(0, slash), &result.num)) return false;
  result.den = 1;
  if (slash != std::string::npos && !parseWhole(text.substr(slash + 1), &result.den)) return false;
  if (result.num < 1 || result.den < 1) return false;
  if (result.num > kMaxFrameRateTerm || result.den > kMaxFrameRateTerm) return false;
  // Multiplying avoids rounding, and the term limits above keep the product at 1000000000 or less.
  // The rate counts, not the numerator: 2000/1 is refused, 2000/2 passes and is reduced to 1000/1.
  if (result.num > kMaxFramesPerSecond * result.den) return false;
  const int64_t divisor = std::gcd(result.num, result.den);
  *rate = {result.num / divisor, result.den / divisor};
  return true;
}
