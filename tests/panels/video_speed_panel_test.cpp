// Tests of the video speed panel: the delay ladder, direction, readout, pacing.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "panels.h"
#include "services/keyboard.h"
#include "support/panel_fixture.h"

namespace {

constexpr CardBox kSpeedBox = {230, 176, 270, 190};

// Runs the panel on `keys` typed one per pass and closed by `x`; the keys
// come a pass apart at most, so the 15-key buffer never overflows.
void runPanelOn(const std::string& keys) {
  std::vector<ScriptedKey> script;
  int64_t at = 0;
  for (char c : keys + "x") {
    script.push_back(typed(at, c));
    at += 4000;
  }
  PanelScreen screen(script);
  state.lastKey = 'v';
  runVideoSpeedPanel();
}

TEST(VideoSpeedPanel, ArrowsClimbTheDelayLadderBothWays) {
  // Slower (P, the down arrow's code) from the start value of 11, then
  // faster (H) all the way down; 93 and 0 are the ends.
  const std::vector<int> slower = {14, 18, 24, 31, 41, 54, 71, 93, 93};
  const std::vector<int> faster = {71, 54, 41, 31, 24, 18, 14, 11, 10, 9,
                                   8,  7,  6,  5,  4,  3,  2,  1,  0,  0};
  std::string keys;
  for (int expected : slower) {
    keys += 'P';
    SCOPED_TRACE(keys);
    runPanelOn(keys);
    EXPECT_EQ(state.sweepDelay, expected);
  }
  for (int expected : faster) {
    keys += 'H';
    SCOPED_TRACE(keys);
    runPanelOn(keys);
    EXPECT_EQ(state.sweepDelay, expected);
  }
  // Around the bend between single steps and factors.
  const struct {
    const char* keys;
    int expected;
  } bends[] = {{"HP", 11}, {"HPP", 14}, {"PH", 11}, {"", 11}};
  for (const auto& bend : bends) {
    SCOPED_TRACE(bend.keys);
    runPanelOn(bend.keys);
    EXPECT_EQ(state.sweepDelay, bend.expected);
  }
}

TEST(VideoSpeedPanel, LeavesWithTheClosingKeyAndTheMarkerConsumed) {
  runPanelOn("-P");
  EXPECT_EQ(state.lastKey, 'x');
  EXPECT_EQ(state.sweepDirection, 0);
  EXPECT_EQ(state.fullRedraw, 1);
}

TEST(VideoSpeedPanel, ReadoutShowsDirectionAndSpeed) {
  struct Case {
    std::string keys;
    const char* readout;
    uint16_t direction;
  };
  const Case cases[] = {
      {"", "+ 32", 0},
      {"PPPPP", "+8.8", 0},
      {"PPPPPP", "+6.7", 0},
      {"PPPPPPP", "+5.1", 0},
      {"PPPPPPPP", "+3.9", 0},
      {"PPPP", "+ 12", 0},
      {"HHHHHHHHHHH", "+600", 0},
      {"HHHHHHHHHH", "+227", 0},
      {"-", "- 32", 1},
      {"-+", "+ 32", 0},
      {"-PPPPP", "-8.8", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    std::vector<ScriptedKey> script;
    for (std::size_t k = 0; k < c.keys.size(); ++k) script.push_back(typed(1000 * k, c.keys[k]));
    // Stops in the middle of a run, once every key has had its pass.
    PanelScreen screen(script, 1000 * c.keys.size() + 4000 + 1234);
    state.lastKey = 'v';
    EXPECT_THROW(runVideoSpeedPanel(), RunStopped);
    EXPECT_EQ(state.sweepDirection, c.direction);
    EXPECT_TRUE(samePixels(framebuffer(), readoutShowing(kSpeedBox, 234, c.readout), kSpeedBox));
  }
}

TEST(VideoSpeedPanel, OnePassIsOneSweepRunAtTheChosenPace) {
  // Eight slower keys bring the delay to 93; then two keys waiting together
  // are read one pass apart: 42 steps forward, 41 in reverse.
  struct Case {
    char key;
    int64_t passMicros;
  };
  for (const Case c : {Case{'+', 42 * 93'000}, Case{'-', 41 * 93'000}}) {
    SCOPED_TRACE(c.key);
    std::vector<ScriptedKey> script(8, typed(0, 'P'));
    script.push_back(typed(30'000, c.key));
    script.push_back(typed(30'000, c.key));
    script.push_back(typed(30'000, 'x'));
    PanelScreen screen(script);
    state.lastKey = 'v';
    runVideoSpeedPanel();
    const std::vector<KeyRead>& reads = screen.headless().keyReads();
    ASSERT_EQ(reads.size(), 11u);
    EXPECT_EQ(reads[9].atMicros - reads[8].atMicros, c.passMicros);
    EXPECT_EQ(reads[10].atMicros - reads[9].atMicros, c.passMicros);
  }
}

TEST(VideoSpeedPanel, ExtendedArrowActsOnePassLater) {
  // The 0 of the down arrow is read on one pass and counts as no key; the
  // scan code is read on the next.
  PanelScreen screen({extended(0, kScanDown), typed(1, 'x')});
  state.lastKey = 'v';
  runVideoSpeedPanel();
  EXPECT_EQ(state.sweepDelay, 14);
  const std::vector<KeyRead>& reads = screen.headless().keyReads();
  ASSERT_EQ(reads.size(), 3u);
  EXPECT_EQ(reads[1].atMicros - reads[0].atMicros, 42 * 11'000);
  EXPECT_EQ(reads[2].atMicros - reads[1].atMicros, 42 * 14'000);
}

}  // namespace
