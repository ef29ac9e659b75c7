// The panels' texts stay in their room.
//
// Each text is drawn the way its caller draws it onto a cleared screen, and
// the bounding box of its ink is checked against the box it must stay in.
// The measured boxes are printed, so a change of scale shows what it moves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "gfx/graphics.h"
#include "support/ink.h"

namespace {

using PanelLayout = InkTest;

TEST_F(PanelLayout, PanelTextsStayInTheirRoom) {
  // clang-format off
  const FitCase cases[] = {
      // role              font        size  text                               x    y    bold   box x1..x2, y1..y2
      {"hit any key",      kSmallFont, 4, "Hit any key ...",                   360, 209, false, 360, 0,   466, 220},
      {"hit any key left", kSmallFont, 4, "Hit any key ...",                   195, 209, false, 195, 0,   301, 220},
      {"address 1",        kSmallFont, 4, "P.O. BOX 24680",                    186, 186, false, 172, 176, 301, 221},
      {"address 2",        kSmallFont, 4, "8642 XR  OOSTMEREL",                186, 195, false, 172, 176, 301, 221},
      {"address 3",        kSmallFont, 4, "THE NETHERLANDS",                   186, 204, false, 172, 176, 301, 221},
      {"company",          kSmallFont, 4, "Drevanol Groep - Oostmerel (NL)",   202, 171, false, 172, 148, 466, 184},
      {"maker title",      kSmallFont, 7, "QMV Korvath Labs",                  202, 152, true,  172, 149, 388, 170},
      {"frequency",        kSmallFont, 4, "FREQ =          Hz",                350, 178, false, 343, 176, 463, 190},
      {"speed",            kSmallFont, 4, "Speed = ",                          185, 178, false, 176, 176, 297, 190},
      {"rpm",              kSmallFont, 4, "RPM",                               272, 178, false, 271, 176, 297, 190},
  };
  // clang-format on
  for (const FitCase& fit : cases) {
    const InkBox ink = drawInk(fit.font, fit.size, fit.text, fit.x, fit.y, fit.bold);
    std::printf("%-16s \"%s\" at (%d, %d): %s\n", fit.role, fit.text.c_str(), fit.x, fit.y,
                describe(ink).c_str());
    expectInside(fit, ink);
  }
}

TEST_F(PanelLayout, HzOfTheFrequencyReadoutLiesRightOfTheNumber) {
  // Draw the whole line, then wipe what the text before "Hz" sets: the same
  // pen positions, so what is left is the ink of "Hz" alone.
  drawInk(kSmallFont, 4, "FREQ =          Hz", 350, 178, false);
  setcolor(0);
  outtextxy(350, 178, "FREQ =          ");
  const InkBox hz = inkOf(15);
  std::printf("\"Hz\" of \"FREQ =          Hz\" at (350, 178): %s\n", describe(hz).c_str());
  ASSERT_FALSE(hz.empty());
  EXPECT_GT(hz.x1, 437) << describe(hz);
  EXPECT_LE(hz.x2, 463) << describe(hz);
}

}  // namespace
