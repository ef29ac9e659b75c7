// The ident beside the card: where it is drawn, its block code both ways, its time code.
#include "gfx/ident_drawing.h"

#include <gtest/gtest.h>

namespace {

TEST(IdentDrawing, ShownOnlyBesideTheCardOfAWideFrame) {
  struct Case {
    int width, height;
    bool shown;
  };
  const Case cases[] = {
      {1920, 1080, true}, {1366, 768, true},  {1280, 720, true},   {3840, 2160, true},
      {640, 480, false},  {1024, 768, false}, {1280, 1024, false}, {1600, 1200, false},
      {854, 480, false},   // 16:9 but only 107 pixels each side
      {928, 480, true},    // 144 each side at scale 1
      {1852, 960, false},  // 286 each side is too little at scale 2
  };
  for (const Case& c : cases) {
    const FrameLayout layout = fitLayout(c.width, c.height);
    EXPECT_EQ(identShown(layout), c.shown) << c.width << "x" << c.height;
    IdentPicture picture(layout);
    ASSERT_EQ(picture.shown(), c.shown);
    if (!c.shown) continue;
    // The margins end where the card begins and begin where it ends.
    EXPECT_EQ(picture.box(0).x + picture.box(0).width, layout.originX);
    EXPECT_EQ(picture.box(1).x, layout.originX + layout.pictureWidth());
    EXPECT_EQ(picture.box(1).x + picture.box(1).width, c.width);
    picture.draw({"a name far too long to fit in the margin beside the card", "no hub", 25},
                 {123456, 23, 59, 59, 24});
    for (int side = 0; side < 2; ++side) {
      int lit = 0;
      for (int y = 0; y < picture.box(side).height; ++y) {
        for (int x = 0; x < picture.box(side).width; ++x) lit += picture.row(side, y)[x];
      }
      EXPECT_GT(lit, 500) << "side " << side;
    }
  }
}

TEST(IdentDrawing, BlockCodeReadsBackAndRefusesDamage) {
  for (const int64_t number :
       {int64_t{0}, int64_t{1}, int64_t{0xabcdef}, int64_t{16777215}, int64_t{16777216 + 42}}) {
    const IdentCodeCells cells = identCodeCells(number);
    EXPECT_EQ(readIdentCode(cells), static_cast<uint32_t>(number % kIdentCodeModulus));
  }
  const IdentCodeCells good = identCodeCells(777);
  // Black everywhere (no ident) is no number.
  EXPECT_EQ(readIdentCode(IdentCodeCells{}), std::nullopt);
  // A cell of the marker, one half of a bit, or both halves of a bit swapped
  // (a valid bit of the wrong value, caught by the check).
  IdentCodeCells marker = good;
  marker[0][5] = false;
  EXPECT_EQ(readIdentCode(marker), std::nullopt);
  IdentCodeCells half = good;
  half[2][3] = !half[2][3];
  EXPECT_EQ(readIdentCode(half), std::nullopt);
  IdentCodeCells swapped = good;
  swapped[3][6] = !swapped[3][6];
  swapped[3][7] = !swapped[3][7];
  EXPECT_EQ(readIdentCode(swapped), std::nullopt);
}

TEST(IdentDrawing, TimeCodeCountsFramesWithinTheSecond) {
  struct Case {
    int64_t micros;
    double fps;
    int hour, minute, second, frame;
  };
  const Case cases[] = {
      {0, 25, 0, 0, 0, 0},
      {(12 * 3600 + 34 * 60 + 56) * 1'000'000LL + 960'000, 25, 12, 34, 56, 24},
      {1'000'000LL * 3 / 60 * 20, 60, 0, 0, 1, 0},  // exactly on a boundary
      {999'999, 60, 0, 0, 0, 59},
      {16'683, 59.94, 0, 0, 0, 1},                  // 1 / 59.94 s, rounded down to the microsecond
      {86'400'000'000LL + 40'000, 25, 0, 0, 0, 1},  // the next day
  };
  for (const Case& c : cases) {
    const IdentFrame f = identFrameAt(7, c.micros, c.fps);
    EXPECT_EQ(f.number, 7);
    EXPECT_EQ(f.hour, c.hour) << c.micros;
    EXPECT_EQ(f.minute, c.minute) << c.micros;
    EXPECT_EQ(f.second, c.second) << c.micros;
    EXPECT_EQ(f.frame, c.frame) << c.micros << " at " << c.fps;
  }
}

TEST(IdentDrawing, HubLineSaysWhatTheScreenKnows) {
  EXPECT_EQ(hubIdentLine(false, false, false, 0, 0), "no hub");
  EXPECT_EQ(hubIdentLine(true, false, false, 0, 0), "hub not synced");
  EXPECT_EQ(hubIdentLine(true, true, false, 1.2344, 0.05), "hub +1.234 ms \u00b10.05");
  EXPECT_EQ(hubIdentLine(true, true, true, -20, 3), "hub -20.000 ms \u00b13.00 (stale)");
}

}  // namespace
