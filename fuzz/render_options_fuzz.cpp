// Fuzz target for the render tool's option parsers: any bytes as a key
// script, a start time and a duration, with the properties every accepted
// value must keep.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "key_script.h"
#include "render_run.h"
#include "time_arguments.h"

namespace {

// The same input bytes go to three parsers in turn, and any broken condition aborts, which the
// fuzzer records as a crash. A refused start time or duration needs no further check, while a
// refused key script must also leave an error text. Month lengths and weekdays are worked out here
// instead of being taken from the parser's result.
void require(bool condition) {
  if (!condition) std::abort();
}

bool isLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int daysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && isLeapYear(year) ? 29 : kDays[month - 1];
}

// Day of the week by Sakamoto's rule, 0 = Sunday.
int weekday(int year, int month, int day) {
  static constexpr int kOffsets[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
  // January and February count as months of the year before, which puts the leap day last. For
  // 2024-02-29 the year becomes 2023, and 2023 + 505 - 20 + 5 + 3 + 29 = 2545 leaves 4, a
  // Thursday.
  if (month < 3) --year;
  return (year + year / 4 - year / 100 + year / 400 + kOffsets[month - 1] + day) % 7;
}

void checkKeyScript(const std::string& text) {
  std::vector<ScriptedKey> keys;
  std::string error;
  if (!parseKeyScript(text, &keys, &error)) {
    require(!error.empty());
    return;
  }
  int64_t previous = 0;
  for (const ScriptedKey& key : keys) {
    // Equal times pass, and the start at 0 also rules out a negative first time.
    require(key.atMs >= previous);
    previous = key.atMs;
  }
}

void checkStartTime(const std::string& text) {
  LocalDateTime t;
  if (!parseStartTime(text, &t)) return;
  require(t.year >= kMinStartYear && t.year <= kMaxStartYear);
  require(t.month >= 1 && t.month <= 12);
  // The month must be checked first, because daysInMonth uses it as an array index.
  require(t.day >= 1 && t.day <= daysInMonth(t.year, t.month));
  require(t.dayOfWeek == weekday(t.year, t.month, t.day));
  require(t.hour >= 0 && t.hour < 24 && t.minute >= 0 && t.minute < 60);
  require(t.second >= 0 && t.second < 60 && t.hundredths >= 0 && t.hundredths < 100);
  // What was accepted reads back the same from its canonical form.
  char canonical[48];
  std::snprintf(canonical, sizeof canonical, "%04d-%02d-%02d %02d:%02d:%02d.%02d", t.year, t.month,
                t.day, t.hour, t.minute, t.second, t.hundredths);
  LocalDateTime again;
  require(parseStartTime(canonical, &again));
  require(again.year == t.year && again.month == t.month && again.day == t.day &&
          again.hour == t.hour && again.minute == t.minute && again.second == t.second &&
          again.hundredths == t.hundredths);
}

void checkSeconds(const std::string& text) {
  // Starting at -1 exposes a parser that accepts the text without storing a result.
  int64_t ms = -1;
  if (!parseSeconds(text, &ms)) return;
  require(ms >= 0 && ms <= kMaxRunSeconds * 1000);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  checkKeyScript(text);
  checkStartTime(text);
  checkSeconds(text);
  return 0;
}
