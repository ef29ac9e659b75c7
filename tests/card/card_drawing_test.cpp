// The finished test card: regions, cut-backs, gratings, grid and strip.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <utility>

#include "support/pixels.h"
#include "support/program_screen.h"

namespace {

struct SamplePoint {
  int x;
  int y;
  int colour;
  const char* what;
};

// Points well inside each region of the finished card, clear of sector edges.
// clang-format off
constexpr std::array<SamplePoint, 75> kFinishedPicture = {{
  // x    y   colour  what
  { 10,  10,   7, "background field"},
  { 42,  10,  15, "vertical grid line, first of its pair"},
  { 43,  10,  15, "vertical grid line, second of its pair"},
  {598, 470,  15, "last vertical grid line"},
  { 10,  36,  15, "horizontal grid line, first of its pair"},
  { 10, 444,  15, "last horizontal grid line"},
  {639, 479,   7, "bottom right corner of the field"},
  {320,  30,  15, "white top of the circle"},
  {240,  50,  15, "white top, left of the top caption box"},
  {400,  50,  15, "white top, right of the top caption box"},
  {247,  72,   0, "top caption box"},
  {180,  80,   0, "left black square"},
  {460, 100,   0, "right black square"},
  {227,  90,   0, "thin black bar"},
  {228,  90,   0, "thin black bar"},
  {226,  90,  15, "white top left of the thin bar"},
  {229,  90,  15, "white top right of the thin bar"},
  {170,  90,   0, "black sector 131..155"},
  {470,  90,   0, "black sector 36..49"},
  {140, 130,   0, "block row, black from the rim"},
  {145, 130,   0, "block row, last black column before the blocks"},
  {146, 130,   1, "first block"},
  {174, 130,   1, "first block, right edge"},
  {190, 130,   0, "black between blocks"},
  {204, 130,   1, "second block"},
  {348, 130,   1, "fourth block, right edge"},
  {436, 130,   1, "sixth block"},
  {464, 130,   1, "sixth block, right edge"},
  {465, 130,   0, "black after the blocks"},
  {494, 130,   0, "black after the blocks"},
  {495, 130,   1, "end strip"},
  {500, 140,   1, "sector 25..36 to the rim"},
  {110, 200,  14, "yellow sector 155..175"},
  {171, 180,  14, "yellow bar"},
  {172, 180,  11, "cyan bar"},
  {245, 180,  11, "cyan bar"},
  {246, 180,  10, "green bar"},
  {319, 180,  10, "green bar"},
  {320, 180,  13, "magenta bar"},
  {393, 180,  13, "magenta bar"},
  {394, 180,  12, "red bar"},
  {467, 180,  12, "red bar"},
  {468, 180,   9, "blue bar"},
  {520, 200,   9, "blue sector 5..25"},
  {110, 290,   0, "black sector 185..216"},
  {530, 290,   0, "black sector 336..356"},
  {110, 239,  15, "horizontal arm, left"},
  {540, 240,  15, "horizontal arm, at the right rim"},
  {100, 230,   0, "left rim line of the strip"},
  {540, 230,   0, "right rim line of the strip"},
  {142, 350,   0, "black sector beside the darkest step"},
  {150, 350,   0, "darkest step"},
  {174, 350,   5, "second step"},
  {245, 350,   5, "second step"},
  {246, 350,   8, "third step"},
  {320, 350,   7, "fourth step"},
  {394, 350,   1, "lightest step"},
  {467, 350,   1, "lightest step"},
  {470, 350,  15, "white sector 311..336"},
  {160, 380,  15, "white sector 216..229"},
  {180, 390,  15, "white square left of the bottom box"},
  {463, 390,  15, "white square right of the bottom box"},
  {212, 404,   0, "bottom caption box"},
  {302, 407,  12, "red block"},
  {338, 459,  12, "red block"},
  {306, 460,  12, "foot of the red block"},
  {334, 460,  12, "foot of the red block"},
  {250, 430,  14, "yellow bottom of the circle"},
  { 60,  38,   2, "left column, upper part"},
  { 60, 442,  13, "left column, lower part"},
  {596,  38,   3, "right column, upper part"},
  {562, 442,   6, "right column, lower part"},
  { 79,  38,   6, "upper left corner block"},
  {561, 109,   6, "upper right corner block"},
  { 90, 400,   4, "lower left corner block"},
}};

// Where a shape is cut back by a later one, and the edges those cuts leave.
constexpr std::array<SamplePoint, 27> kCutBacks = {{
  // x    y   colour  what
  {185, 180,  11, "yellow bar x 172..185 covered by the cyan bar"},
  {130, 221,  14, "yellow, last row above the strip"},
  {130, 222,   0, "yellow bar row 222 covered by the strip"},
  {200, 221,  11, "cyan bar, last row"},
  {200, 222,   0, "cyan bar row 222 covered by the strip"},
  {500, 222,   0, "blue bar row 222 covered by the strip"},
  {200, 148,  11, "cyan bar, first row"},
  {200, 147,   0, "block row above the bars"},
  {310, 185,  10, "green bar above the centre box"},
  {310, 186,   0, "green bar cut by the centre box"},
  {330, 186,   0, "magenta bar cut by the centre box"},
  {319, 185,  10, "vertical arm starts at row 186"},
  {319, 292,  15, "vertical arm ends at row 292"},
  {319, 293,   0, "below the vertical arm"},
  {200, 255,   0, "grating field rows 255..258 under the strip"},
  {172, 350,   0, "second step x 172..173 covered by the darkest step"},
  {173, 350,   0, "second step x 172..173 covered by the darkest step"},
  {200, 369,   5, "second step, last row"},
  {200, 370,  15, "white square, first row"},
  {205, 405,  15, "white square over the yellow sector"},
  {200, 407,  14, "yellow sector below the white square"},
  {301, 430,  14, "yellow left of the red block"},
  {339, 430,  14, "yellow right of the red block"},
  {320, 461,   7, "field below the foot of the red block"},
  {580, 239,   3, "right column, upper part, last row"},
  {580, 240,   6, "right column row 240 covered by the lower part"},
  { 60, 240,  13, "left column, lower part, first row"},
}};
// clang-format on

class TestCardPicture : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ProgramScreen screen;
    card_ = screen.drawCard("VGA-TV", "NEDERLAND 0").release();
  }
  static void TearDownTestSuite() {
    delete card_;
    card_ = nullptr;
  }
  static const Framebuffer& card() { return *card_; }

 private:
  static inline Framebuffer* card_ = nullptr;
};

