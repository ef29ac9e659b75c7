// Tests of the opening and closing animations that every panel shares.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "panels.h"
#include "services/speaker.h"
#include "support/panel_fixture.h"

namespace {

// The speaker changes that a list of requested tones makes: a tone of 18 Hz
// or less, or one with the divisor already playing, changes nothing.
std::vector<unsigned> speakerChanges(const std::vector<int>& requestedHz) {
  std::vector<unsigned> changes;
  unsigned divisor = 0;
  for (int hz : requestedHz) {
    // The skip also keeps a request of 0 or below away from the division that follows.
    if (hz <= 18) continue;
    // Equal divisors mean no audible change: where one closing bar ends on 86 squared, 7396 Hz,
    // and the next starts there, one entry remains.
    if (kTimerHz / hz == divisor) continue;
    divisor = kTimerHz / hz;
    changes.push_back(static_cast<unsigned>(hz));
  }
  return changes;
}

// Silences, logged with divisor 0, are dropped here, so the tests that need one check the last log
// entry themselves.
std::vector<unsigned> loggedTones(const std::vector<SpeakerChange>& log) {
  std::vector<unsigned> tones;
  for (const SpeakerChange& change : log)
    if (change.divisor != 0) tones.push_back(change.requestedHz);
  return tones;
}

TEST(PanelFrame, StepsTakeExactlyTheirWaits) {
  struct Case {
    const char* name;
    uint8_t lastKey;
    uint16_t sweepDirection;
    int64_t openingMicros;
    int64_t closingMicros;
  };
  // The key 'v' opens only the left half, 146 steps of 8 ms; other keys used here open it fully in
  // 148. A sweepDirection of 3 halves the closing from 296 lines of 5 ms to 148.
  const Case cases[] = {
      {"full opening and closing", 'f', 0, 148 * 8000, 296 * 5000},
      {"left half and shortened closing", 'v', 3, 146 * 8000, 148 * 5000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PanelScreen screen;
    state.lastKey = c.lastKey;
    const int64_t start = screen.nowMicros();
    openPanel();
    EXPECT_EQ(screen.nowMicros() - start, c.openingMicros);
    // Set between opening and closing, because closePanel reads it and leaves it at 0.
    state.sweepDirection = c.sweepDirection;
    const int64_t closing = screen.nowMicros();
    closePanel();
    EXPECT_EQ(screen.nowMicros() - closing, c.closingMicros);
    EXPECT_EQ(state.sweepDirection, 0);
  }
}

TEST(PanelFrame, OpeningPaintsTheFieldAroundTheCentreBlock) {
  struct Case {
    const char* name;
    uint8_t lastKey;
    CardBox upper;  // painted rows 149..184
    CardBox lower;  // painted rows 185..220, left of the centre block
    // The inverted box {0, 0, -1, -1} holds no pixel, which stands for an opening without a right
    // part.
    CardBox right;  // painted rows 185..220, right of the centre block
    int promptX;
  };
  const Case cases[] = {
      {"full", 'x', {173, 149, 466, 184}, {173, 185, 300, 220}, {340, 185, 466, 220}, 360},
      {"left half", 'v', {173, 149, 318, 184}, {173, 185, 300, 220}, {0, 0, -1, -1}, 195},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PanelScreen screen;
    state.lastKey = c.lastKey;
    openPanel();
    const Framebuffer& fb = framebuffer();
    int wrong = 0;
    int promptLeft = 0;
    int promptRight = 0;
    // Runs two rows past the last painted row, 220, so that paint spilling below the field counts
    // as wrong.
    for (int y = kBand.y1; y <= 222; ++y) {
      for (int x = kBand.x1; x <= kBand.x2; ++x) {
        const bool painted =
            c.upper.contains(x, y) || c.lower.contains(x, y) || c.right.contains(x, y);
        const uint8_t colour = fb.at(x, y);
        if (painted) {
          // Inside the field only colour 6, the ground, and colour 1, the prompt's ink, are
          // allowed.
          wrong += colour != 6 && colour != 1;
          if (colour == 1) (x < 302 ? promptLeft : promptRight)++;
        } else {
          // Outside the field, the centre block's columns 301 to 339 included, the card must still
          // show.
          wrong += colour != screen.card().at(x, y);
        }
      }
    }
    EXPECT_EQ(wrong, 0);
    // Comparing truth values checks both sides at once: the prompt at 360 must leave ink right of
    // column 302 and none left of it.
    EXPECT_EQ(promptLeft > 0, c.promptX < 302);
    EXPECT_EQ(promptRight > 0, c.promptX > 302);
    // The prompt's first ink lies just right of its corner, from row 209.
    int firstInk = kScreenWidth;
    for (int y = 209; y <= 220; ++y)
      for (int x = kBand.x1; x <= kBand.x2; ++x)
        if (fb.at(x, y) == 1 && x < firstInk) firstInk = x;
    EXPECT_GE(firstInk, c.promptX);
    // With no ink found, firstInk is still kScreenWidth and fails here.
    EXPECT_LT(firstInk, c.promptX + 4);
  }
}

TEST(PanelFrame, ClosingGivesTheBandBackPixelForPixel) {
  struct Case {
    const char* name;
    uint8_t lastKey;
    uint16_t sweepDirection;
  };
  // The last case closes more than was opened: lines that were never covered must come back as
  // card too.
  const Case cases[] = {
      {"full opening, full closing", 'x', 0},
      {"left half, shortened closing", 'v', 3},
      {"left half, full closing", 'v', 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PanelScreen screen;
    state.lastKey = c.lastKey;
    openPanel();
    state.sweepDirection = c.sweepDirection;
    closePanel();
    EXPECT_TRUE(samePixels(framebuffer(), screen.card(), {kBand.x1, kBand.y1, kBand.x2, 222}));
  }
}

// A shortened closing after a full opening restores the left half and leaves the right half
// painted.
TEST(PanelFrame, ShortenedClosingRepaintsTheLeftHalfOnlyOnce) {
  PanelScreen screen;
  state.lastKey = 'x';
  openPanel();
  state.sweepDirection = 3;
  closePanel();
  EXPECT_EQ(state.sweepDirection, 0);
  EXPECT_TRUE(samePixels(framebuffer(), screen.card(), {172, 148, 319, 221}));
  // Columns 340..466 and rows 149..208 make 127 * 60 pixels; stopping above row 209 keeps the
  // prompt's ink out of the count.
  EXPECT_EQ(countColour(framebuffer(), {340, 149, 466, 208}, 6), 127 * 60);

  const int64_t start = screen.nowMicros();
  // The direction was reset to 0 by the first closing, so this one runs all 296 lines and clears
  // the rest.
  closePanel();
  EXPECT_EQ(screen.nowMicros() - start, 296 * 5000);
  EXPECT_TRUE(samePixels(framebuffer(), screen.card(), kBand));
}

TEST(PanelFrame, TimeSignalModeSweepsTheToneAndEndsSilent) {
  struct Case {
    const char* name;
    uint8_t lastKey;
    int firstStep;
  };
  // The left half starts two steps later, so its first tone is 32 squared, 1024 Hz, instead of 30
  // squared, 900 Hz.
  const Case cases[] = {{"full", 'x', 320}, {"left half", 'v', 322}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PanelScreen screen;
    state.soundMode = SoundMode::TimeSignal;
    state.lastKey = c.lastKey;
    openPanel();

    // Rising (i - 290)^2 over the upper rows, then falling by 20 Hz from
    // 2490 Hz to 30 Hz; below that the speaker keeps 30 Hz until the silence.
    std::vector<int> requested;
    for (int i = c.firstStep; i <= 340; ++i) requested.push_back((i - 290) * (i - 290));
    // Step 340 sounds twice, at 2500 Hz and then at 2490 Hz. The full opening thus requests 21 +
    // 124 = 145 tones in 148 steps.
    for (int i = 340; i <= 463; ++i) requested.push_back(9290 - 20 * i);
    const std::vector<SpeakerChange>& log = screen.headless().speakerLog();
    EXPECT_EQ(loggedTones(log), speakerChanges(requested));
    // Stops the test on a short log, since the index size() - 2 would wrap around.
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log.front().atMicros, 8000) << "each tone follows its step's wait";
    EXPECT_EQ(log[log.size() - 2].requestedHz, 30u);
    EXPECT_EQ(log.back().divisor, 0u);
    EXPECT_EQ(log.back().atMicros, screen.nowMicros());
  }
}

TEST(PanelFrame, TimeSignalModeClosingSweepsUpEachBar) {
  struct Case {
    const char* name;
    uint16_t sweepDirection;
    int bars;
  };
  // The shortened closing is the first three bars: 74 + 36 + 38 = 148 lines, half of the full 296.
  const Case cases[] = {{"full", 0, 6}, {"shortened", 3, 3}};
  // Bottom row, top row and the row the tone counts from, per bar in order.
  const int bars[6][3] = {{221, 148, 271}, {221, 186, 272}, {185, 148, 271},
                          {221, 186, 271}, {185, 148, 271}, {221, 148, 271}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PanelScreen screen;
    state.soundMode = SoundMode::TimeSignal;
    state.sweepDirection = c.sweepDirection;
    closePanel();
    std::vector<int> requested;
    for (int b = 0; b < c.bars; ++b)
      for (int y = bars[b][0]; y >= bars[b][1]; --y)
        requested.push_back((bars[b][2] - y) * (bars[b][2] - y));
    const std::vector<SpeakerChange>& log = screen.headless().speakerLog();
    EXPECT_EQ(loggedTones(log), speakerChanges(requested));
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front().atMicros, 0) << "each line sounds before its wait";
    // The first line is row 221, counted from 271: 50 squared.
    EXPECT_EQ(log.front().requestedHz, 2500u);
    EXPECT_EQ(log.back().divisor, 0u);
  }
}

TEST(PanelFrame, OtherSoundModesLeaveTheSpeakerAlone) {
  for (SoundMode mode : {SoundMode::Off, SoundMode::Tone}) {
    SCOPED_TRACE(static_cast<int>(mode));
    PanelScreen screen;
    state.soundMode = mode;
    // A tone already sounding makes a stray silence show up, both in the log and in the final
    // divisor.
    if (mode == SoundMode::Tone) tone(1000);
    // Counted after the tone above, so that only changes made by the panels can differ.
    const std::size_t before = screen.headless().speakerLog().size();
    state.lastKey = 'x';
    openPanel();
    closePanel();
    state.lastKey = 'v';
    openPanel();
    state.sweepDirection = 3;
    closePanel();
    EXPECT_EQ(screen.headless().speakerLog().size(), before);
    EXPECT_EQ(speakerDivisor(), mode == SoundMode::Tone ? kTimerHz / 1000 : 0u);
  }
}

TEST(PanelFrame, OpeningTwiceWritesTheSameField) {
  PanelScreen screen;
  state.lastKey = 'x';
  openPanel();
  // A copy, because framebuffer() gives the live screen, which the second opening writes to.
  const Framebuffer once = framebuffer();
  const int64_t start = screen.nowMicros();
  openPanel();
  // The second opening takes its full time even though the field is already there.
  EXPECT_EQ(screen.nowMicros() - start, 148 * 8000);
  EXPECT_TRUE(samePixels(framebuffer(), once, kBand));
}

}  // namespace
