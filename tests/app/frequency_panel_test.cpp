// The frequency panel in the running program: keys, rounding, readout, marker and sound.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "panels.h"
#include "services/keyboard.h"
#include "support/panel_fixture.h"

namespace {

// A key of the panel: a character, or an extended key by its scan code.
struct Key {
  char character;
  uint8_t scanCode = 0;
};
constexpr Key kRight{0, kScanRight};
constexpr Key kLeft{0, kScanLeft};
constexpr Key kUp{0, kScanUp};
constexpr Key kDown{0, kScanDown};
constexpr Key kPgUp{0, kScanPageUp};
constexpr Key kPgDn{0, kScanPageDown};

constexpr int64_t kOpenAtMs = 500;
constexpr int64_t kFirstKeyAtMs = 2500;  // the panel has opened by then
constexpr int64_t kKeyGapMs = 100;

constexpr CardBox kScaleBox = {176, 176, 297, 190};
constexpr CardBox kReadoutBox = {343, 176, 463, 190};
constexpr CardBox kValueBox = {398, 176, 437, 190};

// Opens the panel with `f`, types the keys and stops while it is still open,
// or, when the last key closes it, after the closing.
ProgramResult runPanel(const std::string& frequencyArgument, const std::vector<Key>& keys,
                       const std::string& clockSwitch = "+") {
  std::vector<ScriptedKey> script = {typed(kOpenAtMs, 'f')};
  int64_t at = kFirstKeyAtMs;
  for (const Key& key : keys) {
    script.push_back(key.character ? typed(at, key.character) : extended(at, key.scanCode));
    at += kKeyGapMs;
  }
  return runProgram({"TOP", "BOTTOM", clockSwitch, frequencyArgument}, script, at + 2000);
}

// The columns of the scale box that show the marker's colour 14.
std::vector<int> markerColumns(const Framebuffer& fb) {
  std::vector<int> columns;
  for (int x = kScaleBox.x1; x <= kScaleBox.x2; ++x)
    if (fb.at(x, 182) == 14) columns.push_back(x);
  return columns;
}

TEST(FrequencyPanel, KeysStepRoundAndHoldTheFrequency) {
  struct Case {
    const char* start;
    std::vector<Key> keys;
    double expectedHz;
  };
  const Case cases[] = {
      {"1000", {kRight}, 1020},
      {"1000", {kUp}, 1020},
      {"1000", {kRight, kLeft}, 1000},
      {"1000", {kDown}, 984},
      {"1000", {kPgUp}, 1260},
      {"1000", {kPgDn}, 795},
      {"10000", {kRight}, 10200},
      {"10000", {kLeft}, 9840},
      {"100", {kRight}, 102},
      {"20", {kRight}, 20.3},
      {"20", {kRight, kLeft}, 20},
      {"20", {kLeft}, 20},
      {"20", {kPgDn}, 20},
      {"20000", {kRight}, 20000},
      {"20000", {kPgUp}, 20000},
      // Capitals typed as such act as the keys with those scan codes.
      {"1000", {{'M'}}, 1020},
      {"1000", {{'H'}}, 1020},
      {"1000", {{'K'}}, 984},
      {"1000", {{'P'}}, 984},
      {"1000", {{'I'}}, 1260},
      {"1000", {{'Q'}}, 795},
      // A key that does not change the value still rounds it, the closing
      // key included.
      {"1234.5", {{'s'}}, 1230},
      {"1234.5", {{'n'}}, 1230},
      {"1234.5", {{'x'}}, 1230},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.start) + " Hz, " + std::to_string(c.keys.size()) + " keys");
    const ProgramResult result = runPanel(c.start, c.keys);
    EXPECT_NEAR(result.state.toneFrequency, c.expectedHz, 1e-9);
    EXPECT_DOUBLE_EQ(result.state.frequencyStep, 1.01645);
  }
}

