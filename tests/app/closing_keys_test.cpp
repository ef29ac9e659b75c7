// The keys that close a panel: which of them act on in the main loop's key
// table afterwards, and which only close it.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "palette_fixture.h"
#include "services/keyboard.h"
#include "support/panel_fixture.h"

namespace {

constexpr char kEsc = 27;
constexpr int64_t kOpenAtMs = 500;
constexpr int64_t kCloseAtMs = 2500;  // every panel has opened by then
constexpr int64_t kStopAtMs = 6500;   // a panel opened by the closing key stands open

struct PanelRow {
  const char* name;
  ScriptedKey opener;
  Shown shown;
  const char* actingKeys;       // close the panel, then act in the key table
  const char* onlyClosingKeys;  // rows already passed: they only close it
  uint8_t extendedCloser;       // an extended key that is none of the panel's own
  int64_t closingMs;            // from reading the closing key to the end of the closing
};

// clang-format off
const PanelRow kPanels[] = {
  // The video speed panel finishes its sweep run (42 steps of 11 ms) before
  // its shortened closing.
  // name        opener                        shown              acting keys             only closes extended     closing
  {"HelpPages",  extended(kOpenAtMs, kScanF1), Shown::Help,       "-+fsnvchldtwirgb\x1b", "",         kScanLeft,   1480},
  {"Frequency",  typed(kOpenAtMs, 'f'),        Shown::Frequency,  "vchldtwirgb\x1b",      "-+f",      kScanHome,   1480},
  {"VideoSpeed", typed(kOpenAtMs, 'v'),        Shown::VideoSpeed, "chldtwirgb\x1b",       "fsnv",     kScanLeft,   42 * 11 + 740},
  {"MakerCard",  typed(kOpenAtMs, 'h'),        Shown::MakerCard,  "ldtwirgb\x1b",         "-+fsnvch", kScanRight,  1480},
};
// clang-format on

void PrintTo(const PanelRow& row, std::ostream* os) { *os << row.name; }

// What the program shows and holds when the run stops or ends.
struct Outcome {
  std::optional<int> exitCode;
  Shown shown = Shown::Nothing;
  ClockMode clockMode = ClockMode::On;
  SoundMode soundMode = SoundMode::Off;
  unsigned playsHz = 0;  // 0: silent
  uint16_t paletteIndex = 7;
  uint16_t shownPreset = 7;
};

// A start from which the key's own effect can be seen: the clock off for
// `+` and `t` (no tick then sounds), the tone on for `n`, one step lighter
// for `c`. Returns the program's arguments and the keys typed before the
// panel opens, and fills in the outcome if the key only closes the panel.
std::vector<std::string> setUpFor(char key, std::vector<ScriptedKey>* before, Outcome* unchanged) {
  std::vector<std::string> args = {"TOP", "BOTTOM", "x"};
  if (key == '+' || key == 't') {
    args[2] = "-";
    unchanged->clockMode = ClockMode::Blanked;
  }
  if (key == 'n') {
    args.push_back("1000");
    unchanged->soundMode = SoundMode::Tone;
    unchanged->playsHz = 1000;
  }
  if (key == 'c') {
    before->push_back(typed(kOpenAtMs - 200, 'l'));
    unchanged->paletteIndex = unchanged->shownPreset = 8;
  }
  return args;
}

// The outcome after the key has acted as a command of the main loop.
Outcome actedOn(char key, Outcome o) {
  switch (key) {
    case '-':
      o.clockMode = ClockMode::Blanked;
      break;
    case '+':
      o.clockMode = ClockMode::On;
      break;
    case 'f':
      o.shown = Shown::Frequency;
      break;
    case 's':
      o.soundMode = SoundMode::Tone;
      o.playsHz = 1000;
      break;
    case 'n':
      o.soundMode = SoundMode::Off;
      o.playsHz = 0;
      break;
    case 'v':
      o.shown = Shown::VideoSpeed;
      break;
    case 'c':
      o.paletteIndex = o.shownPreset = 7;
      break;
    case 'h':
      o.shown = Shown::MakerCard;
      break;
    case 'l':
      o.paletteIndex = o.shownPreset = 8;
      break;
    case 'd':
      o.paletteIndex = o.shownPreset = 6;
      break;
    case 't':
      o.soundMode = SoundMode::TimeSignal;
      break;
    case 'w':
      o.paletteIndex = o.shownPreset = 0;
      break;
    case 'i':
      o.paletteIndex = o.shownPreset = 15;
      break;
    case 'r':
      o.shownPreset = 16;
      break;
    case 'g':
      o.shownPreset = 17;
      break;
    case 'b':
      o.shownPreset = 18;
      break;
    case kEsc:
      o.exitCode = 0;
      break;
  }
  return o;
}

std::string keyName(char key, uint8_t scanCode) {
  if (key == 0) return "extended key " + std::to_string(scanCode);
  if (key == kEsc) return "Esc";
  return std::string("key ") + key;
}

class ClosingKeys : public ::testing::TestWithParam<PanelRow> {};

TEST_P(ClosingKeys, ActOnAfterTheClosingOrOnlyClose) {
  const PanelRow& panel = GetParam();
  const Framebuffer card = runProgram({"TOP", "BOTTOM", "-"}, {}, 1000).screen;

  struct Closer {
    char key;
    uint8_t scanCode;
    bool acts;
  };
  std::vector<Closer> closers;
  for (const char* k = panel.actingKeys; *k; ++k) closers.push_back({*k, 0, true});
  for (const char* k = panel.onlyClosingKeys; *k; ++k) closers.push_back({*k, 0, false});
  // Keys that are no command close every panel and do nothing more.
  closers.push_back({'W', 0, false});
  closers.push_back({0, panel.extendedCloser, false});

  for (const Closer& closer : closers) {
    SCOPED_TRACE(keyName(closer.key, closer.scanCode));
    std::vector<ScriptedKey> keys;
    Outcome expected;
    const std::vector<std::string> args = setUpFor(closer.key, &keys, &expected);
    if (closer.acts) expected = actedOn(closer.key, expected);
    const Colours expectedColours = presetColours(expected.shownPreset);

    keys.push_back(panel.opener);
    keys.push_back(closer.key ? typed(kCloseAtMs, closer.key)
                              : extended(kCloseAtMs, closer.scanCode));
    const ProgramResult result = runProgram(args, keys, kStopAtMs);

    // The panel stood open until the closing key, and closed on it.
    const std::vector<KeyRead>& reads = result.keyReads;
    ASSERT_GE(reads.size(), keys.size());
    const KeyRead& closing = reads[keys.size() - 1 + (panel.shown == Shown::Help ? 1 : 0)];
    EXPECT_GE(closing.atMicros, kCloseAtMs * 1000);
    EXPECT_EQ(closing.code, closer.key);

    EXPECT_EQ(result.exitCode, expected.exitCode);
    if (expected.exitCode) {
      // Esc ends the program only after the closing animation.
      EXPECT_EQ(result.elapsedMicros, closing.atMicros + panel.closingMs * 1000);
      EXPECT_TRUE(samePixels(result.screen, card, kBand));
    }
    EXPECT_STREQ(shownName(panelShown(result.screen)), shownName(expected.shown));
    EXPECT_EQ(result.state.clockMode, expected.clockMode);
    EXPECT_EQ(result.state.soundMode, expected.soundMode);
    const unsigned playsHz = result.speaker.empty() || result.speaker.back().divisor == 0
                                 ? 0
                                 : result.speaker.back().requestedHz;
    EXPECT_EQ(playsHz, expected.playsHz);
    EXPECT_EQ(result.state.paletteIndex, expected.paletteIndex);
    EXPECT_EQ(shownColours(result.screen), expectedColours) << "preset " << expected.shownPreset;
  }
}

INSTANTIATE_TEST_SUITE_P(EveryPanel, ClosingKeys, ::testing::ValuesIn(kPanels),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
