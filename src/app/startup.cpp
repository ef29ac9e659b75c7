// Start-up: the ProgramState from defaults and the command line, then the card.
#include <iterator>
#include <string>
#include <vector>

#include "card.h"
#include "gfx/graphics.h"
#include "miranox.h"
#include "program_state.h"
#include "services/command_line.h"
#include "services/numbers.h"
#include "tone.h"

namespace {

// The program's words at positions 1 to 3 when they are not given: the
// captions (a "~" is a blank) and a clock that runs.
constexpr const char* kDefaultWords[] = {"VGA-TV", "NEDERLAND~0", "+"};

std::string shortText(const std::string& text) { return text.substr(0, kShortTextMax); }

// A caption writes "~" where it wants a blank, since an argument cannot hold
// one. The length of the text stays the same.
void tildesToBlanks(std::string& text) {
  for (std::size_t p = text.find('~'); p != std::string::npos; p = text.find('~', p)) {
    text[p] = ' ';
  }
}

}  // namespace

std::vector<std::string> withDefaultWords(std::vector<std::string> words) {
  for (std::size_t i = 0; i < words.size() && i < std::size(kDefaultWords); ++i) {
    if (words[i].empty()) words[i] = kDefaultWords[i];
  }
  return words;
}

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

  if (state.topText.empty()) state.topText = kDefaultWords[0];
  if (state.bottomText.empty()) state.bottomText = kDefaultWords[1];
  tildesToBlanks(state.topText);
  tildesToBlanks(state.bottomText);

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
