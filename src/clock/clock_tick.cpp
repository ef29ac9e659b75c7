// The clock's share of every main-loop pass: drawing, time signal, sweeps, blanking.
#include <array>
#include <cstdint>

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
// A second drawn late has its tick only when it comes before this.
constexpr uint16_t kLateTickHundredths = 50;
// The sweeps start in the first tenth of seconds 0 and 30.
constexpr uint16_t kSweepWindowHundredths = 10;

constexpr unsigned kMinuteToneHz = 1000;
constexpr unsigned kSecondToneHz = 400;
constexpr unsigned kTickMs = 15;
constexpr unsigned kLongToneExtraMs = 235;  // with the tick, 250 ms at each tenth second

constexpr uint16_t kClockSweepDelayMs = 8;
constexpr int kForward = 0;
constexpr int kReverse = 1;

// The two sweeps the clock plays: forward in the fourth (red) bar of the
// CentreBand at second 0, reverse in the first (cyan) bar at second 30.
// steps is how many steps runBarSweep takes in that direction.
struct ClockSweep {
  uint16_t second;
  ColourBar bar;
  int direction;
  unsigned steps;
};

// clang-format off
constexpr std::array<ClockSweep, 2> kClockSweeps = {{
  // second bar       direction steps
  {   0,    kRedBar,  kForward,   42},
  {  30,    kCyanBar, kReverse,   41},
}};
// clang-format on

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

// The second last read, date and time packed into one number that tells
// every second of the calendar apart. Never 0, which stands for none.
uint64_t secondRead() {
  uint64_t days = (uint64_t{state.year} * 13 + state.month) * 32 + state.day;
  return ((days * 24 + state.hour) * 60 + state.minute) * 60 + state.second + 1;
}

// Whether it is still the first half of the second read last.
bool lateTickFits() {
  TimeOfDay now = readTime();
  return now.hour == state.hour && now.minute == state.minute && now.second == state.second &&
         now.hundredths < kLateTickHundredths;
}

// Whether the sweep, started now, ends before the second read last does.
// The drawing and the tone have taken time since that reading, so the time
// is read again; a hundredth may already be nearly over.
bool sweepFitsInSecond(const ClockSweep& sweep) {
  TimeOfDay now = readTime();
  if (now.hour != state.hour || now.minute != state.minute || now.second != state.second)
    return false;
  return (99u - now.hundredths) * 10 >= sweep.steps * kClockSweepDelayMs;
}

void runClockSweep(const ClockSweep& sweep) {
  state.sweepDelay = kClockSweepDelayMs;
  runBarSweep(sweep.bar.left, sweep.bar.colour, sweep.direction);
}

}  // namespace

void clockTick() {
  if (state.clockMode == ClockMode::On) {
    readClock();
    const uint64_t second = secondRead();
    // The first pass of a second that the clock has not drawn: it came after
    // the window when a drawing, a tone or a panel ran into that second. It
    // draws the second late rather than never.
    const bool undrawn = state.clockDrawnSecond != 0 && state.clockDrawnSecond != second;
    if (state.hundredths < kDrawWindowHundredths || state.fullRedraw == 1 || undrawn) {
      // A full redraw (after `+` or a panel) sounds the second then current
      // even when it has had its tone; otherwise every second sounds once.
      const bool fullRedraw = state.fullRedraw == 1;
      drawClock();
      state.clockDrawnSecond = second;
      if (state.soundMode == SoundMode::TimeSignal &&
          (fullRedraw || state.clockSignalSecond != second)) {
        // A second drawn late is sounded only while the first half of it
        // lasts: later (the program was held up: a frozen page, a suspended
        // machine) its tone would come just before the next second's own,
        // or in it, and the signal would tick twice.
        if (fullRedraw || !undrawn || lateTickFits()) soundTimeSignal();
        state.clockSignalSecond = second;
      }
    }
    // The sweeps go by the time read above, whether or not this pass drew;
    // a first pass that came after their window plays them late, as long as
    // they still end inside their second.
    for (const ClockSweep& sweep : kClockSweeps) {
      if (state.second != sweep.second) continue;
      if (state.hundredths < kSweepWindowHundredths || (undrawn && sweepFitsInSecond(sweep)))
        runClockSweep(sweep);
    }
  } else if (state.clockMode == ClockMode::Off) {
    blankClockFields();
    state.clockMode = ClockMode::Blanked;
  }
}
