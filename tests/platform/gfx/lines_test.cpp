// Lines and bars: the pixels of short lines in every octant, both ends
// included, and shapes reaching far outside the screen clipped at its edge.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "gfx/graphics.h"
#include "support/headless_screen.h"
#include "support/pixels.h"

namespace {

struct LineCase {
  const char* what;
  int x1, y1, x2, y2;
  std::vector<std::string> picture;  // pixels (0, 0)..(8, 8); '#' is colour 15
};

// From the middle of a 9x9 box to a point in each octant, and lines whose
// ideal path passes midway between two pixels: there the pixel nearer the
// first end is taken, so a line and its reverse differ.
const std::vector<LineCase> kLines = {
    {"east-south-east",
     4,
     4,
     8,
     5,
     {".........", ".........", ".........", ".........", "....###..", ".......##", ".........",
      ".........", "........."}},
    {"south-south-east",
     4,
     4,
     7,
     8,
     {".........", ".........", ".........", ".........", "....#....", ".....#...", ".....#...",
      "......#..", ".......#."}},
    {"south-south-west",
     4,
     4,
     1,
     8,
     {".........", ".........", ".........", ".........", "....#....", "...#.....", "...#.....",
      "..#......", ".#......."}},
    {"west-south-west",
     4,
     4,
     0,
     6,
     {".........", ".........", ".........", ".........", "...##....", ".##......", "#........",
      ".........", "........."}},
    {"west-north-west",
     4,
     4,
     0,
     3,
     {".........", ".........", ".........", "##.......", "..###....", ".........", ".........",
      ".........", "........."}},
    {"north-north-west",
     4,
     4,
     2,
     0,
     {"..#......", "...#.....", "...#.....", "....#....", "....#....", ".........", ".........",
      ".........", "........."}},
    {"north-north-east",
     4,
     4,
     5,
     0,
     {".....#...", ".....#...", "....#....", "....#....", "....#....", ".........", ".........",
      ".........", "........."}},
    {"east-north-east",
     4,
     4,
     8,
     1,
     {".........", "........#", ".......#.", ".....##..", "....#....", ".........", ".........",
      ".........", "........."}},
    {"east-south-east, midway ties",
     4,
     4,
     8,
     6,
     {".........", ".........", ".........", ".........", "....##...", "......##.", "........#",
      ".........", "........."}},
    {"the same line reversed",
     8,
     6,
     4,
     4,
     {".........", ".........", ".........", ".........", "....#....", ".....##..", ".......##",
      ".........", "........."}},
    {"west-north-west reversed",
     0,
     3,
     4,
     4,
     {".........", ".........", ".........", "###......", "...##....", ".........", ".........",
      ".........", "........."}},
    {"a single point",
     3,
     5,
     3,
     5,
     {".........", ".........", ".........", ".........", ".........", "...#.....", ".........",
      ".........", "........."}},
};

TEST(Line, ShortLinesInEveryOctant) {
  for (const LineCase& c : kLines) {
    HeadlessScreen screen;
    setcolor(15);
    line(c.x1, c.y1, c.x2, c.y2);
    EXPECT_TRUE(showsPicture(framebuffer(), 0, 0, c.picture)) << c.what;
    EXPECT_EQ(countColour(framebuffer(), kWholeScreen, 15),
              std::max(std::abs(c.x2 - c.x1), std::abs(c.y2 - c.y1)) + 1)
        << c.what << ": one pixel a step along the longer axis, both ends included";
  }
}

// A diagonal from far above-left to far below-right: on the screen, exactly
// the pixels of y = x + 10.
TEST(Line, FarEndsAreClippedAtTheScreenEdge) {
  HeadlessScreen screen;
  setcolor(15);
  line(-100000, -99990, 100000, 100010);
  EXPECT_TRUE(regionMatches(framebuffer(), kWholeScreen,
                            [](int x, int y) { return y == x + 10 ? 15 : 0; }));
  EXPECT_EQ(countColour(framebuffer(), kWholeScreen, 15), kScreenHeight - 10);
}

struct FarCase {
  const char* what;
  int x1, y1, x2, y2;
  ScreenBox shown;  // what lands on the screen; x2 < x1 for nothing
};

// clang-format off
const FarCase kFarShapes[] = {
  {"row across the int range",     -2000000000,   7,  2000000000,   7, {0, 7, 639, 7}},
  {"column across the int range",  633, -2000000000, 633, 2000000000, {633, 0, 633, 479}},
  {"row above the screen",         -5000,       -10,        5000, -10, {1, 0, 0, 0}},
  {"column right of the screen",    640,     -5000,         640, 5000, {1, 0, 0, 0}},
};
// clang-format on

TEST(Line, AxisLinesAndBarsFarOutsideAreClipped) {
  for (const FarCase& c : kFarShapes) {
    const ScreenBox box = c.shown;
    auto expected = [&](int x, int y) {
      return x >= box.x1 && x <= box.x2 && y >= box.y1 && y <= box.y2 ? 15 : 0;
    };
    {
      HeadlessScreen screen;
      setcolor(15);
      line(c.x1, c.y1, c.x2, c.y2);
      EXPECT_TRUE(regionMatches(framebuffer(), kWholeScreen, expected)) << "line, " << c.what;
    }
    {
      HeadlessScreen screen;
      setfillstyle(kSolidFill, 15);
      bar(c.x1, c.y1, c.x2, c.y2);
      EXPECT_TRUE(regionMatches(framebuffer(), kWholeScreen, expected)) << "bar, " << c.what;
    }
  }
  HeadlessScreen screen;
  setfillstyle(kSolidFill, 15);
  bar(-1000000000, -1000000000, 1000000000, 5);
  EXPECT_EQ(countColour(framebuffer(), kWholeScreen, 15), 6 * kScreenWidth);
}

}  // namespace