TEST(FrequencyPanel, ReadoutAndMarkerShowTheValue) {
  struct Case {
    const char* start;
    std::vector<Key> keys;
    const char* readout;
    int markerLeft;
  };
  const Case cases[] = {
      {"20", {}, "   20", 181},
      {"1000", {}, " 1000", 244},
      {"20000", {}, "20000", 291},
      {"1234.5", {}, " 1235", 247},
      {"20", {kRight}, "   20", 181},
      // The marker of the pass before is wiped when the value moves.
      {"1000", {kPgUp, kPgUp}, " 1590", 251},
      {"1000", {kPgDn}, "  795", 240},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.start) + " Hz, " + std::to_string(c.keys.size()) + " keys");
    const ProgramResult result = runPanel(c.start, c.keys);
    EXPECT_TRUE(samePixels(result.screen, readoutShowing(kValueBox, 398, c.readout), kValueBox));
    EXPECT_EQ(markerColumns(result.screen), (std::vector<int>{c.markerLeft, c.markerLeft + 1}));
  }
}

TEST(FrequencyPanel, ValueOutsideTheScaleShowsHeldAtItsEnd) {
  struct Case {
    const char* start;
    const char* heldAt;
  };
  const Case cases[] = {
      {"0", "20"}, {"-5", "20"}, {"19.9", "20"}, {"50000", "20000"}, {"1e400", "20000"},
  };
  const ProgramResult usual = runPanel("1000", {});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start);
    const ProgramResult odd = runPanel(c.start, {});
    EXPECT_FALSE(odd.exitCode.has_value()) << "the run goes on";
    // The first pass shows what the held value shows...
    const ProgramResult held = runPanel(c.heldAt, {});
    EXPECT_TRUE(samePixels(odd.screen, held.screen, {0, 0, kScreenWidth - 1, kScreenHeight - 1}));
    // ...and differs from another value only inside the two boxes.
    Framebuffer outside = odd.screen;
    for (const CardBox& box : {kScaleBox, kReadoutBox})
      for (int y = box.y1; y <= box.y2; ++y)
        for (int x = box.x1; x <= box.x2; ++x)
          outside.pixels[y * kScreenWidth + x] = usual.screen.at(x, y);
    EXPECT_TRUE(samePixels(outside, usual.screen, {0, 0, kScreenWidth - 1, kScreenHeight - 1}));
    // The first key stores the held value.
    EXPECT_EQ(runPanel(c.start, {{'s'}}).state.toneFrequency, std::stod(c.heldAt));
  }
}

TEST(FrequencyPanel, SpeakerFollowsEveryKeyBySoundMode) {
  struct Case {
    const char* name;
    const char* clockSwitch;
    std::vector<Key> keys;  // typed in the main loop before `f` when marked
    SoundMode expectedMode;
    unsigned expectedHz;  // 0: silent
  };
  const Case cases[] = {
      {"tone follows", "+", {kRight}, SoundMode::Tone, 1020},
      {"n silences", "+", {{'n'}}, SoundMode::Off, 0},
      {"off stays silent", "+", {{'n'}, kRight}, SoundMode::Off, 0},
      {"s sounds the new value", "+", {{'n'}, kRight, {'s'}}, SoundMode::Tone, 1020},
      {"tone goes on through the closing", "+", {kRight, {'x'}}, SoundMode::Tone, 1020},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ProgramResult result = runPanel("1000", c.keys, c.clockSwitch);
    EXPECT_EQ(result.state.soundMode, c.expectedMode);
    ASSERT_FALSE(result.speaker.empty());
    EXPECT_EQ(result.speaker.back().divisor == 0 ? 0u : result.speaker.back().requestedHz,
              c.expectedHz);
  }
}

TEST(FrequencyPanel, TimeSignalModeAdjustsSilentlyUntilS) {
  // The clock is off, so no tick sounds; `t` hands the tone of 1000 Hz on.
  std::vector<ScriptedKey> script = {typed(300, 't'), typed(kOpenAtMs, 'f'),
                                     extended(kFirstKeyAtMs, kScanRight),
                                     typed(kFirstKeyAtMs + 100, 's')};
  const ProgramResult result = runProgram({"TOP", "BOTTOM", "-", "1000"}, script, 4000);
  std::vector<SpeakerChange> afterOpening;
  for (const SpeakerChange& change : result.speaker)
    if (change.atMicros >= kFirstKeyAtMs * 1000) afterOpening.push_back(change);
  ASSERT_EQ(afterOpening.size(), 1u) << "the arrow makes no sound";
  EXPECT_EQ(afterOpening[0].atMicros, (kFirstKeyAtMs + 100) * 1000);
  EXPECT_EQ(afterOpening[0].requestedHz, 1020u);
  EXPECT_EQ(result.state.soundMode, SoundMode::Tone);
}

}  // namespace
