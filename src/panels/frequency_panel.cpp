// The frequency panel: the test tone on a logarithmic scale of 20 Hz..20 kHz.
#include <array>
#include <cmath>
#include <string>

#include "card_regions.h"
#include "clock.h"
#include "gfx/graphics.h"
#include "panel_layout.h"
#include "panels.h"
#include "program_state.h"
#include "services/keyboard.h"
#include "services/numbers.h"
#include "services/speaker.h"
#include "tone.h"

namespace {

constexpr double kArrowFactor = 1.01645;
constexpr double kPageFactor = 1.258;
// The marker's left column is 16 pixels per unit of ln(Hz), plus 133.
constexpr double kScalePxPerLn = 16.0;
constexpr int kMarkerOffsetPx = 133;

// The key legend in the 8x8 font. The glyphs fall into the bracket pairs:
// right and left one pixel past the 2nd character's cell, up and down into the
// 6th character's cell. The upper row raises the frequency, the lower lowers it.
// clang-format off
constexpr std::array<PanelText, 8> kKeyLegend = {{
  {348, 193, "[ ] [ ] [PgDn]"},
  {348, 167, "[ ] [ ] [PgUp]"},
  {388, 193, kGlyphDown},
  {357, 193, kGlyphLeft},
  {388, 167, kGlyphUp},
  {357, 167, kGlyphRight},
  {178, 202, "[N] No Sound"},
  {178, 212, "[S] Sound On"},
}};

// The scale labels, the marks on the marker's left column for 20, 100, 200,
// 1000, 2000, 10000 and 20000 Hz, and the readout's frame, in the Small font.
constexpr std::array<PanelText, 12> kScaleTexts = {{
  {177, 165, "20"},
  {210, 165, "200"},
  {250, 165, "2k"},
  {283, 165, "20k"},
  {181, 181, "."},
  {207, 181, "."},
  {218, 181, "."},
  {244, 181, "."},
  {255, 181, "."},
  {280, 181, "."},
  {291, 181, "."},
  {350, 178, "FREQ =          Hz"},
}};
// clang-format on

constexpr PanelText kTitle = {241, 151, "= FREQUENCY ADJUST ="};

struct Box {
  int x1;
  int y1;
  int x2;
  int y2;
};
constexpr Box kScaleBox = {176, 176, 297, 190};
constexpr Box kReadoutBox = {343, 176, 463, 190};
constexpr Box kValueBox = {398, 176, 437, 190};
constexpr int kValueX = 398;
constexpr int kValueY = 180;
constexpr int kMarkerTop = 178;
constexpr int kMarkerBottom = 186;

void fillBox(const Box& box, int colour) {
  setfillstyle(kSolidFill, colour);
  bar(box.x1, box.y1, box.x2, box.y2);
}

// The frequency as the readout and marker show it. From the first key on the
// stored value lies within 20..20000 Hz; only a value from the command line
// can lie outside (0, negative, huge, infinite), and it is shown held at the
// nearer end so the marker keeps inside the scale box and the readout inside
// its box. The stored value itself is left alone until roundToneFrequency.
double shownFrequency(double hz) {
  if (hz > kHighestToneHz) return kHighestToneHz;
  if (hz >= kLowestToneHz) return hz;
  return kLowestToneHz;
}

void drawFixedLayout() {
  selectBitmapFont();
  setcolor(kPanelTextColour);
  drawPanelTexts(kKeyLegend);

  selectSmallFont(4);
  fillBox(kScaleBox, 0);
  fillBox(kReadoutBox, 0);
  drawPanelTexts(kScaleTexts);

  selectBitmapFont();
  setcolor(kPanelValueColour);
  outtextxy(kTitle.x, kTitle.y, kTitle.text);
}

// The readout and the two-pixel marker, with five pixels erased on each side,
// which wipes the marker of the pass before (one key moves it 4 pixels at most).
void drawFrequency() {
  const double hz = shownFrequency(state.toneFrequency);
  fillBox(kValueBox, 0);
  selectBitmapFont();
  setcolor(kPanelValueColour);
  outtextxy(kValueX, kValueY, formatFixed(hz, 5, 0).c_str());

  const int m = static_cast<int>(roundHalfAway(kScalePxPerLn * std::log(hz))) + kMarkerOffsetPx;
  setfillstyle(kSolidFill, kPanelValueColour);
  bar(m, kMarkerTop, m + 1, kMarkerBottom);
  setfillstyle(kSolidFill, kBlack);
  bar(m - 5, kMarkerTop, m - 1, kMarkerBottom);
  bar(m + 2, kMarkerTop, m + 6, kMarkerBottom);
}

// Acts on one key read; the panel's own keys set lastKey to 0. The 0 that
// starts an extended key is 0 already and keeps the loop going too.
void actOnFrequencyKey() {
  switch (state.lastKey) {
    case kScanUp:
    case kScanRight:
      state.toneFrequency *= state.frequencyStep;
      break;
    case kScanDown:
    case kScanLeft:
      state.toneFrequency /= state.frequencyStep;
      break;
    case kScanPageUp:
      state.toneFrequency *= kPageFactor;
      break;
    case kScanPageDown:
      state.toneFrequency /= kPageFactor;
      break;
    case 's':
      state.soundMode = SoundMode::Tone;
      break;
    case 'n':
      state.soundMode = SoundMode::Off;
      break;
    default:
      return;
  }
  state.lastKey = 0;
}

// The speaker follows the panel at once: the tone in Tone mode, silence in
// Off mode; the time signal's ticks are left to the clock.
void soundAfterKey() {
  if (state.soundMode == SoundMode::Tone) {
    soundToneFrequency();
  } else if (state.soundMode == SoundMode::Off) {
    silence();
  }
}

}  // namespace

void roundToneFrequency() {
  double& hz = state.toneFrequency;
  if (hz > 10000) hz = truncateTowardZero(hz / 100 + 0.5) * 100;
  if (hz > 1000) hz = truncateTowardZero(hz / 10 + 0.5) * 10;
  if (hz > 100) hz = truncateTowardZero(hz + 0.5);
  if (hz > 10) hz = truncateTowardZero(hz * 10 + 0.5) * 0.1;
  if (hz > kHighestToneHz) hz = kHighestToneHz;
  if (hz < kLowestToneHz) hz = kLowestToneHz;
}

void runFrequencyPanel() {
  state.frequencyStep = kArrowFactor;
  blankClockFields();
  openPanel();
  drawFixedLayout();
  do {
    drawFrequency();
    state.lastKey = readKey();
    actOnFrequencyKey();
    roundToneFrequency();
    soundAfterKey();
  } while (state.lastKey == 0);
  closePanel();
  state.fullRedraw = 1;
}
