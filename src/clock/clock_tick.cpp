// The clock's share of every main-loop pass: drawing, time signal, sweeps, blanking.
#include "card.h"
#include "card_regions.h"
#include "clock.h"
#include "program_state.h"
#include "services/speaker.h"
#include "services/timing.h"

namespace {

// The clock is drawn in the first hundredths of a second. Passes come far
// faster than the time service steps, so some reading falls in the window
// every second; drawClock's 100 ms wait keeps it from being drawn twice in
// the same second most of the time.
constexpr uint16_t kDrawWindowHundredths = 7;
// The sweeps start in the first tenth of seconds 0 and 30.
constexpr uint16_t kSweepWindowHundredths = 10;

constexpr unsigned kMinuteToneHz = 1000;
constexpr unsigned kSecondToneHz = 400;
constexpr unsigned kTickMs = 15;
constexpr unsigned kLongToneExtraMs = 235;  // with the tick, 250 ms at each tenth second

constexpr uint16_t kClockSweepDelayMs = 8;
constexpr int kForward = 0;
constexpr int kReverse = 1;

// One second's tone of the time signal: 1000 Hz at the full minute, 400 Hz
// otherwise; 250 ms long at every tenth second, a 15 ms tick at the others.
void soundTimeSignal() {
  tone(state.second == 0 ? kMinuteToneHz : kSecondToneHz);
  delayMs(kTickMs);
  if (state.second % 10 == 0) delayMs(kLongToneExtraMs);
  silence();
}

void readClock() {
  TimeOfDay time = readTime();
  state.hour = time.hour;
  state.minute = time.minute;
  state.second = time.second;
  state.hundredths = time.hundredths;
  CalendarDate date = readDate();
  state.year = date.year;
  state.month = date.month;
  state.day = date.day;
  state.dayOfWeek = date.dayOfWeek;
}

}  // namespace

void clockTick() {
  if (state.clockMode == ClockMode::On) {
    readClock();
    if (state.hundredths < kDrawWindowHundredths || state.fullRedraw == 1) {
      drawClock();
      if (state.soundMode == SoundMode::TimeSignal) soundTimeSignal();
    }
    // The sweeps go by the time read above, whether or not this pass drew.
    if (state.second == 0 && state.hundredths < kSweepWindowHundredths) {
      state.sweepDelay = kClockSweepDelayMs;
      runBarSweep(kRedBar.left, kRedBar.colour, kForward);
    }
    if (state.second == 30 && state.hundredths < kSweepWindowHundredths) {
      state.sweepDelay = kClockSweepDelayMs;
      runBarSweep(kCyanBar.left, kCyanBar.colour, kReverse);
    }
  } else if (state.clockMode == ClockMode::Off) {
    blankClockFields();
    state.clockMode = ClockMode::Blanked;
  }
}