template <std::size_t N>
void expectSamples(const Framebuffer& fb, const std::array<SamplePoint, N>& samples) {
  for (const SamplePoint& p : samples) {
    EXPECT_EQ(fb.at(p.x, p.y), p.colour) << p.what << " at (" << p.x << ", " << p.y << ")";
  }
}

TEST_F(TestCardPicture, RegionsShowTheirColours) { expectSamples(card(), kFinishedPicture); }

TEST_F(TestCardPicture, LaterShapesCutBackEarlierOnes) { expectSamples(card(), kCutBacks); }

bool isGridColumn(int x) { return x >= 42 && x <= 598 && (x - 42) % 37 <= 1; }
bool isGridRow(int y) { return y >= 36 && y <= 444 && (y - 36) % 37 <= 1; }

// Row 10 lies above the circle and the side columns, column 10 left of them:
// there the field shows every pair of grid lines and nothing else.
TEST_F(TestCardPicture, GridLinesRunInPairsAcrossTheField) {
  EXPECT_TRUE(
      regionMatches(card(), {0, 10, 639, 10}, [](int x, int) { return isGridColumn(x) ? 15 : 7; }));
  EXPECT_TRUE(
      regionMatches(card(), {10, 0, 10, 479}, [](int, int y) { return isGridRow(y) ? 15 : 7; }));
  int pairs = 0;
  for (int x = 0; x < kScreenWidth; ++x) pairs += isGridColumn(x) && !isGridColumn(x - 1);
  EXPECT_EQ(pairs, 16);
}

// The circle of sectors, centre (320, 240), radius 220: away from the side
// columns and the grid lines, every pixel within 219 of the centre shows a
// sector or a shape over it, and every pixel from 221 out shows the field.
TEST_F(TestCardPicture, CircleOfSectorsHasRadius220) {
  int fieldInside = 0;
  int circleOutside = 0;
  std::string firstInside;
  std::string firstOutside;
  for (int y = 0; y < kScreenHeight; ++y) {
    for (int x = 120; x <= 520; ++x) {
      if (isGridColumn(x) || isGridRow(y)) continue;
      const int dx = x - 320;
      const int dy = y - 240;
      const int squared = dx * dx + dy * dy;
      const bool field = card().at(x, y) == 7;
      if (squared <= 219 * 219 && squared >= 200 * 200 && field) {
        if (fieldInside++ == 0) firstInside = pointName(x, y);
      } else if (squared >= 221 * 221 && squared <= 240 * 240 && !field) {
        if (circleOutside++ == 0) firstOutside = pointName(x, y);
      }
    }
  }
  EXPECT_EQ(fieldInside, 0) << "the field shows within radius 219, first at " << firstInside
                            << ": the circle is smaller than radius 220";
  EXPECT_EQ(circleOutside, 0) << "the circle covers the field from radius 221 out, first at "
                              << firstOutside << ": the circle is larger than radius 220";
}

bool isTickColumn(int x) { return x >= 116 && x <= 524 && (x - 116) % 37 <= 1; }

