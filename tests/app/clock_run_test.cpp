// The clock in the running program: date changes, time signal, switching off and on.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "support/card_layout.h"
#include "support/pixels.h"
#include "support/program_run.h"
#include "support/program_screen.h"
#include "support/scripted_keys.h"

namespace {

// The names of the boxes whose pixels differ between two screens.
std::string differingBoxes(const Framebuffer& a, const Framebuffer& b) {
  std::string names;
  for (const ClockBox& box : kClockBoxes) {
    bool differs = false;
    for (int y = box.y1; y <= box.y2 && !differs; ++y)
      for (int x = box.x1; x <= box.x2 && !differs; ++x) differs = a.at(x, y) != b.at(x, y);
    if (differs) names += std::string(names.empty() ? "" : " ") + box.name;
  }
  return names;
}

// How many pixels differ between two screens, and where the first one is.
std::string screenDifference(const Framebuffer& a, const Framebuffer& b) {
  int count = 0;
  std::string first;
  for (int y = 0; y < kScreenHeight; ++y)
    for (int x = 0; x < kScreenWidth; ++x)
      if (a.at(x, y) != b.at(x, y) && count++ == 0)
        first = std::to_string(x) + "," + std::to_string(y);
  return count == 0 ? "" : std::to_string(count) + " pixels, first at " + first;
}

int inkInBoxes(const Framebuffer& fb) {
  int ink = 0;
  for (const ClockBox& b : kClockBoxes)
    ink += (b.x2 - b.x1 + 1) * (b.y2 - b.y1 + 1) - countColour(fb, b, 0);
  return ink;
}

struct DateChange {
  LocalDateTime before;  // half a second before midnight
  int weekAfter;
};

// After midnight the fields show what a card started just then shows: every
// date field, the week number included, is repainted at 00:00:00.
TEST(ClockRun, MidnightRepaintsTheDateAndTheWeek) {
  const std::array<DateChange, 5> changes = {{
      {localTime(2023, 12, 31, 23, 59, 59, 50), 1},   // Sunday to Monday, a new year
      {localTime(2004, 12, 31, 23, 59, 59, 50), 52},  // week 53 to 52 on a Saturday
      {localTime(2024, 1, 31, 23, 59, 59, 50), 5},
      {localTime(2024, 2, 28, 23, 59, 59, 50), 9},
      {localTime(2024, 2, 29, 23, 59, 59, 50), 9},
  }};
  for (const DateChange& c : changes) {
    LocalDateTime after = addMicros(c.before, 1000 * 1000);  // 00:00:00.50
    ProgramResult crossed = runProgram(c.before, 1050);
    ProgramResult fresh = runProgram(after, 50);
    std::string date = std::to_string(after.year) + "-" + std::to_string(after.month) + "-" +
                       std::to_string(after.day);
    EXPECT_EQ(crossed.state.weekNumber, c.weekAfter) << date;
    EXPECT_EQ(crossed.state.day, after.day) << date;
    EXPECT_EQ(differingBoxes(crossed.screen, fresh.screen), "") << date;
    EXPECT_GT(inkInBoxes(crossed.screen), 0) << date;
  }
}

TEST(ClockRun, TimeSignalTicksOncePerSecondAfterTheDrawing) {
  // 12:00:58.50; `t` is read in the first pass, the ticks start at 12:00:59
  // and the run stops after the tick of 12:01:10.
  ProgramResult r = runProgram(localTime(2024, 5, 6, 12, 0, 58, 50), 12550, {typed(0, 't')});
  std::vector<std::string> expected;
  for (int n = 0; n < 12; ++n) {
    int second = (59 + n) % 60;
    int hz = second == 0 ? 1000 : 400;
    int lengthMs = second % 10 == 0 ? 250 : 15;
    expected.push_back("second " + std::to_string(n) + ": " + std::to_string(hz) + " Hz for " +
                       std::to_string(lengthMs * 1000) + " us");
  }
  // Tone and silence alternate; each second's tone starts when the second
  // begins plus drawClock's 100 ms, within the 1 ms of a polling pass.
  std::vector<std::string> shown;
  const std::vector<SpeakerChange>& sp = r.speaker;
  for (std::size_t i = 0; i + 1 < sp.size(); i += 2) {
    int n = static_cast<int>((sp[i].atMicros - 500000) / 1000000);
    int64_t late = sp[i].atMicros - (500000 + 1000000LL * n + 100000);
    EXPECT_GE(late, 0) << "tone " << i / 2;
    EXPECT_LE(late, 1000) << "tone " << i / 2;
    EXPECT_EQ(sp[i + 1].divisor, 0u) << "tone " << i / 2 << " ends in silence";
    shown.push_back("second " + std::to_string(n) + ": " + std::to_string(sp[i].requestedHz) +
                    " Hz for " + std::to_string(sp[i + 1].atMicros - sp[i].atMicros) + " us");
  }
  EXPECT_EQ(sp.size() % 2, 0u);
  EXPECT_EQ(shown, expected);
}

TEST(ClockRun, SweepsAtZeroAndThirtyLeaveTheCardAsDrawn) {
  // Across second 0 and second 30, with the clock's own boxes left out.
  ProgramResult before = runProgram(localTime(2024, 5, 6, 12, 0, 59, 50), 400);
  ProgramResult after = runProgram(localTime(2024, 5, 6, 12, 0, 59, 50), 31400);
  for (const ClockBox& b : kClockBoxes) {
    for (Framebuffer* fb : {&before.screen, &after.screen}) {
      for (int y = b.y1; y <= b.y2; ++y)
        for (int x = b.x1; x <= b.x2; ++x) fb->pixels[y * kScreenWidth + x] = 0;
    }
  }
  EXPECT_EQ(screenDifference(before.screen, after.screen), "");
}

TEST(ClockRun, SweepRunsInTheRedBarAtSecondZero) {
  // Half-way through the sweep (drawing 100 ms, then 336 ms of sweep) the red
  // bar's corners are black; the cyan bar is untouched.
  LocalDateTime start = localTime(2024, 5, 6, 12, 0, 59, 50);
  ProgramResult plain = runProgram(start, 400);
  ProgramResult sweeping = runProgram(start, 500 + 100 + 168 + 4);
  EXPECT_EQ(sweeping.screen.at(394 + 72, 149), 0);
  EXPECT_EQ(sweeping.screen.at(395, 220), 0);
  EXPECT_EQ(sweeping.screen.at(394 + 37, 185), plain.screen.at(394 + 37, 185));
  for (int y = 148; y <= 221; ++y)
    for (int x = 172; x <= 245; ++x)
      ASSERT_EQ(sweeping.screen.at(x, y), plain.screen.at(x, y)) << x << "," << y;
}

TEST(ClockRun, YearBoxHidesTheGridLineUntilTheClockGoesOff) {
  LocalDateTime start = localTime(2024, 5, 6, 12, 34, 56, 50);
  ProgramResult shown = runProgram(start, 300);
  EXPECT_EQ(countColour(shown.screen, kClockBoxes[kYear], kWhite), 0);
  ProgramResult blanked = runProgram(start, 400, {typed(300, '-')});
  EXPECT_EQ(blanked.state.clockMode, ClockMode::Blanked);
  EXPECT_EQ(countColour(blanked.screen, {412, 222, 413, 240}, kWhite), 2 * 19);
  EXPECT_EQ(inkInBoxes(blanked.screen), 2 * 17) << "only the grid piece in the year box";
}

// Switched off, by argument 3 or by `-`, the clock blanks once; later passes
// draw nothing, sound no time signal and play no sweeps.
TEST(ClockRun, SwitchedOffClockStaysBlank) {
  LocalDateTime start = localTime(2024, 5, 6, 12, 0, 58, 50);
  struct OffCase {
    const char* how;
    std::vector<std::string> args;
    std::vector<ScriptedKey> keys;
    int64_t blankedByMs;
  };
  const std::vector<OffCase> cases = {
      {"argument -", {"TOP", "BOTTOM", "-"}, {typed(0, 't')}, 50},
      {"key -", {}, {typed(0, 't'), typed(200, '-')}, 250},
  };
  for (const OffCase& c : cases) {
    ProgramResult early = runProgram(start, c.blankedByMs, c.keys, c.args);
    ProgramResult late = runProgram(start, 33000, c.keys, c.args);
    EXPECT_EQ(late.state.clockMode, ClockMode::Blanked) << c.how;
    EXPECT_EQ(screenDifference(early.screen, late.screen), "") << c.how;
    EXPECT_EQ(inkInBoxes(late.screen), 2 * 17) << c.how;
    EXPECT_TRUE(late.speaker.empty()) << c.how;
  }
}

TEST(ClockRun, PlusRepaintsEveryFieldInTheNextPass) {
  // Switched off from the start, then `+` at 12:34:57.20, far from the
  // drawing window: the next pass draws all fields at once.
  LocalDateTime start = localTime(2024, 5, 6, 12, 34, 56, 50);
  std::vector<std::string> args = {"TOP", "BOTTOM", "-"};
  ProgramResult on = runProgram(start, 750, {typed(700, '+')}, args);
  ProgramResult fresh = runProgram(addMicros(start, 700 * 1000), 50);
  EXPECT_EQ(on.state.clockMode, ClockMode::On);
  EXPECT_EQ(differingBoxes(on.screen, fresh.screen), "");
  EXPECT_GT(inkInBoxes(on.screen), 8 * 20);
}

}  // namespace
