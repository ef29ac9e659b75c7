// The whole-number fit of the card on a frame: the scale, and the centred layout built on it.
#include "gfx/frame_layout.h"

#include <gtest/gtest.h>

namespace {

TEST(FrameLayout, WholeScaleIsTheLargestThatFitsBothWays) {
  struct Case {
    int width, height, scale;
  };
  for (const Case& c : {
           Case{640, 480, 1},
           Case{639, 480, 0},  // not even 1 fits: the page scales down
           Case{640, 479, 0},
           Case{0, 0, 0},
           Case{1279, 960, 1},
           Case{1920, 1080, 2},  // the height decides
           Case{3840, 2160, 4},
           Case{7680, 4320, 9},
       }) {
    EXPECT_EQ(wholeScaleThatFits(c.width, c.height), c.scale) << c.width << "x" << c.height;
  }
  // Where none fits, the frame shows the middle of the card at scale 1.
  const FrameLayout small = fitLayout(320, 240);
  EXPECT_EQ(small.scale, 1);
  EXPECT_EQ(small.originX, -160);
  EXPECT_EQ(small.originY, -120);
  const FrameLayout hd = fitLayout(1920, 1080);
  EXPECT_EQ(hd.originX, 320);
  EXPECT_EQ(hd.originY, 60);
}

}  // namespace
