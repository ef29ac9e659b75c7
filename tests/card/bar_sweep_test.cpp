// The bar sweep: every step against the chord geometry, the plain bar after a run.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "card.h"
#include "card_regions.h"
#include "gfx/graphics.h"
#include "program_state.h"
#include "services/timing.h"
#include "support/pixels.h"
#include "support/program_screen.h"

namespace {

constexpr int kMarker = 5;

using BarPixels = std::array<uint8_t, kBarWidth * kBarWidth>;

BarPixels barPixels(int barLeft) {
  BarPixels out{};
  for (int y = 0; y < kBarWidth; ++y)
    for (int x = 0; x < kBarWidth; ++x)
      out[y * kBarWidth + x] = framebuffer().at(barLeft + x, kBarTop + y);
  return out;
}

// The four chords of counter k, each cutting off one corner, with their second
// end point moved `moved` pixels clockwise along the edge (negative: back).
void drawChords(int x0, int k, int moved) {
  line(x0 + 32 + k, 148, x0 + 73, 148 + k + moved);  // top right; right edge runs down
  line(x0 + 73, 180 + k, x0 + 73 - k - moved, 221);  // bottom right; bottom edge runs left
  line(x0 + 41 - k, 221, x0, 221 - k - moved);       // bottom left; left edge runs up
  line(x0, 189 - k, x0 + k + moved, 148);            // top left; top edge runs right
}

// What the bar shows after each step: forward, the chords of k in black and
// then moved on one pixel in the bar's colour; reverse, the chords of k moved
// back one pixel in black and then the chords of k - 1 in the bar's colour.
std::vector<BarPixels> expectedSteps(int x0, int colour, int direction) {
  std::vector<BarPixels> frames;
  fillBox({x0, kBarTop, x0 + kBarWidth - 1, kBarTop + kBarWidth - 1}, colour);
  setlinestyle(kSolidLine, 0, 0);
  if (direction == 0) {
    for (int k = 0; k <= 41; ++k) {
      setcolor(0);
      drawChords(x0, k, 0);
      setcolor(colour);
      drawChords(x0, k, 1);
      frames.push_back(barPixels(x0));
    }
  } else {
    for (int k = 41; k >= 1; --k) {
      setcolor(0);
      drawChords(x0, k, -1);
      setcolor(colour);
      drawChords(x0, k - 1, 0);
      frames.push_back(barPixels(x0));
    }
  }
  return frames;
}

struct SweepCase {
  int barLeft, barColour, direction;
  std::size_t steps;
};

// clang-format off
constexpr std::array<SweepCase, 3> kSweepCases = {{
  {394, 12, 0, 42},  // the clock's run at second 0
  {172, 11, 1, 41},  // the clock's run at second 30
  {394, 12, 1, 41},  // the speed panel's reverse run
}};
// clang-format on

// A bar of the card on a screen of marker colour, so that any pixel the run
// sets outside the bar shows.
void drawBarOnMarker(const SweepCase& c) {
  fillBox({0, 0, 639, 479}, kMarker);
  fillBox({c.barLeft, kBarTop, c.barLeft + kBarWidth - 1, kBarTop + kBarWidth - 1}, c.barColour);
}

TEST(BarSweep, EveryStepShowsTheTurnedChords) {
  for (const SweepCase& c : kSweepCases) {
    std::vector<BarPixels> expected;
    {
      ProgramScreen screen;
      expected = expectedSteps(c.barLeft, c.barColour, c.direction);
    }
    ProgramScreen screen;
    drawBarOnMarker(c);
    state.sweepDelay = 8;
    std::vector<BarPixels> shown;
    screen.headless().onAdvance = [&](int64_t, int64_t) { shown.push_back(barPixels(c.barLeft)); };
    runBarSweep(c.barLeft, c.barColour, c.direction);
    ASSERT_EQ(shown.size(), c.steps) << "bar " << c.barLeft << " direction " << c.direction;
    for (std::size_t i = 0; i < c.steps; ++i) {
      int differing = 0;
      for (std::size_t p = 0; p < shown[i].size(); ++p) differing += shown[i][p] != expected[i][p];
      EXPECT_EQ(differing, 0) << "step " << i << " of bar " << c.barLeft << " direction "
                              << c.direction;
    }
    EXPECT_EQ(screen.nowMs(), static_cast<int64_t>(8 * c.steps));
  }
}

TEST(BarSweep, LeavesThePlainBarAndTouchesNothingElse) {
  for (uint16_t delayMs : {0, 8, 93}) {
    for (const SweepCase& c : kSweepCases) {
      ProgramScreen screen;
      drawBarOnMarker(c);
      takeDirtyRect();
      state.sweepDelay = delayMs;
      runBarSweep(c.barLeft, c.barColour, c.direction);
      std::string where = "bar " + std::to_string(c.barLeft) + " direction " +
                          std::to_string(c.direction) + " delay " + std::to_string(delayMs);
      EXPECT_EQ(countColour(framebuffer(), {c.barLeft, kBarTop, c.barLeft + 73, kBarTop + 73},
                            c.barColour),
                kBarWidth * kBarWidth)
          << where;
      EXPECT_EQ(countColour(framebuffer(), {0, 0, 639, 479}, kMarker),
                640 * 480 - kBarWidth * kBarWidth)
          << where;
      DirtyRect dirty = takeDirtyRect();
      EXPECT_GE(dirty.x1, c.barLeft) << where;
      EXPECT_LE(dirty.x2, c.barLeft + 73) << where;
      EXPECT_GE(dirty.y1, kBarTop) << where;
      EXPECT_LE(dirty.y2, kBarTop + 73) << where;
      EXPECT_EQ(screen.nowMs(), static_cast<int64_t>(delayMs * c.steps)) << where;
      EXPECT_EQ(state.sweepDelay, delayMs) << where;
    }
  }
}

// Step 0 draws every chord along an edge, so only slivers of the edge can turn
// black; near the middle of the run the corners are black and the centre is
// not. Checked on a forward run, independently of how lines are drawn.
TEST(BarSweep, CornersTurnBlackAndTheMiddleKeepsItsColour) {
  ProgramScreen screen;
  SweepCase c = kSweepCases[0];
  drawBarOnMarker(c);
  state.sweepDelay = 8;
  std::vector<BarPixels> shown;
  screen.headless().onAdvance = [&](int64_t, int64_t) { shown.push_back(barPixels(c.barLeft)); };
  runBarSweep(c.barLeft, c.barColour, c.direction);
  ASSERT_EQ(shown.size(), 42u);
  auto at = [](const BarPixels& bar, int x, int y) { return bar[y * kBarWidth + x]; };
  int blackFirst = 0;
  for (int y = 0; y < kBarWidth; ++y)
    for (int x = 0; x < kBarWidth; ++x)
      if (at(shown[0], x, y) == 0) {
        ++blackFirst;
        EXPECT_TRUE(x == 0 || x == 73 || y == 0 || y == 73) << x << "," << y;
      }
  EXPECT_GT(blackFirst, 0);
  EXPECT_EQ(at(shown[0], 73, 0), 0) << "the first black line runs along the top edge to the corner";
  // Near the middle of the run (k = 20) the corners are black and the centre is not.
  const BarPixels& middle = shown[20];
  for (auto [x, y] : std::array<std::pair<int, int>, 4>{{{71, 2}, {71, 71}, {2, 71}, {2, 2}}})
    EXPECT_EQ(at(middle, x, y), 0) << x << "," << y;
  EXPECT_EQ(at(middle, 37, 37), c.barColour);
}

}  // namespace
