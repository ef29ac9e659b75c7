// A headless backend installed for one test, with the screen opened, taken away again at the end.
#pragma once

#include <cstdint>
#include <vector>

#include "headless/headless_platform.h"

// A local date and time with its day of the week filled in.
LocalDateTime localTime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
                        int hundredths = 0);

// Whether HeadlessScreen opens the graphics screen (initgraph) or leaves that
// to the program under test.
enum class OpenScreen { Yes, No };

// Installs a fresh headless platform starting at `start` with the scripted
// keys, resets the graphics and the services, and opens the screen. The
// destructor uninstalls the platform, so no later test finds it. A run that
// reaches stopAfterMs throws RunStopped.
class HeadlessScreen {
 public:
  static constexpr int64_t kOneDayMs = 24LL * 3600 * 1000;

  explicit HeadlessScreen(LocalDateTime start = LocalDateTime{}, std::vector<ScriptedKey> keys = {},
                          int64_t stopAfterMs = kOneDayMs, OpenScreen open = OpenScreen::Yes);
  ~HeadlessScreen();
  HeadlessScreen(const HeadlessScreen&) = delete;
  HeadlessScreen& operator=(const HeadlessScreen&) = delete;

  HeadlessPlatform& headless() { return headless_; }
  int64_t nowMicros() const { return headless_.nowMicros(); }
  int64_t nowMs() const { return headless_.nowMicros() / 1000; }

 private:
  HeadlessPlatform headless_;
};
