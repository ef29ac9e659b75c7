// The ink a text leaves on a cleared screen, and checks that it stays in its box.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "support/headless_screen.h"

// The bounding box of the pixels of one colour; empty when there are none.
struct InkBox {
  int x1 = 1 << 20;
  int y1 = 1 << 20;
  int x2 = -1;
  int y2 = -1;
  bool empty() const { return x2 < x1; }
};

// The ink of the colour on the whole screen.
InkBox inkOf(uint8_t colour);
// "x 10..20, y 30..40", or "no ink".
std::string describe(const InkBox& box);

// Draws text in colour 15 on a cleared screen, bold when asked (a second
// copy one pixel to the right), and returns its ink.
InkBox drawInk(int font, int size, const std::string& text, int x, int y, bool bold);

// A text and the box its ink must stay in, both ends included.
struct FitCase {
  const char* role;
  int font;
  int size;
  std::string text;
  int x;
  int y;
  bool bold;
  int boxX1, boxY1, boxX2, boxY2;
};
// Adds a test failure for every side of the ink outside the case's box.
void expectInside(const FitCase& fit, const InkBox& ink);

// A test with a headless screen open, for drawing texts and measuring them.
class InkTest : public ::testing::Test {
 private:
  HeadlessScreen screen_;
};
