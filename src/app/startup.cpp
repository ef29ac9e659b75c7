// Start-up: the ProgramState from defaults and the command line, then the card.
#include <string>

#include "card.h"
#include "gfx/graphics.h"
#include "miranox.h"
#include "program_state.h"
#include "services/command_line.h"
#include "services/numbers.h"
#include "tone.h"

namespace {

constexpr const char* kDefaultTopText = "VGA-TV";
constexpr const char* kDefaultBottomText = "NEDERLAND 0";

std::string shortText(const std::string& text) { return text.substr(0, kShortTextMax); }

// A caption writes "~" where it wants a blank, since an argument cannot hold
// one. The length of the text stays the same.
void tildesToBlanks(std::string& text) {
  for (std::size_t p = text.find('~'); p != std::string::npos; p = text.find('~', p)) {
    text[p] = ' ';
  }
}

}  // namespace

void startUp() {
  state.soundMode = SoundMode::Off;
  state.toneFrequency = 1000.0;
  state.clockMode = ClockMode::On;
  state.lastKey = '/';
  state.paletteIndex = kPresetNormal;

  state.topText = shortText(argument(1));
  state.bottomText = shortText(argument(2));

  if (argument(3) == "-") state.clockMode = ClockMode::Off;

  // The tone starts here, so it sounds through the drawing of the card.
  std::string frequency = argument(4);
  if (!frequency.empty()) {
    state.toneFrequency = textToNumber(frequency);
    if (state.toneFrequency < kHighestToneHz && state.toneFrequency > kLowestToneHz) {
      state.soundMode = SoundMode::Tone;
      soundToneFrequency();
    }
  }

  tildesToBlanks(state.topText);
  tildesToBlanks(state.bottomText);
  if (state.topText.empty()) state.topText = kDefaultTopText;
  if (state.bottomText.empty()) state.bottomText = kDefaultBottomText;

  // Detection picks 640x480 in 16 colours; a failure shows at the first
  // palette write, which ends the program.
  int driver = 0;
  int mode = 1;
  initgraph(&driver, &mode, "");

  // The card is built while every colour shows black, then comes into view
  // complete with the normal preset.
  blackOutPalette();
  state.fullRedraw = 1;
  drawTestCard();
  applyPalettePreset(kPresetNormal);
}
