// The bar sweep: four black chords turning a quarter turn inside one colour bar.
#include "card.h"
#include "card_regions.h"
#include "gfx/graphics.h"
#include "program_state.h"
#include "services/timing.h"

namespace {

// The bar is the 74x74 square x0..x0+73, y 148..221.
// The counter runs 0..41 forward, 41..1 backward; at both ends every chord
// lies along an edge.
constexpr int kLastStep = 41;

}  // namespace

// Each step draws the four chords of the current counter in black, then in the
// bar's colour the same chords with one end point moved a pixel along the edge
// in the direction of travel. The bar-coloured lines paint over the black of
// the previous position, so only the four corner areas stay black:
//
//        x0    x0+i        x0+32+i  x0+73
//   148   +-----D------------A------+
//         |   /               \     |
//  189-i  D                    \    |
//         |                     A   148+i
//         |                         |
//  221-i  C                         B  180+i
//         |   \                   / |
//   221   +----C-----------------B--+
//              x0+41-i       x0+73-i
//
// Reverse runs take the moved end point one pixel back instead and step the
// counter down before the bar-coloured lines.
void runBarSweep(int barLeft, int barColour, int direction) {
  const int x0 = barLeft;
  const int d = direction;
  uint16_t i = d == 1 ? kLastStep : 0;
  setlinestyle(kSolidLine, 0, 0);
  do {
    setcolor(0);
    line(x0 + 32 + i, kBarTop, x0 + 73, kBarTop + i - d);
    line(x0 + 73, 180 + i, x0 + 73 - i + d, kBarBottom);
    line(x0 + 41 - i, kBarBottom, x0, kBarBottom - i + d);
    line(x0, 189 - i, x0 + i - d, kBarTop);
    if (d == 1) --i;
    setcolor(barColour);
    line(x0 + 32 + i, kBarTop, x0 + 73, kBarTop + 1 + i - d);
    line(x0 + 73, 180 + i, x0 + 72 - i + d, kBarBottom);
    line(x0 + 41 - i, kBarBottom, x0, kBarBottom - 1 - i + d);
    line(x0, 189 - i, x0 + i + 1 - d, kBarTop);
    if (state.sweepDelay != 0) delayMs(state.sweepDelay);
    if (d == 0) ++i;
  } while (i <= kLastStep && i != 0);
}
