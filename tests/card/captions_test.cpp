// The two captions: centred on x 322, bold, measured in the caption style.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "support/pixels.h"
#include "support/program_screen.h"
#include "text/stroked_font.h"

namespace {

int captionWidth(const std::string& text) {
  settextstyle(kSansSerifFont, kHorizontalText, 4);
  return textwidth(text.c_str());
}

// The card with blank captions and then both captions written by hand at
// the given x positions: what the card must look like with those captions.
std::unique_ptr<Framebuffer> cardWithCaptionsAt(ProgramScreen& screen, const std::string& top,
                                                int xTop, const std::string& bottom, int xBottom) {
  screen.drawCard(" ", " ");
  setcolor(15);
  settextstyle(kSansSerifFont, kHorizontalText, 4);
  outtextxy(xTop, 37, top.c_str());
  outtextxy(xTop + 1, 37, top.c_str());
  outtextxy(xBottom, 370, bottom.c_str());
  outtextxy(xBottom + 1, 370, bottom.c_str());
  return std::make_unique<Framebuffer>(framebuffer());
}

// Looks for a caption among a few candidates whose measured width is odd
// (or even), so that the rounding of the half width shows.
std::string captionOfWidthParity(int parity) {
  for (const char* candidate : {"I", "l", "i", "1", "IT", "VGA-TV", "NEDERLAND 0", "W", "M", "A",
                                "H", "TEST", "II", "III", "Wi", "Ml", "AB"}) {
    if (captionWidth(candidate) % 2 == parity) return candidate;
  }
  return "";
}

struct CaptionCase {
  const char* name;
  int parity;  // 1: a caption of odd width, 0: of even width
};

class CaptionPosition : public ::testing::TestWithParam<CaptionCase> {};

// xTop := 322 - round(w / 2) with halves away from zero: an odd width puts
// the extra pixel on the left, so width 101 gives x 271.
TEST_P(CaptionPosition, CentresOnX322WithTheHalfRoundedAwayFromZero) {
  ProgramScreen screen;
  std::string caption = captionOfWidthParity(GetParam().parity);
  ASSERT_FALSE(caption.empty()) << "no candidate caption of that width parity";
  int w = captionWidth(caption);
  int expectedX = GetParam().parity == 1 ? 322 - (w + 1) / 2 : 322 - w / 2;

  std::unique_ptr<Framebuffer> actual = screen.drawCard(caption, caption);
  std::unique_ptr<Framebuffer> expected =
      cardWithCaptionsAt(screen, caption, expectedX, caption, expectedX);
  EXPECT_TRUE(
      samePixels(*actual, *expected, kWholeScreen, std::string("caption-") + GetParam().name))
      << "caption \"" << caption << "\" of width " << w << " expected at x " << expectedX;

  std::unique_ptr<Framebuffer> shifted =
      cardWithCaptionsAt(screen, caption, expectedX + 1, caption, expectedX + 1);
  EXPECT_FALSE(samePixels(*actual, *shifted, kWholeScreen, "caption-shifted"))
      << "position not pinned";
}

INSTANTIATE_TEST_SUITE_P(Widths, CaptionPosition,
                         ::testing::Values(CaptionCase{"odd", 1}, CaptionCase{"even", 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// The default captions sit inside their boxes, in white, with their tops at
// rows 37 and 370.
TEST(Captions, DefaultCaptionsShowWhiteInTheirBoxes) {
  ProgramScreen screen;
  std::unique_ptr<Framebuffer> card = screen.drawCard("VGA-TV", "NEDERLAND 0");
  EXPECT_GT(countColour(*card, {246, 36, 394, 73}, 15), 0);
  EXPECT_GT(countColour(*card, {210, 370, 432, 406}, 15), 0);
  EXPECT_EQ(countColour(*card, {246, 36, 394, 36}, 15), 0) << "row 36 above the caption";
}

TEST(Captions, CaptionOfBlanksLeavesItsBoxBlack) {
  ProgramScreen screen;
  std::unique_ptr<Framebuffer> card = screen.drawCard("   ", " ");
  EXPECT_EQ(countColour(*card, {246, 36, 394, 73}, 0), 149 * 38);
  EXPECT_EQ(countColour(*card, {210, 370, 432, 406}, 0), 223 * 37);
}

// A caption wider than the screen gets a negative x and is cut at both edges
// of the screen; it is drawn all the same.
TEST(Captions, CaptionWiderThanTheScreenIsCutAtBothEdges) {
  ProgramScreen screen;
  std::string wide(31, 'W');
  int w = captionWidth(wide);
  ASSERT_GT(w, 644) << "31 W's should be wider than the screen";
  int expectedX = 322 - static_cast<int>(std::lround(w / 2.0));
  ASSERT_LT(expectedX, 0);

  std::unique_ptr<Framebuffer> actual = screen.drawCard(wide, wide);
  std::unique_ptr<Framebuffer> expected =
      cardWithCaptionsAt(screen, wide, expectedX, wide, expectedX);
  EXPECT_TRUE(samePixels(*actual, *expected, kWholeScreen, "caption-wide"));
  EXPECT_GT(countColour(*actual, {0, 38, 41, 72}, 15), 0) << "strokes at the left edge";
  EXPECT_GT(countColour(*actual, {599, 38, 639, 72}, 15), 0) << "strokes at the right edge";
}

// Every letter and sign of code page 437 the caption font draws, alone and
// three in a row, inks its caption box and nothing outside it: the accents
// of the capitals and the cedillas fit. (The bottom caption's cell starts on
// its box's top row, so an accent on a capital may reach that row.)
TEST(Captions, EveryCodePage437LetterDrawsInsideBothCaptionBoxes) {
  struct Box {
    int x1, y1, x2, y2;
  };
  constexpr Box kTopBox = {246, 36, 394, 73};
  constexpr Box kBottomBox = {210, 370, 432, 406};
  ProgramScreen screen;
  const std::unique_ptr<Framebuffer> blank = screen.drawCard(" ", " ");
  int letters = 0;
  for (int code = 128; code < 256; ++code) {
    if (!strokedFontsDraw(static_cast<uint8_t>(code)) || code == 255) continue;
    ++letters;
    for (const std::string& caption :
         {std::string(1, static_cast<char>(code)), std::string(3, static_cast<char>(code))}) {
      SCOPED_TRACE("code " + std::to_string(code) + " x" + std::to_string(caption.size()));
      const std::unique_ptr<Framebuffer> card = screen.drawCard(caption, caption);
      int inTop = 0;
      int inBottom = 0;
      int outside = 0;
      for (int y = 0; y < kScreenHeight; ++y) {
        for (int x = 0; x < kScreenWidth; ++x) {
          if (card->at(x, y) == blank->at(x, y)) continue;
          auto within = [&](const Box& b) {
            return x >= b.x1 && x <= b.x2 && y >= b.y1 && y <= b.y2;
          };
          if (within(kTopBox)) {
            ++inTop;
          } else if (within(kBottomBox)) {
            ++inBottom;
          } else {
            ++outside;
          }
        }
      }
      EXPECT_GT(inTop, 0);
      EXPECT_GT(inBottom, 0);
      EXPECT_EQ(outside, 0);
    }
  }
  // The accented letters, æ Æ ß, ¿ ¡ « », ¢ £ ¥ µ °.
  EXPECT_EQ(letters, 43);
}

}  // namespace
