// Parsing of the render tool's key scripts, start times and durations.
#include <array>
#include <cctype>
#include <string_view>

#include "services/keyboard.h"
#include "render_run.h"

namespace {

// A named key of the script: <Name> types this keystroke.
struct NamedKey {
  // Without the angle brackets; matched in either case.
  std::string_view name;
  // 0 for a key that is known by its scan code alone.
  uint8_t character;
  // 0 for a key that types a character.
  uint8_t scanCode;
};

// clang-format off
constexpr std::array<NamedKey, 25> kNamedKeys = {{
    {"Esc",       kKeyEsc, 0},
    {"Enter",     13,      0},
    {"Space",     32,      0},
    {"Tab",       9,       0},
    {"Backspace", 8,       0},
    {"Up",        0,       kScanUp},
    {"Down",      0,       kScanDown},
    {"Left",      0,       kScanLeft},
    {"Right",     0,       kScanRight},
    {"PgUp",      0,       kScanPageUp},
    {"PgDn",      0,       kScanPageDown},
    {"Home",      0,       kScanHome},
    {"End",       0,       kScanEnd},
    {"Ins",       0,       kScanInsert},
    {"Del",       0,       kScanDelete},
    {"F1",        0,       kScanF1 + 0},
    {"F2",        0,       kScanF1 + 1},
    {"F3",        0,       kScanF1 + 2},
    {"F4",        0,       kScanF1 + 3},
    {"F5",        0,       kScanF1 + 4},
    {"F6",        0,       kScanF1 + 5},
    {"F7",        0,       kScanF1 + 6},
    {"F8",        0,       kScanF1 + 7},
    {"F9",        0,       kScanF1 + 8},
    {"F10",       0,       kScanF1 + 9},
}};
// clang-format on
static_assert(kScanF1 + 9 == 0x44, "F10 is scan code 0x44");

// Kept out of kNamedKeys because it yields no keystroke of its own, only an entry with the last
// member set.
constexpr std::string_view kBreakName = "Break";

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // The cast matters: tolower is undefined for a negative char.
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// Includes '\r', so a line ending in "\r\n" leaves no stray character in its last token.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Reads `count` digits at text[pos] as a number.
bool readDigits(std::string_view text, std::size_t pos, std::size_t count, int* value) {
  // Guards the indexing below; on failure *value keeps its old content.
  if (pos + count > text.size()) return false;
  int result = 0;
  for (std::size_t i = pos; i < pos + count; ++i) {
    if (!isDigit(text[i])) return false;
    result = result * 10 + (text[i] - '0');
  }
  *value = result;
  return true;
}

// Century years count only when divisible by 400.
bool isLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int daysInMonth(int year, int month) {
  constexpr std::array<int, 12> kDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The caller must have checked month, which indexes the table from January at 0.
  return month == 2 && isLeapYear(year) ? 29 : kDays[month - 1];
}

}  // namespace

// Also reads the waits of a key script, without their '+'. Needs at least one digit, and one after
// any point: ".5" is good, "2." and "." are not.
bool parseSeconds(const std::string& text, int64_t* ms) {
  std::size_t pos = 0;
  int64_t whole = 0;
  std::size_t wholeDigits = 0;
  while (pos < text.size() && isDigit(text[pos])) {
    // Stops before whole could grow too large for the multiplication below.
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
        thousandths = thousandths * 10 + digit;
      } else if (fractionDigits == 3) {
        roundingDigit = digit;
      }
      ++fractionDigits;
    }
    if (fractionDigits == 0) return false;
    // Pads a short fraction to thousandths: the 5 of "1.5" becomes 500, for 1500 ms in all.
    for (std::size_t i = fractionDigits; i < 3; ++i) thousandths *= 10;
    if (roundingDigit >= 5) ++thousandths;  // to the nearest millisecond
  } else if (wholeDigits == 0) {
    return false;
  }
  if (pos != text.size()) return false;
  // Adding rather than joining digits lets a rounded-up fraction carry: "1.9995" gives 1000 +
  // 1000.
  const int64_t result = whole * 1000 + thousandths;
  if (result > kMaxRunSeconds * 1000) return false;
  *ms = result;
  return true;
}

