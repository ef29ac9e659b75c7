// Parsing of the render tool's key scripts.
#include "key_script.h"

#include <array>
#include <cctype>
#include <string_view>

#include "services/keyboard.h"
#include "time_arguments.h"

namespace {

// A named key of the script: <Name> types this keystroke.
struct NamedKey {
  std::string_view name;
  // Zero for the keys told apart by scanCode, which in turn is zero for the keys that have a
  // character.
  uint8_t character;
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

// Kept out of kNamedKeys because it yields an entry with the flag set and an empty keystroke, not
// a character or scan code.
constexpr std::string_view kBreakName = "Break";

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // The casts matter: tolower is undefined for negative values, which bytes above 127 become
    // where char is signed.
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Reads `count` digits at text[pos] as a number.
}  // namespace

// Makes any bytes printable for an error message: byte 27 becomes \x1b, and a backslash is doubled
// so that it can't be mistaken for such an escape. The limit of 40 counts input bytes, so the
// result can be up to four times as long, plus the dots.
std::string shownInMessage(std::string_view text) {
  constexpr std::size_t kShownBytes = 40;
  std::string shown;
  for (std::size_t i = 0; i < text.size() && i < kShownBytes; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\\') {
      shown += "\\\\";
    } else if (c >= 32 && c < 127) {
      shown += static_cast<char>(c);
    } else {
      static constexpr char kHex[] = "0123456789abcdef";
      shown += "\\x";
      shown += kHex[c >> 4];
      shown += kHex[c & 15];
    }
  }
  if (text.size() > kShownBytes) shown += "...";
  return shown;
}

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
      *error = "bad key '" + shownInMessage(token) + "' in --keys: " + why;
      return false;
    };
    // Must come before the '+' and '<' tests, so that either character standing alone is typed as
    // itself. It also ensures that tokens further down have at least two characters.
    if (token.size() == 1) {
      const unsigned char c = static_cast<unsigned char>(token[0]);
      if (c < 33 || c > 126) return fail("not a printable character");
      result.push_back({atMs, Keystroke{c, 0}, false});
      continue;
    }
    if (token[0] == '+') {
      int64_t waitMs = 0;
      if (!parseSeconds(token.substr(1), &waitMs)) return fail("a wait is +SECONDS, e.g. +1.5");
      atMs += waitMs;
      // Checked after each wait, so the sum of the waits is limited, not just a single one.
      if (atMs > kMaxRunSeconds * 1000) return fail("the script runs too long");
      continue;
    }
    if (token.front() == '<' && token.back() == '>') {
      // The length is at least 2 here, so the subtraction cannot wrap; "<>" gives an empty name,
      // which matches nothing.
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
      if (found) continue;
      return fail("no such key name");
    }
    // Also reached by a character of several bytes, such as an accented letter in UTF-8, because
    // tokens are measured in bytes.
    return fail("a token is one character, <Name> or +SECONDS");
  }
  *keys = std::move(result);
  return true;
}
