// The captions sit inside their black boxes, clear of the edges.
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

using CaptionLayout = InkTest;

TEST_F(CaptionLayout, CaptionsSitInsideTheirBoxesClearOfTheEdges) {
  struct Caption {
    const char* text;
    int y;
    int boxX1, boxY1, boxX2, boxY2;
  };
  // The black caption boxes; a caption keeps this many blank pixels to each edge.
  constexpr int kMargin = 3;
  const Caption captions[] = {
      {"VGA-TV", 37, 246, 36, 394, 73},
      {"NEDERLAND 0", 370, 210, 370, 432, 406},
  };
  for (const Caption& caption : captions) {
    settextstyle(kSansSerifFont, kHorizontalText, 4);
    const int x = 322 - static_cast<int>(std::lround(textwidth(caption.text) / 2.0));
    const InkBox ink = drawInk(kSansSerifFont, 4, caption.text, x, caption.y, true);
    std::printf("caption \"%s\" at (%d, %d): %s\n", caption.text, x, caption.y,
                describe(ink).c_str());
    expectInside(
        {"caption", kSansSerifFont, 4, caption.text, x, caption.y, true, caption.boxX1 + kMargin,
         caption.boxY1 + kMargin, caption.boxX2 - kMargin, caption.boxY2 - kMargin},
        ink);
  }
}

}  // namespace
