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

// The two engines under the conversions above. The standard library's
// floating-point std::to_chars and std::from_chars serve where it has them;
// elsewhere (libc++ before version 20, as in the web build) a portable path
// gives the same results. Both are correctly rounded and exact, so they agree
// bit for bit; the portable one is built everywhere so that tests can hold
// it against the other.
namespace portable_numbers {
// The exact decimal expansion of a finite, non-negative double in fixed
// notation with `places` decimals (0: no point), as std::to_chars writes it
// with chars_format::fixed and that precision when places is at least what
// the value needs.
std::string exactDecimal(double magnitude, int places);
// Unsigned decimal text as the grammar of textToNumber admits it (digits, an
// optional fraction, an optional exponent, no sign or blanks) to the nearest
// double. *outOfRange is set, and the result is 0, when that nearest double
// is infinite or is zero while the text is not.
double parseUnsigned(std::string_view text, bool* outOfRange);
}  // namespace portable_numbers
