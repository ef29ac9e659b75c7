// Frame rates, BT.601 conversion and the Y4M frame layout, on small fixtures.
#include <gtest/gtest.h>

#include "colour_convert.h"
#include "frame_rate.h"
#include "y4m_frames.h"

namespace {

TEST(FrameRate, ParsesAndReducesOrRejects) {
  struct Case {
    const char* text;
    bool good;
    int64_t num;
    int64_t den;
  };
  // clang-format off
  const Case cases[] = {
      {"25",           true,  25,      1},
      {"30000/1001",   true,  30000,   1001},
      {"50/2",         true,  25,      1},
      {"1000",         true,  1000,    1},
      {"1/1000000",    true,  1,       1000000},
      {"1001",         false, 0,       0},  // above 1000 frames a second
      {"2000000/1999", false, 0,       0},  // a term above a million
      {"0",            false, 0,       0},
      {"25/0",         false, 0,       0},
      {"25/",          false, 0,       0},
      {"/1",           false, 0,       0},
      {"-25",          false, 0,       0},
      // Decimals as written, and the 1001 rates as people round them.
      {"2.5",          true,  5,       2},
      {"12.50",        true,  25,      2},
      {"23.976",       true,  24000,   1001},
      {"23.98",        true,  24000,   1001},
      {"29.97",        true,  30000,   1001},
      {"59.94",        true,  60000,   1001},
      {"119.88",       true,  120000,  1001},
      {"29.96",        true,  749,     25},  // no 1001 rate rounds to it
      {"29.9",         true,  299,     10},  // one decimal is too few to say
      {"29.970",       true,  30000,   1001},
      {"29.9700",      false, 0,       0},   // four decimals
      {"29.",          false, 0,       0},
      {".5",           false, 0,       0},
      {"30000/1001.0", false, 0,       0},
      {"1000.5",       false, 0,       0},   // above 1000 frames a second
      {"25 ",          false, 0,       0},
      {"",             false, 0,       0},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    FrameRate rate{7, 3};
    EXPECT_EQ(parseFrameRate(c.text, &rate), c.good);
    if (c.good) {
      EXPECT_EQ(rate.num, c.num);
      EXPECT_EQ(rate.den, c.den);
    } else {
      EXPECT_EQ(rate.num, 7);  // left as it was
    }
  }
}

TEST(Bt601, PrimariesAndGreysInBothRanges) {
  struct Case {
    uint8_t r, g, b;
    Range range;
    uint8_t y, cb, cr;
  };
  // clang-format off
  const Case cases[] = {
      {0,   0,   0,   Range::Limited, 16,  128, 128},
      {255, 255, 255, Range::Limited, 235, 128, 128},
      {255, 0,   0,   Range::Limited, 81,  90,  240},
      {0,   255, 0,   Range::Limited, 145, 54,  34},
      {0,   0,   255, Range::Limited, 41,  240, 110},
      {0,   0,   0,   Range::Full,    0,   128, 128},
      {255, 255, 255, Range::Full,    255, 128, 128},
      {255, 0,   0,   Range::Full,    76,  85,  255},
      {0,   0,   255, Range::Full,    29,  255, 107},
      {168, 168, 168, Range::Full,    168, 128, 128},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int{c.r} << "," << int{c.g} << "," << int{c.b}
                                    << (c.range == Range::Full ? " full" : " limited"));
    const YCbCr got = rgbToYCbCr(c.r, c.g, c.b, c.range);
    EXPECT_EQ(int{got.y}, int{c.y});
    EXPECT_EQ(int{got.cb}, int{c.cb});
    EXPECT_EQ(int{got.cr}, int{c.cr});
  }
}

// A screen of colour 0 with two colours that differ in every channel in
// one 2x2 block at (2, 2), and the palette entries they show.
Framebuffer twoColourFixture() {
  Framebuffer screen;
  screen.entries[kColourEntry[0]] = {0, 0, 0};
  screen.entries[kColourEntry[9]] = {63, 10, 0};
  screen.entries[kColourEntry[14]] = {0, 40, 63};
  const auto set = [&](int x, int y, uint8_t c) { screen.pixels[y * kScreenWidth + x] = c; };
  set(2, 2, 9);
  set(3, 2, 14);
  set(2, 3, 14);
  set(3, 3, 14);
  screen.pixelGeneration = 1;
  screen.paletteGeneration = 1;
  return screen;
}

