// Conversions between text and numbers, rounding and truncation.
//
// Independent of the C locale: the decimal point is always '.'.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Text to number. Leading blanks (code 32 only) are skipped; then an optional
// sign, digits with an optional fraction (or a point and digits alone), and an
// optional exponent (E or e, optional sign, digits). Anything else, trailing
// blanks included, is an error: the result is 0.0 and *errorPos (when given)
// is the 1-based position of the first character that does not fit; it is 0
// on success. A value too large for a double gives +-infinity, not an error.
double textToNumber(std::string_view text, int* errorPos = nullptr);

// value in fixed notation with `decimals` decimals, right-aligned in `width`
// characters (wider when needed), the last decimal rounded half away from
// zero: formatFixed(1234.5, 5, 0) is " 1235". Not finite values give "inf",
// "-inf" or "nan", right-aligned the same way.
std::string formatFixed(double value, int width, int decimals);

// A whole number in plain decimal.
std::string formatInteger(long long value);

// Nearest whole number, halves away from zero, as a real.
double roundHalfAway(double value);
// The same as a signed 32-bit whole number; nullopt when the value is not
// finite or lies beyond that range.
std::optional<int32_t> roundToInt32(double value);
// Drops the fraction (towards zero).
double truncateTowardZero(double value);
