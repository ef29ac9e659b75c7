// The opening and closing animations that every panel shares.
#include <array>
#include <cstdint>

#include "card_regions.h"
#include "gfx/graphics.h"
#include "panel_layout.h"
#include "panels.h"
#include "program_state.h"
#include "services/speaker.h"
#include "services/timing.h"

namespace {

constexpr int kPanelColour = 6;
constexpr unsigned kOpeningStepMs = 8;
constexpr unsigned kClosingLineMs = 5;

// The opening spreads columns from the middle of the band. Phase 1 fills the
// upper rows, above the centre box; phase 2 the full height on both sides of it.
constexpr int kUpperTop = 149;
constexpr int kUpperBottom = 184;
constexpr int kFullBottom = 220;
constexpr int16_t kPhase1Last = 340;
constexpr int16_t kPhase2Last = 466;
constexpr int kBoxEdgeColumn = 300;

// One bar of the closing, repainted with horizontal lines from its bottom row
// up. The sweep tone for row y is (toneBase - y) squared.
struct BarRepaint {
  int colour;
  int left;
  int right;
  int bottom;
  int top;
  int toneBase;
};

// The lower parts of the green and magenta bars stop at the centre box
// (x 302..338 from row 186), which no panel paints over.
constexpr int barRight(ColourBar bar) { return bar.left + kBarWidth - 1; }
constexpr std::array<BarRepaint, 6> kBarRepaints = {{
    {kCyanBar.colour, kCyanBar.left, barRight(kCyanBar), kBarBottom, kBarTop, 271},
    // green beside the centre box, then above it
    {kGreenBar.colour, kGreenBar.left, kCentreBox.x1 - 1, kBarBottom, kCentreBox.y1, 272},
    {kGreenBar.colour, kGreenBar.left, barRight(kGreenBar), kCentreBox.y1 - 1, kBarTop, 271},
    // magenta beside the centre box, then above it
    {kMagentaBar.colour, kCentreBox.x2 + 1, barRight(kMagentaBar), kBarBottom, kCentreBox.y1, 271},
    {kMagentaBar.colour, kMagentaBar.left, barRight(kMagentaBar), kCentreBox.y1 - 1, kBarTop, 271},
    {kRedBar.colour, kRedBar.left, barRight(kRedBar), kBarBottom, kBarTop, 271},
}};
static_assert(kBarRepaints[1].right == 301 && kBarRepaints[3].left == 339);
// The shortened closing after the video speed panel repaints only the cyan
// and green bars, all that its left-half opening covered.
constexpr std::size_t kLeftHalfRepaints = 3;

bool sweepTonesOn() { return state.soundMode == SoundMode::TimeSignal; }

// The falling sweep of phase 2 goes below zero in its last two steps; the
// speaker then keeps its last audible tone (30 Hz) until the opening silences
// it, just as it ignores the 10 Hz step before them.
void sweepTone(int hz) {
  if (hz > 0) tone(static_cast<unsigned>(hz));
}

}  // namespace

void openPanel() {
  const bool leftHalf = state.lastKey == 'v';
  const bool sweepTones = sweepTonesOn();
  setcolor(kPanelColour);
  setlinestyle(kSolidLine, 0, 1);

  int16_t i = leftHalf ? 321 : 319;
  do {
    ++i;
    line(640 - i, kUpperTop, 640 - i, kUpperBottom);
    if (!leftHalf) line(i, kUpperTop, i, kUpperBottom);
    delayMs(kOpeningStepMs);
    if (sweepTones) sweepTone((i - 290) * (i - 290));
  } while (i != kPhase1Last);

  line(kBoxEdgeColumn, kUpperBottom + 1, kBoxEdgeColumn, kFullBottom);

  for (i = kPhase1Last; i <= kPhase2Last; ++i) {
    if (!leftHalf) line(i, kUpperTop, i, kFullBottom);
    line(639 - i, kUpperTop, 639 - i, kFullBottom);
    delayMs(kOpeningStepMs);
    if (sweepTones) sweepTone(9290 - 20 * i);
  }
  if (sweepTones) silence();

  setcolor(kLightGrey);
  selectSmallFont(4);
  outtextxy(leftHalf ? 195 : 360, 209, "Hit any key ...");
}

void closePanel() {
  const bool sweepTones = sweepTonesOn();
  const bool leftHalfOnly = state.sweepDirection == kShortClosingMarker;
  setlinestyle(kSolidLine, 0, 1);

  const std::size_t bars = leftHalfOnly ? kLeftHalfRepaints : kBarRepaints.size();
  for (std::size_t b = 0; b < bars; ++b) {
    const BarRepaint& bar = kBarRepaints[b];
    setcolor(bar.colour);
    for (int y = bar.bottom; y >= bar.top; --y) {
      line(bar.left, y, bar.right, y);
      if (sweepTones) sweepTone((bar.toneBase - y) * (bar.toneBase - y));
      delayMs(kClosingLineMs);
    }
  }
  if (leftHalfOnly) state.sweepDirection = 0;
  if (sweepTones) silence();
}
