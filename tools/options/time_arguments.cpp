// Parsing of the render tool's start times and durations.
#include "time_arguments.h"

#include <array>
#include <string_view>

#include "headless/headless_platform.h"

namespace {

// Turns the text of a duration or a start time into checked numbers, with no locale and no partial
// results. Both parsers go by position, work in local variables and write their output only once
// the whole text has passed, so a caller's value survives a failure. parseStartTime reads its
// fixed-width fields through readDigits, then checks the ranges, and the month must be checked
// before daysInMonth uses it as an index.
bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool readDigits(std::string_view text, std::size_t pos, std::size_t count, int* value) {
  // Checked before any character is read, so callers may ask for fields past the end of a short
  // text.
  if (pos + count > text.size()) return false;
  int result = 0;
  for (std::size_t i = pos; i < pos + count; ++i) {
    if (!isDigit(text[i])) return false;
    result = result * 10 + (text[i] - '0');
  }
  *value = result;
  return true;
}

// 2000 is a leap year, 1900 is not.
bool isLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int daysInMonth(int year, int month) {
  constexpr std::array<int, 12> kDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // month must be 1 to 12, as it indexes the table.
  return month == 2 && isLeapYear(year) ? 29 : kDays[month - 1];
}

}  // namespace

bool parseSeconds(const std::string& text, int64_t* ms) {
  std::size_t pos = 0;
  int64_t whole = 0;
  std::size_t wholeDigits = 0;
  while (pos < text.size() && isDigit(text[pos])) {
    // The cap also keeps whole * 1000 far inside int64_t.
    if (++wholeDigits > 9) return false;  // far beyond any sensible run
    whole = whole * 10 + (text[pos++] - '0');
  }
  int64_t thousandths = 0;
  if (pos < text.size() && text[pos] == '.') {
    ++pos;
    std::size_t fractionDigits = 0;
    int roundingDigit = 0;
    while (pos < text.size() && isDigit(text[pos])) {
      const int digit = text[pos++] - '0';
      if (fractionDigits < 3) {
        // Only three fraction digits count and the fourth decides the rounding; later ones need
        // only be digits.
        thousandths = thousandths * 10 + digit;
      } else if (fractionDigits == 3) {
        roundingDigit = digit;
      }
      ++fractionDigits;
    }
    if (fractionDigits == 0) return false;
    // Scales a short fraction up: ".25" gives 25 after two digits, then 250.
    for (std::size_t i = fractionDigits; i < 3; ++i) thousandths *= 10;
    if (roundingDigit >= 5) ++thousandths;  // to the nearest millisecond
  } else if (wholeDigits == 0) {
    return false;
  }
  if (pos != text.size()) return false;
  // A fraction rounded up to 1000 carries here: "0.9996" becomes 0 * 1000 + 1000, one second.
  const int64_t result = whole * 1000 + thousandths;
  if (result > kMaxRunSeconds * 1000) return false;
  *ms = result;
  return true;
}

bool parseStartTime(const std::string& text, LocalDateTime* out) {
  // YYYY-MM-DD, or YYYY-MM-DD HH:MM:SS[.h[h]] with a blank or a 'T' between
  if (text.size() != 10 && (text.size() < 19 || text.size() > 22 || text.size() == 20))
    return false;
  LocalDateTime t;
  if (!readDigits(text, 0, 4, &t.year) || text[4] != '-' || !readDigits(text, 5, 2, &t.month) ||
      text[7] != '-' || !readDigits(text, 8, 2, &t.day)) {
    return false;
  }
  // A date alone keeps these zeros and so means midnight.
  t.hour = t.minute = t.second = t.hundredths = 0;
  if (text.size() > 10) {
    if ((text[10] != ' ' && text[10] != 'T') || !readDigits(text, 11, 2, &t.hour) ||
        text[13] != ':' || !readDigits(text, 14, 2, &t.minute) || text[16] != ':' ||
        !readDigits(text, 17, 2, &t.second)) {
      return false;
    }
    if (text.size() > 19) {
      // One digit of fraction is tenths, two are hundredths.
      const std::size_t digits = text.size() - 20;
      if (text[19] != '.' || !readDigits(text, 20, digits, &t.hundredths)) return false;
      // ".5" reads as 5 and becomes 50 hundredths.
      if (digits == 1) t.hundredths *= 10;
    }
  }
  if (t.year < kMinStartYear || t.year > kMaxStartYear) return false;
  if (t.month < 1 || t.month > 12 || t.day < 1 || t.day > daysInMonth(t.year, t.month))
    return false;
  // No test for negatives is needed, since readDigits accepts no sign; a leap second, 60, is
  // refused.
  if (t.hour > 23 || t.minute > 59 || t.second > 59) return false;
  *out = addMicros(t, 0);  // fills in the day of the week
  return true;
}
