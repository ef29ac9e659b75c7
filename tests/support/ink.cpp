// The ink a text leaves on a cleared screen, and checks that it stays in its box.
#include "support/ink.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "gfx/graphics.h"

// Measures where a text's pixels land. drawInk clears the screen to colour 0, writes in colour 15
// and has inkOf scan the framebuffer for it; expectInside then holds the box found against the
// limits of a FitCase.
InkBox inkOf(uint8_t colour) {
  InkBox box;
  const Framebuffer& fb = framebuffer();
  for (int y = 0; y < kScreenHeight; ++y) {
    for (int x = 0; x < kScreenWidth; ++x) {
      if (fb.at(x, y) != colour) continue;
      // The box starts inside out, so the first matching pixel sets all four sides.
      box.x1 = std::min(box.x1, x);
      box.y1 = std::min(box.y1, y);
      box.x2 = std::max(box.x2, x);
      box.y2 = std::max(box.y2, y);
    }
  }
  return box;
}

std::string describe(const InkBox& box) {
  if (box.empty()) return "no ink";
  char text[64];
  std::snprintf(text, sizeof text, "x %d..%d, y %d..%d", box.x1, box.x2, box.y1, box.y2);
  return text;
}

InkBox drawInk(int font, int size, const std::string& text, int x, int y, bool bold) {
  setfillstyle(kSolidFill, 0);
  bar(0, 0, kScreenWidth - 1, kScreenHeight - 1);
  setcolor(15);
  settextstyle(font, kHorizontalText, size);
  outtextxy(x, y, text.c_str());
  if (bold) outtextxy(x + 1, y, text.c_str());
  return inkOf(15);
}

void expectInside(const FitCase& fit, const InkBox& ink) {
  SCOPED_TRACE(std::string(fit.role) + " \"" + fit.text + "\"");
  // Empty ink has to stop here: with x1 and y1 at 1048576 and x2 and y2 at -1, it would pass the
  // four checks below for a box on the screen.
  ASSERT_FALSE(ink.empty());
  EXPECT_GE(ink.x1, fit.boxX1) << describe(ink);
  EXPECT_LE(ink.x2, fit.boxX2) << describe(ink);
  EXPECT_GE(ink.y1, fit.boxY1) << describe(ink);
  EXPECT_LE(ink.y2, fit.boxY2) << describe(ink);
}