YCbCr shownAs(const Framebuffer& screen, uint8_t colour, Range range) {
  const Rgb6 e = screen.entries[kColourEntry[colour]];
  return rgbToYCbCr(level8(e.r), level8(e.g), level8(e.b), range);
}

TEST(Y4mFrames, PlanesHoldEveryPixelOr2x2Means) {
  const Framebuffer screen = twoColourFixture();
  constexpr std::size_t kLuma = kScreenWidth * kScreenHeight;
  const YCbCr a = shownAs(screen, 9, Range::Limited);
  const YCbCr b = shownAs(screen, 14, Range::Limited);
  const YCbCr black = shownAs(screen, 0, Range::Limited);

  Y4mFrames full(Chroma::k444, Range::Limited);
  const std::string frame(full.frame(screen));
  ASSERT_EQ(frame.size(), 6 + 3 * kLuma);
  EXPECT_EQ(frame.substr(0, 6), "FRAME\n");
  const auto at = [&](const std::string& f, std::size_t plane, std::size_t planeBytes, int x, int y,
                      int width) {
    return static_cast<uint8_t>(f[6 + plane * planeBytes + y * width + x]);
  };
  EXPECT_EQ(at(frame, 0, kLuma, 2, 2, kScreenWidth), a.y);
  EXPECT_EQ(at(frame, 0, kLuma, 3, 2, kScreenWidth), b.y);
  EXPECT_EQ(at(frame, 1, kLuma, 2, 2, kScreenWidth), a.cb);
  EXPECT_EQ(at(frame, 2, kLuma, 2, 3, kScreenWidth), b.cr);
  EXPECT_EQ(at(frame, 2, kLuma, 4, 2, kScreenWidth), black.cr);

  Y4mFrames half(Chroma::k420, Range::Limited);
  const std::string small(half.frame(screen));
  ASSERT_EQ(small.size(), 6 + kLuma + 2 * kLuma / 4);
  EXPECT_EQ(at(small, 0, kLuma, 2, 3, kScreenWidth), b.y);
  const std::size_t quarter = kLuma / 4;
  const auto meanOf = [](int p, int q) { return static_cast<uint8_t>((p + 3 * q + 2) / 4); };
  EXPECT_EQ(static_cast<uint8_t>(small[6 + kLuma + 1 * kScreenWidth / 2 + 1]), meanOf(a.cb, b.cb));
  EXPECT_EQ(static_cast<uint8_t>(small[6 + kLuma + quarter + 1 * kScreenWidth / 2 + 1]),
            meanOf(a.cr, b.cr));
  EXPECT_EQ(static_cast<uint8_t>(small[6 + kLuma + quarter]), black.cr);
}

TEST(Y4mFrames, FollowsPixelAndPaletteChanges) {
  Framebuffer screen = twoColourFixture();
  Y4mFrames frames(Chroma::k444, Range::Full);
  constexpr std::size_t kLuma = kScreenWidth * kScreenHeight;
  EXPECT_EQ(static_cast<uint8_t>(frames.frame(screen)[6]), 0);

  screen.pixels[0] = 9;
  ++screen.pixelGeneration;
  EXPECT_EQ(static_cast<uint8_t>(frames.frame(screen)[6]), shownAs(screen, 9, Range::Full).y);

  screen.entries[kColourEntry[9]] = {0, 0, 63};
  ++screen.paletteGeneration;
  const std::string frame(frames.frame(screen));
  EXPECT_EQ(static_cast<uint8_t>(frame[6]), shownAs(screen, 9, Range::Full).y);
  EXPECT_EQ(static_cast<uint8_t>(frame[6 + kLuma]), 255);  // Cb of pure blue
}

