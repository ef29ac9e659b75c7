// The video speed panel: the bar sweep runs back to back at a chosen pace.
#include <array>
#include <cstdint>
#include <string>

#include "card.h"
#include "card_regions.h"
#include "clock.h"
#include "gfx/graphics.h"
#include "panel_layout.h"
#include "panels.h"
#include "program_state.h"
#include "services/keyboard.h"
#include "services/numbers.h"

namespace {

constexpr uint16_t kStartDelayMs = 11;
constexpr uint16_t kLongestDelayMs = 93;
constexpr double kSlowerFactor = 1.308;
constexpr double kFasterFactor = 0.765;
// Below these the factors would not move the delay, so it steps by one.
constexpr uint16_t kSlowerStepBelow = 11;
constexpr uint16_t kFasterStepBelow = 13;
// From this delay on the speed is shown with one decimal.
constexpr uint16_t kOneDecimalFrom = 38;

// clang-format off
constexpr std::array<PanelText, 2> kSmallTexts = {{
  {185, 178, "Speed = "},
  {272, 178, "RPM"},
}};
// Each arrow falls between the second pair of brackets of its line: the upper
// line pairs + with the up arrow, the lower line - with the down arrow.
constexpr std::array<PanelText, 4> kKeyLegend = {{
  {250, 193, kGlyphDown},
  {250, 167, kGlyphUp},
  {202, 193, "[-]  [ ]"},
  {202, 167, "[+]  [ ]"},
}};
// clang-format on

constexpr PanelText kTitle = {184, 151, "= VIDEO SPEED ="};
constexpr int kValueX = 234;
constexpr int kValueY = 180;

uint16_t roundedDelay(double ms) { return static_cast<uint16_t>(roundHalfAway(ms)); }

void drawFixedLayout() {
  setcolor(kPanelTextColour);
  setfillstyle(kSolidFill, kBlack);
  bar(176, 176, 297, 190);
  state.sweepDelay = kStartDelayMs;
  selectSmallFont(4);
  drawPanelTexts(kSmallTexts);
  selectBitmapFont();
  drawPanelTexts(kKeyLegend);
  setcolor(kPanelValueColour);
  outtextxy(kTitle.x, kTitle.y, kTitle.text);
}

// Reads at most one waiting key and acts on it; a handled key leaves
// lastKey 0. The 0 that starts an extended key counts as no key: its scan
// code is read on the next pass.
void actOnSpeedKey() {
  state.lastKey = 0;
  if (!keyPressed()) return;
  state.lastKey = readKey();
  if (state.lastKey == kScanDown) {
    if (state.sweepDelay < kSlowerStepBelow) {
      ++state.sweepDelay;
    } else {
      state.sweepDelay = roundedDelay(state.sweepDelay * kSlowerFactor);
    }
    if (state.sweepDelay > kLongestDelayMs) state.sweepDelay = kLongestDelayMs;
    state.lastKey = 0;
  }
  if (state.lastKey == kScanUp) {
    if (state.sweepDelay < 2) state.sweepDelay = 1;
    if (state.sweepDelay < kFasterStepBelow) {
      --state.sweepDelay;
    } else {
      state.sweepDelay = roundedDelay(state.sweepDelay * kFasterFactor);
    }
    state.lastKey = 0;
  }
  if (state.lastKey == '-') {
    state.sweepDirection = 1;
    state.lastKey = 0;
  }
  if (state.lastKey == '+') {
    state.sweepDirection = 0;
    state.lastKey = 0;
  }
}

// Turns per minute of the sweep: one run is 41 steps of sweepDelay plus
// about 0.61 ms of drawing, and a quarter turn.
double sweepSpeedRpm() { return 15000.0 / ((state.sweepDelay + 0.61) * 41); }

// The sign of the direction, then the speed right-aligned in three places.
void drawSpeed() {
  setfillstyle(kSolidFill, kBlack);
  bar(230, 176, 270, 190);
  const int decimals = state.sweepDelay < kOneDecimalFrom ? 0 : 1;
  std::string text = state.sweepDirection == 0 ? "+" : "-";
  text += formatFixed(sweepSpeedRpm(), 3, decimals);
  setcolor(kPanelValueColour);
  selectBitmapFont();
  outtextxy(kValueX, kValueY, text.c_str());
}

}  // namespace

void runVideoSpeedPanel() {
  state.sweepDirection = 0;
  blankClockFields();
  openPanel();
  drawFixedLayout();
  do {
    actOnSpeedKey();
    drawSpeed();
    runBarSweep(kRedBar.left, kRedBar.colour, state.sweepDirection);
  } while (state.lastKey == 0);
  state.sweepDirection = kShortClosingMarker;
  closePanel();
  state.fullRedraw = 1;
}
