// The main loop: the clock, then at most one key through the key table.
#include <array>
#include <cstdint>
#include <string_view>

#include "card.h"
#include "clock.h"
#include "miranox.h"
#include "panels.h"
#include "program_state.h"
#include "services/keyboard.h"
#include "services/speaker.h"
#include "tone.h"

namespace {

// The idle value of lastKey, which no row of the key table acts on.
constexpr uint8_t kNoKey = 'x';

void switchClockOff() { state.clockMode = ClockMode::Off; }

void switchClockOn() {
  state.fullRedraw = 1;
  state.clockMode = ClockMode::On;
}

void startTestTone() {
  state.soundMode = SoundMode::Tone;
  soundToneFrequency();
}

void stopSound() {
  state.soundMode = SoundMode::Off;
  silence();
}

// The time signal's first tick replaces whatever the speaker is playing.
void startTimeSignal() { state.soundMode = SoundMode::TimeSignal; }

void selectNormalPreset() { state.paletteIndex = kPresetNormal; }
void selectGreyPreset() { state.paletteIndex = kPresetGrey; }
void selectInvertedPreset() { state.paletteIndex = kPresetInverted; }
void selectRedPreset() { state.paletteIndex = kPresetRed; }
void selectGreenPreset() { state.paletteIndex = kPresetGreen; }
void selectBluePreset() { state.paletteIndex = kPresetBlue; }

// The ladder steps in unsigned 16-bit arithmetic: one below 0 is 65535,
// which the clamp that follows brings to the lightest step.
void stepLighter() { state.paletteIndex = static_cast<uint16_t>(state.paletteIndex + 1); }
void stepDarker() { state.paletteIndex = static_cast<uint16_t>(state.paletteIndex - 1); }

// Keeps a step of the ladder within darkest..lightest; from the grey or the
// inverted preset a step lands on the nearer end of the ladder.
void clampToLadder() {
  if (state.paletteIndex <= kPresetDarkest) state.paletteIndex = kPresetDarkest;
  if (state.paletteIndex >= kPresetLightest) state.paletteIndex = kPresetLightest;
}

struct KeyRow {
  std::string_view keys;  // the characters this row acts on
  void (*action)();
};

// Tested in this order, each row on the value lastKey holds when its turn
// comes: a panel returns with the key that closed it, and the rows below
// the panel's own row act on that key in the same pass.
// clang-format off
constexpr std::array<KeyRow, 17> kKeyTable = {{
  // keys  action
  {"-",    switchClockOff},
  {"+",    switchClockOn},
  {"f",    runFrequencyPanel},
  {"s",    startTestTone},
  {"n",    stopSound},
  {"v",    runVideoSpeedPanel},
  {"c",    selectNormalPreset},
  {"h",    showMakerCard},
  {"l",    stepLighter},
  {"d",    stepDarker},
  {"ld",   clampToLadder},
  {"t",    startTimeSignal},
  {"w",    selectGreyPreset},
  {"i",    selectInvertedPreset},
  {"r",    selectRedPreset},
  {"g",    selectGreenPreset},
  {"b",    selectBluePreset},
}};
// clang-format on

void dispatchKey() {
  for (const KeyRow& row : kKeyTable) {
    if (row.keys.find(static_cast<char>(state.lastKey)) != std::string_view::npos) row.action();
  }
}

}  // namespace

bool runMainLoopPass() {
  clockTick();
  state.lastKey = kNoKey;
  if (keyPressed()) {
    state.lastKey = readKey();
    if (state.lastKey == 0) {
      // An extended key opens the help pages; its scan code is dropped.
      readKey();
      state.lastKey = kNoKey;
      showHelpPages();
    }
    dispatchKey();
    applyPalettePreset(state.paletteIndex);
  }
  return state.lastKey != kKeyEsc;
}
