// One clock tick at a chosen moment: drawing window, time signal, sweeps, switching off.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "clock.h"
#include "gfx/graphics.h"
#include "program_state.h"
#include "support/pixels.h"
#include "support/program_screen.h"

namespace {

// The speaker changes of one tick, in Hz (0 for silence) and ms since its start.
struct Sound {
  unsigned hz;
  // Whole milliseconds, cut down from the microseconds in the speaker log.
  int64_t atMs;
  // Lets EXPECT_EQ compare whole vectors of sounds.
  friend bool operator==(const Sound&, const Sound&) = default;
};

// Flattens the speaker log into values that can be compared. The log covers the time since the
// screen was opened, so a test must open a fresh screen for the times to count from its tick.
std::vector<Sound> sounds(const HeadlessPlatform& headless) {
  std::vector<Sound> out;
  for (const SpeakerChange& c : headless.speakerLog())
    out.push_back({c.requestedHz, c.atMicros / 1000});
  return out;
}

// GoogleTest uses this to print the sounds when two lists differ.
std::ostream& operator<<(std::ostream& os, const Sound& s) {
  return os << s.hz << " Hz at " << s.atMs << " ms";
}

// Second 0 gets a long high tone, the other multiples of ten a long low one, and the remaining
// seconds a short low one. Second 45 shows that multiples of five are not special.
struct SignalCase {
  int second;
  unsigned hz;
  int64_t lengthMs;
};

// clang-format off
constexpr std::array<SignalCase, 9> kSignalCases = {{
  { 0, 1000, 250},
  { 1,  400,  15},
  { 9,  400,  15},
  {10,  400, 250},
  {20,  400, 250},
  {30,  400, 250},
  {45,  400,  15},
  {50,  400, 250},
  {59,  400,  15},
}};
// clang-format on

TEST(ClockTick, TimeSignalFollowsTheDrawing) {
  for (const SignalCase& c : kSignalCases) {
    ProgramScreen screen(localTime(2024, 2, 29, 12, 34, c.second, 0));
    state.clockMode = ClockMode::On;
    state.soundMode = SoundMode::TimeSignal;
    clockTick();
    // The tone starts at 100 ms because drawing ends with a wait of that length. For second 10
    // this gives 400 Hz at 100 ms and silence at 350 ms. At second 0 a sweep follows, and the
    // exact list also shows that it adds no sound.
    std::vector<Sound> expected = {{c.hz, 100}, {0, 100 + c.lengthMs}};
    EXPECT_EQ(sounds(screen.headless()), expected) << "second " << c.second;
  }
}

TEST(ClockTick, NoSignalOutsideTimeSignalMode) {
  for (SoundMode mode : {SoundMode::Off, SoundMode::Tone}) {
    // Second 10 would give a long tone in time signal mode, so silence here is due to the mode
    // alone.
    ProgramScreen screen(localTime(2024, 2, 29, 12, 34, 10, 0));
    state.clockMode = ClockMode::On;
    state.soundMode = mode;
    clockTick();
    EXPECT_TRUE(screen.headless().speakerLog().empty());
    EXPECT_EQ(screen.nowMs(), 100);
  }
}

// Drawing and sweeping have separate windows. At 0.08 the tick is too late to draw but still
// sweeps, and at 0.10 it does neither. A set fullRedraw allows drawing at any hundredth but does
// not bring back a missed sweep.
struct WindowCase {
  int second, hundredths;
  uint16_t fullRedraw;
  bool draws;
  int sweepColour;  // 0: no sweep
  // Leaves out the time signal, which the test adds. At 0.00 the drawing takes 100 ms and the
  // sweep 336, making 436; with the 250 ms tone the whole tick lasts 686 ms.
  int64_t lastsMs;
};

// clang-format off
constexpr std::array<WindowCase, 10> kWindowCases = {{
  {17,  0, 0, true,   0, 100},
  {17,  6, 0, true,   0, 100},
  {17,  7, 0, false,  0,   0},
  {17, 50, 1, true,   0, 100},
  { 0,  0, 0, true,  12, 436},
  { 0,  8, 0, false, 12, 336},
  { 0, 10, 0, false,  0,   0},
  { 0, 10, 1, true,   0, 100},
  {30,  3, 0, true,  11, 428},
  {30,  9, 0, false, 11, 328},
}};
// clang-format on

TEST(ClockTick, DrawsInTheFirstHundredthsAndSweepsAtZeroAndThirty) {
  for (const WindowCase& c : kWindowCases) {
    ProgramScreen screen(localTime(2024, 2, 29, 12, 34, c.second, c.hundredths));
    state.clockMode = ClockMode::On;
    state.soundMode = SoundMode::TimeSignal;
    state.fullRedraw = c.fullRedraw;
    takeDirtyRect();
    uint64_t before = framebuffer().pixelGeneration;
    clockTick();
    std::string where = "second " + std::to_string(c.second) + "." + std::to_string(c.hundredths);
    // Colour 14 is the ink of the second field, which every drawing repaints, so its presence
    // tells whether the clock was drawn.
    int secondBoxInk = countColour(framebuffer(), {490, 241, 522, 257}, 14);
    EXPECT_EQ(secondBoxInk > 0, c.draws) << where;
    // The signal depends on the drawing: a tick that only sweeps stays silent.
    EXPECT_EQ(screen.headless().speakerLog().empty(), !c.draws) << where;
    int64_t signalMs = c.draws ? (c.second % 10 == 0 ? 250 : 15) : 0;
    EXPECT_EQ(screen.nowMs(), c.lastsMs + signalMs) << where;
    // With neither drawing nor sweep, the tick must not write a single pixel, not even one of the
    // same colour.
    if (!c.draws && c.sweepColour == 0) {
      EXPECT_EQ(framebuffer().pixelGeneration, before) << where;
    }
    // A sweep on the black screen leaves lines of its bar's colour along the
    // bar's edges, and nothing of that colour anywhere else.
    int red = countColour(framebuffer(), {394, 148, 467, 221}, 12);
    int cyan = countColour(framebuffer(), {172, 148, 245, 221}, 11);
    EXPECT_EQ(red > 0, c.sweepColour == 12) << where;
    EXPECT_EQ(cyan > 0, c.sweepColour == 11) << where;
    // The count over the whole screen equals the count inside the bar, so no pixel of this colour
    // lies outside it.
    EXPECT_EQ(countColour(framebuffer(), {0, 0, 639, 479}, 12), red) << where;
    EXPECT_EQ(countColour(framebuffer(), {0, 0, 639, 479}, 11), cyan) << where;
    if (c.sweepColour != 0) {
      EXPECT_EQ(state.sweepDelay, 8) << where;
    }
  }
}

TEST(ClockTick, SwitchedOffBlanksOnceThenDoesNothing) {
  ProgramScreen screen(localTime(2024, 2, 29, 12, 34, 17, 0));
  state.clockMode = ClockMode::Off;
  state.soundMode = SoundMode::TimeSignal;
  state.fullRedraw = 1;
  // Covers the clock strip with a colour that blanking has to replace, since on a black screen its
  // effect could not be seen.
  fillBox({100, 222, 539, 258}, 5);
  clockTick();
  EXPECT_EQ(state.clockMode, ClockMode::Blanked);
  // The whole box of the second, 33 pixels wide and 17 high, must be black.
  EXPECT_EQ(countColour(framebuffer(), {490, 241, 522, 257}, 0), 33 * 17);
  // Blanking also puts back the grid line behind the year: two columns, 19 rows.
  EXPECT_EQ(countColour(framebuffer(), {412, 222, 413, 240}, 15), 2 * 19);
  // Taken after the first tick, which does the blanking and moves the mode from Off to Blanked.
  // The next two ticks find Blanked and must leave the screen alone.
  uint64_t after = framebuffer().pixelGeneration;
  clockTick();
  clockTick();
  EXPECT_EQ(framebuffer().pixelGeneration, after);
  EXPECT_TRUE(screen.headless().speakerLog().empty());
  EXPECT_EQ(screen.nowMs(), 0);
  EXPECT_EQ(state.fullRedraw, 1) << "kept for when the clock is switched on again";
  EXPECT_EQ(state.second, 0) << "the time is not read while the clock is off";
}

}  // namespace
