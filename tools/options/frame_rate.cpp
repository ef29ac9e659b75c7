// Parsing "N", "N/D" and decimal frame rates into fractions in lowest terms.
#include "frame_rate.h"

#include <numeric>

#include "option_table.h"

namespace {

// kMaxFrameRateTerm has 7 digits.
bool parseWhole(const std::string& text, int64_t* value) {
  return parseWholeNumber(text, 7, value);
}

// The television rates of 1000/1001 times a whole rate, which people write
// as decimals (23.976, 29.97, 59.94).
constexpr int64_t kWholeRatesTimes1001[] = {24, 30, 48, 60, 120};

// "W.F" with one to three decimals as the fraction it writes; with two or
// three, a 1001 rate when the text is that rate rounded to those decimals.
bool parseDecimal(const std::string& text, std::size_t point, FrameRate* rate) {
  const std::string decimals = text.substr(point + 1);
  if (decimals.empty() || decimals.size() > 3) return false;
  int64_t whole = 0;
  int64_t fraction = 0;
  if (!parseWhole(text.substr(0, point), &whole) || !parseWhole(decimals, &fraction)) return false;
  int64_t den = 1;
  for (std::size_t i = 0; i < decimals.size(); ++i) den *= 10;
  const int64_t num = whole * den + fraction;
  *rate = {num, den};
  if (decimals.size() < 2) return true;
  for (const int64_t wholeRate : kWholeRatesTimes1001) {
    // |num / den - wholeRate * 1000 / 1001| <= 0.5 / den
    const int64_t off = num * 1001 - wholeRate * 1000 * den;
    if (2 * (off < 0 ? -off : off) <= 1001) {
      *rate = {wholeRate * 1000, 1001};
      break;
    }
  }
  return true;
}

}  // namespace

bool parseFrameRate(const std::string& text, FrameRate* rate) {
  const std::size_t slash = text.find('/');
  const std::size_t point = text.find('.');
  FrameRate result;
  if (point != std::string::npos) {
    if (slash != std::string::npos || !parseDecimal(text, point, &result)) return false;
  } else {
    if (!parseWhole(text.substr(0, slash), &result.num)) return false;
    result.den = 1;
    if (slash != std::string::npos && !parseWhole(text.substr(slash + 1), &result.den))
      return false;
  }
  if (result.num < 1 || result.den < 1) return false;
  if (result.num > kMaxFrameRateTerm || result.den > kMaxFrameRateTerm) return false;
  if (result.num > kMaxFramesPerSecond * result.den) return false;
  const int64_t divisor = std::gcd(result.num, result.den);
  *rate = {result.num / divisor, result.den / divisor};
  return true;
}