// On a frame whose origin is odd both ways (1, 1) at scale 2, every pixel
// is a 2x2 block one pixel in from the corner, and the 4:2:0 samples that
// straddle the border mix in true black; a changed row, and a row changed
// back to equal the row above, show in their blocks only.
TEST(Y4mFrames, ScaledFrameOnAnOddOriginMixesTheBorderIntoItsEdgeSamples) {
  Framebuffer screen = twoColourFixture();
  screen.entries[kColourEntry[0]] = {10, 20, 30};  // colour 0 unlike the black border
  screen.pixels[0] = 9;
  const FrameLayout layout = centredLayout(1282, 962, 2);
  ASSERT_EQ(layout.originX, 1);
  ASSERT_EQ(layout.originY, 1);
  const YCbCr a = shownAs(screen, 9, Range::Limited);
  const YCbCr zero = shownAs(screen, 0, Range::Limited);
  const YCbCr black = rgbToYCbCr(0, 0, 0, Range::Limited);
  constexpr std::size_t kLuma = 1282 * 962;
  const auto luma = [](const std::string& f, int x, int y) {
    return static_cast<uint8_t>(f[6 + static_cast<std::size_t>(y) * 1282 + x]);
  };

  Y4mFrames full(Chroma::k444, Range::Limited, Matrix::Bt601, layout);
  std::string frame(full.frame(screen));
  ASSERT_EQ(frame.size(), 6 + 3 * kLuma);
  // clang-format off
  const struct { int x, y; uint8_t y4m; } points[] = {
      {0, 0, black.y}, {1, 0, black.y}, {0, 1, black.y},    // border
      {1, 1, a.y}, {2, 1, a.y}, {1, 2, a.y}, {2, 2, a.y},   // pixel (0, 0)
      {3, 1, zero.y}, {1, 3, zero.y},                       // pixels (1, 0), (0, 1)
      {1280, 960, zero.y}, {1281, 961, black.y},            // last pixel, border
  };
  // clang-format on
  for (const auto& p : points) EXPECT_EQ(luma(frame, p.x, p.y), p.y4m) << p.x << "," << p.y;

  Y4mFrames half(Chroma::k420, Range::Limited, Matrix::Bt601, layout);
  const std::string small(half.frame(screen));
  ASSERT_EQ(small.size(), 6 + kLuma + 2 * (kLuma / 4));
  const auto cb = [&](int x, int y) {
    return static_cast<uint8_t>(small[6 + kLuma + y * 641 + x]);
  };
  EXPECT_EQ(cb(0, 0), (3 * black.cb + a.cb + 2) / 4);  // three of border, one of pixel (0, 0)
  EXPECT_EQ(cb(1, 1), (a.cb + 3 * zero.cb + 2) / 4);   // one of pixel (0, 0), three of colour 0
  EXPECT_EQ(cb(640, 480), (zero.cb + 3 * black.cb + 2) / 4);  // the last pixel and the border

  screen.pixels[100 * kScreenWidth + 5] = 9;
  ++screen.pixelGeneration;
  frame = full.frame(screen);
  EXPECT_EQ(luma(frame, 1 + 10, 1 + 200), a.y);
  EXPECT_EQ(luma(frame, 1 + 11, 1 + 201), a.y);
  EXPECT_EQ(luma(frame, 1 + 10, 1 + 202), zero.y);
  EXPECT_EQ(luma(frame, 1 + 10, 1 + 199), zero.y);
  screen.pixels[100 * kScreenWidth + 5] = 0;
  ++screen.pixelGeneration;
  EXPECT_EQ(
      full.frame(screen),
      std::string(Y4mFrames(Chroma::k444, Range::Limited, Matrix::Bt601, layout).frame(screen)));
}

TEST(Y4mHeader, StatesSizeRateChromaAndRange) {
  EXPECT_EQ(y4mHeader({25, 1}, Chroma::k444, Range::Limited),
            "YUV4MPEG2 W640 H480 F25:1 Ip A1:1 C444 XCOLORRANGE=LIMITED\n");
  EXPECT_EQ(y4mHeader({50, 1}, Chroma::k420, Range::Limited, fitLayout(1920, 1080)),
            "YUV4MPEG2 W1920 H1080 F50:1 Ip A1:1 C420 XCOLORRANGE=LIMITED\n");
  EXPECT_EQ(y4mHeader({30000, 1001}, Chroma::k420, Range::Full),
            "YUV4MPEG2 W640 H480 F30000:1001 Ip A1:1 C420 XCOLORRANGE=FULL\n");
}

}  // namespace
