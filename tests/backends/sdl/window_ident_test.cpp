// The window's ident under Xvfb: the card's pixels untouched, the margins as the render tool draws
// them.
#include <gtest/gtest.h>
#include <time.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "gfx/ident_drawing.h"
#include "window_fixture.h"

namespace {

using namespace std::chrono_literals;

const std::vector<std::string> kArgs = {"WINDOW", "TEST~CARD", "-"};

bool sameInBox(const Image& a, const Image& b, int x1, int y1, int x2, int y2) {
  for (int y = y1; y < y2; ++y) {
    for (int x = x1; x < x2; ++x) {
      if (a.at(x, y) != b.at(x, y)) return false;
    }
  }
  return true;
}

// The block code's number in a picture of the frame, read at cell centres.
std::optional<uint32_t> readCode(const Image& image, const FrameLayout& layout) {
  IdentCodeCells cells{};
  for (int r = 0; r < kIdentCodeRows; ++r) {
    for (int c = 0; c < kIdentCodeColumns; ++c) {
      const int x = layout.originX + (identCodeCellLeftPx(c) + 4) * layout.scale;
      const int y = layout.originY + (identCodeCellTopPx(r) + 4) * layout.scale;
      cells[r][c] = image.at(x, y) == 0xffffff;
    }
  }
  return readIdentCode(cells);
}

// Whether the right margin shows frame `number` with some time code of the
// local seconds from..to, as the ident's own drawing makes it.
bool rightMarginShows(const Image& image, const FrameLayout& layout, uint32_t number, time_t from,
                      time_t to, std::string* shown) {
  IdentPicture picture(layout);
  const IdentBox& box = picture.box(1);
  for (time_t second = from; second <= to; ++second) {
    tm local{};
    localtime_r(&second, &local);
    for (int ff = 0; ff < 60; ++ff) {
      picture.draw({"miranox", "no hub", 60},
                   {number, local.tm_hour, local.tm_min, local.tm_sec, ff});
      bool same = true;
      for (int y = 0; same && y < box.height; ++y) {
        const uint8_t* row = picture.row(1, y);
        for (int x = 0; same && x < box.width; ++x)
          same = image.at(box.x + x, y) == (row[x] != 0 ? 0xffffffu : 0u);
      }
      if (same) {
        *shown = std::to_string(local.tm_hour) + ":" + std::to_string(local.tm_min) + ":" +
                 std::to_string(local.tm_sec) + ":" + std::to_string(ff);
        return true;
      }
    }
  }
  return false;
}

struct ScreenCase {
  int width;
  int height;
};

class WindowIdent : public ::testing::TestWithParam<ScreenCase> {};

// The card area equals the card without the ident, byte for byte; the left
// margin's lines equal the render tool's --ident at that size; the block
// code gives a frame number that moves on; the right margin shows that
// number and a time code of the moment the picture was taken.
TEST_P(WindowIdent, BesideTheCardAsTheRenderToolDrawsIt) {
  SKIP_WITHOUT_WINDOW_TOOLS();
  const ScreenCase screen = GetParam();
  const FrameLayout layout = fitLayout(screen.width, screen.height);
  ASSERT_TRUE(identShown(layout));
  ScratchDir dir;
  const std::string size = std::to_string(screen.width) + "x" + std::to_string(screen.height);
  const Image plain = renderReference(dir, {"--seconds", "1", "--size", size}, kArgs);
  const Image rendered =
      renderReference(dir, {"--seconds", "1", "--size", size, "--fps", "60", "--ident"}, kArgs);
  ASSERT_EQ(plain.width, screen.width);
  ASSERT_EQ(rendered.width, screen.width);
  const int cardX1 = layout.originX;
  const int cardX2 = layout.originX + layout.pictureWidth();
  const int cardY1 = layout.originY;
  const int cardY2 = layout.originY + layout.pictureHeight();
  ASSERT_TRUE(sameInBox(plain, rendered, cardX1, cardY1, cardX2, cardY2));
  // The left margin below the block code: the name, size, rate and hub lines.
  const int linesY = layout.originY + identCodeCellTopPx(kIdentCodeRows) * layout.scale;

  XServer x;
  ASSERT_TRUE(x.start(screen.width, screen.height));
  Program program(MIRANOX_WINDOW_EXE, {"--ident", "WINDOW", "TEST~CARD", "-"},
                  {{"DISPLAY", x.display()}, {"SDL_AUDIODRIVER", "dummy"}}, dir.path("stderr"));
  ASSERT_TRUE(program.started());
  std::optional<uint32_t> first;
  std::optional<uint32_t> later;
  bool cardSame = false;
  bool linesSame = false;
  bool rightSame = false;
  std::string timeCode;
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < deadline && !(later && rightSame)) {
    const time_t before = time(nullptr);
    const Image grab = x.grab();
    const time_t after = time(nullptr);
    if (grab.width != screen.width) continue;
    cardSame = sameInBox(grab, plain, cardX1, cardY1, cardX2, cardY2);
    linesSame = sameInBox(grab, rendered, 0, linesY, cardX1, screen.height);
    if (!cardSame || !linesSame) {
      std::this_thread::sleep_for(100ms);
      continue;
    }
    const std::optional<uint32_t> number = readCode(grab, layout);
    if (!number) continue;
    if (!first) {
      first = number;
    } else if (*number > *first) {
      later = number;
    }
    if (!rightSame)
      rightSame = rightMarginShows(grab, layout, *number, before - 1, after, &timeCode);
  }
  EXPECT_TRUE(cardSame) << "the card's area differs from the card without the ident";
  EXPECT_TRUE(linesSame) << "the ident's lines differ from the render tool's";
  ASSERT_TRUE(first) << "no block code read";
  EXPECT_TRUE(later) << "the frame number stayed at " << *first;
  EXPECT_TRUE(rightSame) << "the time code and number match no moment of the grab";
  ASSERT_TRUE(x.typeKeys("Escape"));
  EXPECT_EQ(program.waitExit(5s), 0) << readFile(dir.path("stderr"));
}

INSTANTIATE_TEST_SUITE_P(Screens, WindowIdent,
                         ::testing::Values(ScreenCase{1920, 1080}, ScreenCase{1366, 768}),
                         [](const auto& info) {
                           return std::to_string(info.param.width) + "x" +
                                  std::to_string(info.param.height);
                         });

// On a 4:3 display there is no room beside the card: the window with
// --ident shows exactly the card without it.
TEST(WindowIdent, NotDrawnOnAFourByThreeDisplay) {
  SKIP_WITHOUT_WINDOW_TOOLS();
  ScratchDir dir;
  const Image plain = renderReference(dir, {"--seconds", "1", "--size", "1024x768"}, kArgs);
  XServer x;
  ASSERT_TRUE(x.start(1024, 768));
  Program program(MIRANOX_WINDOW_EXE, {"--ident", "WINDOW", "TEST~CARD", "-"},
                  {{"DISPLAY", x.display()}, {"SDL_AUDIODRIVER", "dummy"}}, dir.path("stderr"));
  ASSERT_TRUE(program.started());
  EXPECT_EQ(waitForScreen(x, plain, 8s, "ident-4x3"), "");
  ASSERT_TRUE(x.typeKeys("Escape"));
  EXPECT_EQ(program.waitExit(5s), 0) << readFile(dir.path("stderr"));
}

}  // namespace
