// A headless screen and clock for calling the clock and sweep routines directly.
#pragma once

#include <cstdint>

#include "gfx/graphics.h"
#include "headless/headless_platform.h"
#include "program_state.h"
#include "services/program_end.h"

// A local date and time with its day of the week filled in.
inline LocalDateTime localTime(int year, int month, int day, int hour, int minute, int second,
                               int hundredths = 0) {
  LocalDateTime t;
  t.year = year;
  t.month = month;
  t.day = day;
  t.hour = hour;
  t.minute = minute;
  t.second = second;
  t.hundredths = hundredths;
  return addMicros(t, 0);
}

// Installs a fresh headless platform starting at `start`, resets the
// graphics, services and ProgramState, and opens the screen.
class HeadlessScreen {
 public:
  explicit HeadlessScreen(LocalDateTime start = localTime(2024, 2, 29, 12, 34, 56))
      : headless_(start, {}, kStopAfterMs) {
    installPlatform(&headless_);
    resetGraphics();
    resetServices();
    state = ProgramState{};
    int driver = 0;
    int mode = 1;
    initgraph(&driver, &mode, "");
  }
  HeadlessPlatform& headless() { return headless_; }
  int64_t nowMs() const { return headless_.nowMicros() / 1000; }

 private:
  static constexpr int64_t kStopAfterMs = 24 * 3600 * 1000;
  HeadlessPlatform headless_;
};

// Fills x1..x2 × y1..y2 with colour, both corners included.
inline void fillBox(int x1, int y1, int x2, int y2, int colour) {
  setfillstyle(kSolidFill, colour);
  bar(x1, y1, x2, y2);
}

// How many pixels of x1..x2 × y1..y2 have the colour.
inline int countColour(const Framebuffer& fb, int x1, int y1, int x2, int y2, int colour) {
  int count = 0;
  for (int y = y1; y <= y2; ++y)
    for (int x = x1; x <= x2; ++x) count += fb.at(x, y) == colour;
  return count;
}
