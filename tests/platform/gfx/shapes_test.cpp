// Circles, sectors and filled polygons: small asymmetric shapes pixel by
// pixel, the midpoint rule of the circle, the seams between sectors, the
// polygon fill's edge rule, and shapes reaching far outside the screen.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "gfx/graphics.h"
#include "support/headless_screen.h"
#include "support/pixels.h"

namespace {

// --- Circles -------------------------------------------------------------------

// The circle as the midpoint rule defines it, evaluated afresh at every step
// rather than carried along: from 12 o'clock, x runs 0, 1, ... while x <= y,
// and y steps down when the midpoint (x, y - 1/2) between the two candidate
// rows lies outside the circle, 4x^2 + (2y - 1)^2 > 4r^2. The other seven
// octants are its mirror images.
std::unique_ptr<Framebuffer> midpointCircle(long long cx, long long cy, long long r) {
  auto screen = std::make_unique<Framebuffer>();
  auto plot = [&](long long x, long long y) {
    if (x >= 0 && x < kScreenWidth && y >= 0 && y < kScreenHeight)
      screen->pixels[y * kScreenWidth + x] = 15;
  };
  long long y = r;
  for (long long x = 0; x <= y;) {
    for (auto [a, b] : {std::pair{x, y}, {y, x}}) {
      plot(cx + a, cy + b);
      plot(cx - a, cy + b);
      plot(cx + a, cy - b);
      plot(cx - a, cy - b);
    }
    ++x;
    if (4 * x * x + (2 * y - 1) * (2 * y - 1) > 4 * r * r) --y;
  }
  return screen;
}

TEST(Circle, FollowsTheMidpointRuleAtEveryRadius) {
  for (int radius = 0; radius <= 239; ++radius) {
    HeadlessScreen screen;
    setcolor(15);
    circle(320, 240, radius);
    const auto expected = midpointCircle(320, 240, radius);
    ASSERT_TRUE(samePixels(framebuffer(), *expected, kWholeScreen,
                           "circle-radius-" + std::to_string(radius)))
        << "the circle of radius " << radius << " strays from the midpoint rule";
  }
}

struct PictureCase {
  const char* what;
  int x, y;  // the top left corner of the picture
  std::vector<std::string> picture;
};

// Small circles around (6, 6): the one-pixel steps and the two-pixel
// shoulders where the octants meet.
const std::vector<PictureCase> kSmallCircles = {
    {"radius 0", 6, 6, {"#"}},
    {"radius 1", 5, 5, {".#.", "#.#", ".#."}},
    {"radius 4",
     2,
     2,
     {"...###...", ".##...##.", ".#.....#.", "#.......#", "#.......#", "#.......#", ".#.....#.",
      ".##...##.", "...###..."}},
    {"radius 5",
     1,
     1,
     {"...#####...", "..#.....#..", ".#.......#.", "#.........#", "#.........#", "#.........#",
      "#.........#", "#.........#", ".#.......#.", "..#.....#..", "...#####..."}},
};

TEST(Circle, SmallCirclesPixelByPixel) {
  for (int radius : {0, 1, 4, 5}) {
    HeadlessScreen screen;
    setcolor(15);
    circle(6, 6, radius);
    const PictureCase& c = kSmallCircles[radius < 4 ? radius : radius - 2];
    EXPECT_TRUE(showsPicture(framebuffer(), c.x, c.y, c.picture)) << c.what;
    const int side = static_cast<int>(c.picture.size());
    EXPECT_EQ(countColour(framebuffer(), kWholeScreen, 15),
              countColour(framebuffer(), {c.x, c.y, c.x + side - 1, c.y + side - 1}, 15))
        << c.what << ": nothing outside its box";
  }
}

// A circle centred far below the screen whose top reaches row 240, and one
// far to the left: the part on the screen is the part of the whole circle.
TEST(Circle, FarOutsideTheScreenIsClipped) {
  struct Far {
    int x, y, radius;
  };
  for (const Far& c : {Far{320, 100240, 100000}, Far{-99700, 240, 100000}}) {
    HeadlessScreen screen;
    setcolor(15);
    circle(c.x, c.y, c.radius);
    const auto expected = midpointCircle(c.x, c.y, c.radius);
    EXPECT_TRUE(samePixels(framebuffer(), *expected, kWholeScreen,
                           "far-circle-" + std::to_string(c.x) + "-" + std::to_string(c.y)));
    EXPECT_GT(countColour(framebuffer(), kWholeScreen, 15), 300);
  }
}

// --- Sectors -------------------------------------------------------------------

// The four quarters of a 6x4 ellipse around (8, 8), each filled and outlined
// in its own colour 1..4 in turn: a ray belongs to both slices that share it,
// so the later slice holds the seam, and no pixel between them stays empty.
TEST(Sector, QuartersMeetAtTheAxesWithoutAGap) {
  HeadlessScreen screen;
  for (int quarter = 0; quarter < 4; ++quarter) {
    setfillstyle(kSolidFill, quarter + 1);
    setcolor(quarter + 1);
    sector(8, 8, quarter * 90, quarter * 90 + 90, 6, 4);
  }
  EXPECT_TRUE(showsPicture(framebuffer(), 2, 4,
                           {
                               "....22211....",  // 90 degrees: column 8 is the second quarter's
                               "..222221111..", ".22222211111.", "2222222111111",
                               "3333334444444",  // 0 and 180 degrees: row 8
                               "3333334444444", ".33333444444.", "..333344444..",
                               "....33444....",  // 270 degrees: column 8 is the fourth's
                           }));
  EXPECT_EQ(countColour(framebuffer(), kWholeScreen, 0), kScreenWidth * kScreenHeight - 89);
}

// A slice from 20 to 160 degrees, wider than it is high: the fill stops at
// the rays, the outline runs along the arc and both radii.
TEST(Sector, SliceFilledBetweenItsRaysAndOutlined) {
  HeadlessScreen screen;
  setfillstyle(kSolidFill, 2);
  setcolor(15);
  sector(8, 8, 20, 160, 7, 5);
  EXPECT_TRUE(showsPicture(framebuffer(), 0, 2,
                           {
                               ".................",
                               ".....#######.....",
                               "....#2222222#....",
                               "..##222222222##..",
                               ".##22222222222##.",
                               "...####222####...",
                               ".......###.......",
                               ".................",
                           }));
}

// Slices that share rays at the axes and between them leave no pixel of the
// ellipse empty: every pixel whose centre lies inside is filled or outlined.
TEST(Sector, SharedRaysLeaveNoGapInALargeEllipse) {
  constexpr int kRx = 230;
  constexpr int kRy = 170;
  const int kCuts[] = {0, 37, 90, 143, 180, 211, 270, 301, 360};
  HeadlessScreen screen;
  for (std::size_t i = 0; i + 1 < std::size(kCuts); ++i) {
    setfillstyle(kSolidFill, 1 + static_cast<int>(i));
    setcolor(1 + static_cast<int>(i));
    sector(320, 240, kCuts[i], kCuts[i + 1], kRx, kRy);
  }
  // e = (dx / rx)^2 + (dy / ry)^2, 1 on the ellipse; the outline may stray
  // half a pixel outside it.
  auto ellipse = [&](int x, int y) {
    const double dx = (x - 320) / static_cast<double>(kRx);
    const double dy = (y - 240) / static_cast<double>(kRy);
    return dx * dx + dy * dy;
  };
  int empty = 0;
  int strayed = 0;
  std::string firstEmpty;
  for (int y = 0; y < kScreenHeight; ++y) {
    for (int x = 0; x < kScreenWidth; ++x) {
      const double e = ellipse(x, y);
      const int shown = framebuffer().at(x, y);
      if (e <= 1.0 && shown == 0 && empty++ == 0) firstEmpty = pointName(x, y);
      if (e >= 1.02 && shown != 0) ++strayed;
    }
  }
  EXPECT_EQ(empty, 0) << "empty pixels inside the ellipse, the first at " << firstEmpty;
  EXPECT_EQ(strayed, 0) << "pixels set outside the ellipse";
}

// A half disc centred far below the screen, its arc on row 240: the screen
// below the arc is filled, above it left alone.
TEST(Sector, FarOutsideTheScreenIsClipped) {
  constexpr long long kCy = 100240;
  constexpr long long kR = 100000;
  HeadlessScreen screen;
  setfillstyle(kSolidFill, 2);
  setcolor(15);
  sector(320, static_cast<int>(kCy), 0, 180, kR, kR);
  EXPECT_TRUE(regionMatches(framebuffer(), kWholeScreen, [&](int x, int y) {
    const long long dx = x - 320;
    const long long dy = y - kCy;
    const long long squared = dx * dx + dy * dy;
    if (squared <= (kR - 1) * (kR - 1)) return 2;
    if (squared >= (kR + 1) * (kR + 1)) return 0;
    return static_cast<int>(framebuffer().at(x, y));  // on the arc
  }));
}

// --- Polygons ------------------------------------------------------------------

// Filled in colour 2, outlined in colour 15 ('#'). A pixel is filled when its
// centre lies inside by the even-odd rule; an edge holds its upper end and not
// its lower one, so a corner between two edges counts once.
const std::vector<PictureCase> kPolygons = {
    {"triangle",
     0,
     0,
     {"...........", ".###.......", ".#22####...", "..#22222##.", "..#22222#..", "...#222#...",
      "...#22#....", "....##.....", "....#......", "..........."}},
    {"diamond: the side corners of row 5 count once",
     0,
     0,
     {"...........", ".....#.....", "....#2#....", "...#222#...", "..#22222#..", ".#2222222#.",
      "..#22222#..", "...#222#...", "....#2#....", ".....#.....", "..........."}},
    {"five-pointed star: the inner pentagon is outside by the even-odd rule",
     0,
     0,
     {"......#......", "......#......", ".....#2#.....", ".....#2#.....", "#############",
      ".#22#..#22##.", "..###...##...", "...##..##....", "...#2##2#....", "...#2####....",
      "..###...##...", "..#......#..."}},
};

TEST(Polygon, FillFollowsTheEvenOddRuleAtPixelCentres) {
  const std::vector<std::vector<int>> kCorners = {
      {1, 1, 9, 3, 4, 8},
      {5, 1, 9, 5, 5, 9, 1, 5},
      {6, 0, 9, 11, 0, 4, 12, 4, 2, 11},
  };
  for (std::size_t i = 0; i < kPolygons.size(); ++i) {
    HeadlessScreen screen;
    setfillstyle(kSolidFill, 2);
    setcolor(15);
    fillpoly(static_cast<int>(kCorners[i].size() / 2), kCorners[i].data());
    EXPECT_TRUE(showsPicture(framebuffer(), kPolygons[i].x, kPolygons[i].y, kPolygons[i].picture))
        << kPolygons[i].what;
  }
}

// A triangle with corners far outside: on the screen, the pixels whose
// centres lie inside it (the outline runs outside the screen).
TEST(Polygon, FarCornersAreClipped) {
  HeadlessScreen screen;
  setfillstyle(kSolidFill, 2);
  setcolor(15);
  const int corners[] = {-100000, -100000, 100000, -100000, -100000, 100000};
  fillpoly(3, corners);
  // Inside where x + y < 0 with the edge x + y = 0 on the screen's corner.
  EXPECT_TRUE(
      regionMatches(framebuffer(), kWholeScreen, [](int x, int y) { return x + y == 0 ? 15 : 0; }));
}

}  // namespace