// The strip is black with white double ticks on the grid's columns, the
// horizontal arm at rows 239..240, and the vertical arm where it crosses the
// centre box; the ticks at 301..302 and 338..339 lie over the box's edges.
TEST_F(TestCardPicture, ClockStripHoldsTicksAndTheCentreCross) {
  EXPECT_TRUE(regionMatches(card(), {101, 222, 539, 258}, [](int x, int y) {
    bool white = isTickColumn(x) || y == 239 || y == 240 || x == 319 || x == 320;
    return white ? 15 : 0;
  }));
  for (int x : {301, 302, 338, 339}) EXPECT_EQ(card().at(x, 230), 15) << "tick at x " << x;
  for (int x : {303, 337}) EXPECT_EQ(card().at(x, 230), 0) << "centre box at x " << x;
}

TEST_F(TestCardPicture, CentreBoxKeepsOnlyTheCross) {
  EXPECT_TRUE(regionMatches(card(), {303, 186, 337, 221},
                            [](int x, int) { return x == 319 || x == 320 ? 15 : 0; }));
  EXPECT_TRUE(regionMatches(card(), {303, 259, 337, 292},
                            [](int x, int) { return x == 319 || x == 320 ? 15 : 0; }));
}

struct GratingGroupCase {
  int firstLeft;
  int width;
  int pitch;
  int bars;
};

// clang-format off
constexpr std::array<GratingGroupCase, 5> kGratingGroups = {{
  // first  width  pitch  bars
  {  137,     8,    16,    5},
  {  217,     5,    10,    7},
  {  287,     4,     7,   11},
  {  364,     2,     4,   18},
  {  436,     1,     2,   36},
}};
// clang-format on

bool isGratingColumn(int x) {
  for (const GratingGroupCase& g : kGratingGroups) {
    for (int bar = 0; bar < g.bars; ++bar) {
      int left = g.firstLeft + bar * g.pitch;
      if (x >= left && x < left + g.width) return true;
    }
  }
  return false;
}

// Every bar of every group, in every row from 259 to 332, over the black
// field; the centre box hides x 302..338 above row 293 except for the arm.
TEST_F(TestCardPicture, GratingsShowEveryBarOfEveryGroup) {
  EXPECT_TRUE(regionMatches(card(), {120, 259, 520, 332}, [](int x, int y) {
    if (y <= 292 && x >= 302 && x <= 338) return x == 319 || x == 320 ? 15 : 0;
    return isGratingColumn(x) ? 15 : 0;
  }));
  EXPECT_EQ(card().at(140, 258), 0) << "row 258 belongs to the strip";
  EXPECT_EQ(card().at(140, 333), 0) << "row 333 is the darkest step";
  EXPECT_EQ(card().at(506, 300), 15) << "last bar of the finest group";
  EXPECT_EQ(card().at(507, 300), 0);
}

// The monogram: "R  K" and a "c" in a ring, black over the lower right corner
// block and the right column.
TEST_F(TestCardPicture, MonogramSitsOverTheLowerRightCorner) {
  EXPECT_GT(countColour(card(), {545, 428, 552, 435}, 0), 0) << "letter R";
  EXPECT_GT(countColour(card(), {569, 428, 576, 435}, 0), 0) << "letter K";
  EXPECT_GT(countColour(card(), {557, 427, 564, 434}, 0), 0) << "letter c";
  for (auto [x, y] : {std::pair{565, 431}, {555, 431}, {560, 426}, {560, 436}}) {
    EXPECT_EQ(card().at(x, y), 0) << "ring at (" << x << ", " << y << ")";
  }
  EXPECT_EQ(countColour(card(), {525, 420, 544, 442}, 4), 20 * 23) << "corner block left of it";
}

// What later drawing relies on: colour 15, solid fill in colour 1, one-pixel
// solid lines, Sans-serif size 4 text.
TEST(TestCardDrawingState, LeavesTheStateLaterDrawingRelies) {
  ProgramScreen screen;
  screen.drawCard("VGA-TV", "NEDERLAND 0");
  int widthAfterCard = textwidth("VGA-TV");
  bar(0, 0, 3, 0);
  line(0, 2, 3, 2);
  EXPECT_EQ(framebuffer().at(3, 0), 1) << "fill colour";
  EXPECT_EQ(framebuffer().at(3, 2), 15) << "drawing colour";
  EXPECT_NE(framebuffer().at(3, 1), 15) << "line one pixel wide";
  EXPECT_NE(framebuffer().at(3, 3), 15) << "line one pixel wide";
  settextstyle(kSansSerifFont, kHorizontalText, 4);
  EXPECT_EQ(textwidth("VGA-TV"), widthAfterCard) << "text style";
}

}  // namespace
