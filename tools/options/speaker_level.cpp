// Reading the speaker's peak level as --level gives it.
#include "speaker_level.h"

// Scans the text once from left to right, sign, whole digits, then fraction, and writes *dbfs only
// after the whole text and the range have passed.
bool parseLevel(const std::string& text, double* dbfs) {
  std::size_t pos = text.size() > 0 && text[0] == '-' ? 1 : 0;
  const std::size_t digitsFrom = pos;
  double value = 0.0;
  // A fourth digit stays unread and so fails the end-of-text check below.
  while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && pos - digitsFrom < 3)
    value = value * 10 + (text[pos++] - '0');
  if (pos == digitsFrom) return false;
  if (pos < text.size() && text[pos] == '.') {
    double unit = 0.1;
    const std::size_t fractionFrom = ++pos;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && pos - fractionFrom < 3) {
      value += unit * (text[pos++] - '0');
      unit /= 10;
    }
    if (pos == fractionFrom) return false;
  }
  if (pos != text.size()) return false;
  // digitsFrom is 1 just when a '-' was skipped.
  if (digitsFrom == 1) value = -value;
  if (value < kMinLevelDbfs || value > kMaxLevelDbfs) return false;
  *dbfs = value + 0.0;  // no "-0"
  return true;
}