// Splits the script at blanks and gives each key the sum of the waits before it, so "a b +1.5 c"
// puts a and b at 0 ms and c at 1500 ms. An empty or blank script succeeds with no keys. The first
// bad token ends the parse and leaves *keys as it was.
bool parseKeyScript(const std::string& script, std::vector<ScriptedKey>* keys, std::string* error) {
  std::vector<ScriptedKey> result;
  int64_t atMs = 0;
  std::size_t pos = 0;
  while (true) {
    while (pos < script.size() && isBlank(script[pos])) ++pos;
    if (pos == script.size()) break;
    const std::size_t begin = pos;
    while (pos < script.size() && !isBlank(script[pos])) ++pos;
    const std::string token = script.substr(begin, pos - begin);

    const auto fail = [&](const char* why) {
      *error = "bad key '" + token + "' in --keys: " + why;
      return false;
    };
    // Comes before the tests for '+' and '<', so that either character alone is typed as itself.
    if (token.size() == 1) {
      const unsigned char c = static_cast<unsigned char>(token[0]);
      // Blanks never get here, being separators; a space is typed with <Space>.
      if (c < 33 || c > 126) return fail("not a printable character");
      result.push_back({atMs, Keystroke{c, 0}, false});
      continue;
    }
    if (token[0] == '+') {
      int64_t waitMs = 0;
      if (!parseSeconds(token.substr(1), &waitMs)) return fail("a wait is +SECONDS, e.g. +1.5");
      atMs += waitMs;
      // Each wait is already within the limit, but their sum may not be; testing after every
      // addition also keeps atMs from overflowing.
      if (atMs > kMaxRunSeconds * 1000) return fail("the script runs too long");
      continue;
    }
    if (token.front() == '<' && token.back() == '>') {
      // The token has at least two characters here, so the length cannot wrap; "<>" gives an empty
      // name, which matches nothing.
      const std::string_view name = std::string_view(token).substr(1, token.size() - 2);
      if (equalsIgnoringCase(name, kBreakName)) {
        result.push_back({atMs, Keystroke{}, true});
        continue;
      }
      bool found = false;
      for (const NamedKey& named : kNamedKeys) {
        if (equalsIgnoringCase(name, named.name)) {
          result.push_back({atMs, Keystroke{named.character, named.scanCode}, false});
          found = true;
          break;
        }
      }
      // This continue belongs to the token loop; the break above left only the search through the
      // names.
      if (found) continue;
      return fail("no such key name");
    }
    // Reached by longer words such as "ab" and by an unclosed "<F1".
    return fail("a token is one character, <Name> or +SECONDS");
  }
  *keys = std::move(result);
  return true;
}

// Takes exactly two lengths: 19 characters, or 22 with a point and two digits of hundredths.
// Fields are read by position, so each needs its leading zeros.
bool parseStartTime(const std::string& text, LocalDateTime* out) {
  // YYYY-MM-DD HH:MM:SS[.hh]
  if (text.size() != 19 && text.size() != 22) return false;
  LocalDateTime t;
  if (!readDigits(text, 0, 4, &t.year) || text[4] != '-' || !readDigits(text, 5, 2, &t.month) ||
      text[7] != '-' || !readDigits(text, 8, 2, &t.day) || text[10] != ' ' ||
      !readDigits(text, 11, 2, &t.hour) || text[13] != ':' || !readDigits(text, 14, 2, &t.minute) ||
      text[16] != ':' || !readDigits(text, 17, 2, &t.second)) {
    return false;
  }
  t.hundredths = 0;
  // Short-circuiting leaves text[19] unread when the text has no fraction.
  if (text.size() == 22 && (text[19] != '.' || !readDigits(text, 20, 2, &t.hundredths))) return false;
  if (t.year < kMinStartYear || t.year > kMaxStartYear) return false;
  // The month test must stand before daysInMonth, which would index outside its table for month 0
  // or 13.
  if (t.month < 1 || t.month > 12 || t.day < 1 || t.day > daysInMonth(t.year, t.month)) return false;
  if (t.hour > 23 || t.minute > 59 || t.second > 59) return false;
  *out = addMicros(t, 0);  // fills in the day of the week
  return true;
}
