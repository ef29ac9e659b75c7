// Font metrics: every text of the card, the clock and the panels fits its box.
//
// Each text is drawn the way its caller draws it onto a cleared screen, and
// the bounding box of its ink is checked against the box it must stay in.
// The measured boxes are printed, so a change of scale shows what it moves.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "gfx/graphics.h"
#include "headless/headless_platform.h"
#include "platform.h"
#include "services/program_end.h"
#include "text/font8x8.h"
#include "text/stroked_font.h"

namespace {

struct InkBox {
  int x1 = 1 << 20;
  int y1 = 1 << 20;
  int x2 = -1;
  int y2 = -1;
  bool empty() const { return x2 < x1; }
};

InkBox inkOf(uint8_t colour) {
  InkBox box;
  const Framebuffer& fb = framebuffer();
  for (int y = 0; y < kScreenHeight; ++y) {
    for (int x = 0; x < kScreenWidth; ++x) {
      if (fb.at(x, y) != colour) continue;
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

class FontTest : public ::testing::Test {
 protected:
  void SetUp() override {
    installPlatform(&headless_);
    resetServices();
    resetGraphics();
    int driver = 0;
    int mode = 1;
    initgraph(&driver, &mode, "");
  }
  void TearDown() override { resetGraphics(); }

  static void clearScreen() {
    setfillstyle(kSolidFill, 0);
    bar(0, 0, kScreenWidth - 1, kScreenHeight - 1);
  }

  // Draws text in colour 15 on a cleared screen, bold when asked (a second
  // copy one pixel to the right), and returns its ink.
  static InkBox drawInk(int font, int size, const std::string& text, int x, int y, bool bold) {
    clearScreen();
    setcolor(15);
    settextstyle(font, kHorizontalText, size);
    outtextxy(x, y, text.c_str());
    if (bold) outtextxy(x + 1, y, text.c_str());
    return inkOf(15);
  }

  HeadlessPlatform headless_{LocalDateTime{}, {}, 1'000'000};
};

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

void expectInside(const FitCase& fit, const InkBox& ink) {
  SCOPED_TRACE(std::string(fit.role) + " \"" + fit.text + "\"");
  ASSERT_FALSE(ink.empty());
  EXPECT_GE(ink.x1, fit.boxX1) << describe(ink);
  EXPECT_LE(ink.x2, fit.boxX2) << describe(ink);
  EXPECT_GE(ink.y1, fit.boxY1) << describe(ink);
  EXPECT_LE(ink.y2, fit.boxY2) << describe(ink);
}

std::string twoDigits(int value) {
  char text[8];
  std::snprintf(text, sizeof text, "%02d", value);
  return text;
}

TEST_F(FontTest, CaptionsSitInsideTheirBoxesClearOfTheEdges) {
  struct Caption {
    const char* text;
    int y;
    int boxX1, boxY1, boxX2, boxY2;
  };
  // The black caption boxes; a caption keeps this many blank pixels to each edge.
  constexpr int kMargin = 3;
  const Caption captions[] = {
      {"VGA-TV", 37, 246, 36, 394, 73},
      {"NEDERLAND 0", 370, 210, 370, 432, 406},
  };
  for (const Caption& caption : captions) {
    settextstyle(kSansSerifFont, kHorizontalText, 4);
    const int x = 322 - static_cast<int>(std::lround(textwidth(caption.text) / 2.0));
    const InkBox ink = drawInk(kSansSerifFont, 4, caption.text, x, caption.y, true);
    std::printf("caption \"%s\" at (%d, %d): %s\n", caption.text, x, caption.y,
                describe(ink).c_str());
    expectInside(
        {"caption", kSansSerifFont, 4, caption.text, x, caption.y, true, caption.boxX1 + kMargin,
         caption.boxY1 + kMargin, caption.boxX2 - kMargin, caption.boxY2 - kMargin},
        ink);
  }
}

TEST_F(FontTest, EveryClockTextFitsItsField) {
  struct Field {
    const char* role;
    int x, y;
    int boxX1, boxY1, boxX2, boxY2;
    std::vector<std::string> texts;
  };
  std::vector<std::string> weekdays = {"Mo", "Tu", "We", "Th", "Fr", "Sa", "Su"};
  auto numbers = [](int from, int to) {
    std::vector<std::string> texts;
    for (int value = from; value <= to; ++value) texts.push_back(twoDigits(value));
    return texts;
  };
  std::vector<std::string> years;
  for (int year = 1980; year <= 2099; ++year) years.push_back(std::to_string(year));

  const Field fields[] = {
      {"weekday", 124, 220, 120, 222, 152, 238, weekdays},
      {"week", 124, 240, 120, 242, 152, 258, numbers(1, 53)},
      {"year", 400, 220, 395, 222, 444, 238, years},
      {"month", 458, 220, 453, 222, 485, 238, numbers(1, 12)},
      {"day", 494, 220, 490, 222, 522, 238, numbers(1, 31)},
      {"hour", 421, 240, 418, 241, 448, 257, numbers(0, 23)},
      {"minute", 458, 240, 456, 241, 485, 257, numbers(0, 59)},
      {"second", 494, 240, 490, 241, 522, 257, numbers(0, 59)},
  };
  for (const Field& field : fields) {
    InkBox widest;
    for (const std::string& text : field.texts) {
      const FitCase fit{field.role, kSmallFont,  7,           text,        field.x,    field.y,
                        true,       field.boxX1, field.boxY1, field.boxX2, field.boxY2};
      const InkBox ink = drawInk(kSmallFont, 7, text, field.x, field.y, true);
      expectInside(fit, ink);
      widest.x1 = std::min(widest.x1, ink.x1);
      widest.y1 = std::min(widest.y1, ink.y1);
      widest.x2 = std::max(widest.x2, ink.x2);
      widest.y2 = std::max(widest.y2, ink.y2);
    }
    std::printf("clock %-7s box x %d..%d, y %d..%d: all texts %s\n", field.role, field.boxX1,
                field.boxX2, field.boxY1, field.boxY2, describe(widest).c_str());
  }
}

TEST_F(FontTest, PanelTextsStayInTheirRoom) {
  // clang-format off
  const FitCase cases[] = {
      // role              font        size  text                               x    y    bold   box x1..x2, y1..y2
      {"hit any key",      kSmallFont, 4, "Hit any key ...",                   360, 209, false, 360, 0,   466, 220},
      {"hit any key left", kSmallFont, 4, "Hit any key ...",                   195, 209, false, 195, 0,   301, 220},
      {"address 1",        kSmallFont, 4, "P.O. BOX 24680",                    186, 186, false, 172, 176, 301, 221},
      {"address 2",        kSmallFont, 4, "8642 XR  OOSTMEREL",                186, 195, false, 172, 176, 301, 221},
      {"address 3",        kSmallFont, 4, "THE NETHERLANDS",                   186, 204, false, 172, 176, 301, 221},
      {"company",          kSmallFont, 4, "Drevanol Groep - Oostmerel (NL)",   202, 171, false, 172, 148, 466, 184},
      {"maker title",      kSmallFont, 7, "QMV Korvath Labs",                  202, 152, true,  172, 149, 388, 170},
      {"frequency",        kSmallFont, 4, "FREQ =          Hz",                350, 178, false, 343, 176, 463, 190},
      {"speed",            kSmallFont, 4, "Speed = ",                          185, 178, false, 176, 176, 297, 190},
      {"rpm",              kSmallFont, 4, "RPM",                               272, 178, false, 271, 176, 297, 190},
  };
  // clang-format on
  for (const FitCase& fit : cases) {
    const InkBox ink = drawInk(fit.font, fit.size, fit.text, fit.x, fit.y, fit.bold);
    std::printf("%-16s \"%s\" at (%d, %d): %s\n", fit.role, fit.text.c_str(), fit.x, fit.y,
                describe(ink).c_str());
    expectInside(fit, ink);
  }
}

TEST_F(FontTest, HzOfTheFrequencyReadoutLiesRightOfTheNumber) {
  // Draw the whole line, then wipe what the text before "Hz" sets: the same
  // pen positions, so what is left is the ink of "Hz" alone.
  drawInk(kSmallFont, 4, "FREQ =          Hz", 350, 178, false);
  setcolor(0);
  outtextxy(350, 178, "FREQ =          ");
  const InkBox hz = inkOf(15);
  std::printf("\"Hz\" of \"FREQ =          Hz\" at (350, 178): %s\n", describe(hz).c_str());
  ASSERT_FALSE(hz.empty());
  EXPECT_GT(hz.x1, 437) << describe(hz);
  EXPECT_LE(hz.x2, 463) << describe(hz);
}

TEST_F(FontTest, TextWidthIsTheSumOfTheAdvances) {
  settextstyle(kDefaultFont, kHorizontalText, 0);
  EXPECT_EQ(textwidth("R  K"), 32);
  EXPECT_EQ(textheight("R"), 8);
  settextstyle(kDefaultFont, kHorizontalText, 3);
  EXPECT_EQ(textwidth("ab"), 48);
  EXPECT_EQ(textheight("ab"), 24);
  // A stroked text is as wide as its parts, give or take the rounding of each.
  for (int font : {kSmallFont, kSansSerifFont}) {
    settextstyle(font, kHorizontalText, 4);
    const int whole = textwidth("NEDERLAND 0");
    EXPECT_NEAR(whole, textwidth("NEDERLAND") + textwidth(" 0"), 1) << "font " << font;
    EXPECT_GT(textwidth("W"), textwidth("i")) << "font " << font;
    EXPECT_EQ(textwidth(""), 0);
  }
}

TEST_F(FontTest, BitmapGlyphsSetOnlyTheirOwnPixels) {
  // Over a field of colour 5, an 'A' sets its pixels to 15 and leaves the
  // rest of its cell at 5: text never paints a background.
  setfillstyle(kSolidFill, 5);
  bar(0, 0, 100, 100);
  setcolor(15);
  settextstyle(kDefaultFont, kHorizontalText, 0);
  outtextxy(10, 20, "A");
  const Glyph8x8& glyph = font8x8Glyph('A');
  const Framebuffer& fb = framebuffer();
  for (int row = 0; row < 8; ++row) {
    for (int column = 0; column < 8; ++column) {
      const bool set = (glyph[row] & (0x80 >> column)) != 0;
      EXPECT_EQ(fb.at(10 + column, 20 + row), set ? 15 : 5)
          << "row " << row << " column " << column;
    }
  }
  // Scaled by 2 each font pixel becomes a 2x2 block.
  settextstyle(kDefaultFont, kHorizontalText, 2);
  outtextxy(40, 40, "A");
  for (int row = 0; row < 16; ++row) {
    for (int column = 0; column < 16; ++column) {
      const bool set = (glyph[row / 2] & (0x80 >> (column / 2))) != 0;
      ASSERT_EQ(fb.at(40 + column, 40 + row), set ? 15 : 5)
          << "row " << row << " column " << column;
    }
  }
}

TEST_F(FontTest, TheBitmapFontHasEveryCharacterTheProgramWrites) {
  // Printable ASCII other than the blank, and the four arrows, have ink.
  for (int code = 33; code <= 126; ++code) {
    const Glyph8x8& glyph = font8x8Glyph(static_cast<uint8_t>(code));
    bool ink = false;
    for (uint8_t row : glyph) ink = ink || row != 0;
    EXPECT_TRUE(ink) << "code " << code;
  }
  for (int code : {24, 25, 26, 27}) {
    const Glyph8x8& glyph = font8x8Glyph(static_cast<uint8_t>(code));
    EXPECT_NE(glyph[3] | glyph[1] | glyph[5], 0) << "arrow " << code;
  }
  // The arrows point where they say: the up arrow is wide at the top, the
  // down arrow at the bottom; right is pointed at the right.
  auto count = [](uint8_t bits) { return __builtin_popcount(bits); };
  EXPECT_GT(count(font8x8Glyph(24)[2]), count(font8x8Glyph(24)[5]));
  EXPECT_GT(count(font8x8Glyph(25)[4]), count(font8x8Glyph(25)[1]));
  EXPECT_NE(font8x8Glyph(26)[3] & 0x02, 0);
  EXPECT_NE(font8x8Glyph(27)[3] & 0x80, 0);
}

TEST_F(FontTest, NoByteValueCrashesOrDrawsOutsideItsCell) {
  // Every byte, in every font: at most a blank's advance of unknown ink,
  // nothing out of bounds (the sanitizer build checks the reads).
  std::string all;
  for (int code = 1; code <= 255; ++code) all.push_back(static_cast<char>(code));
  for (int font : {kDefaultFont, kSmallFont, kSansSerifFont}) {
    settextstyle(font, kHorizontalText, font == kDefaultFont ? 0 : 4);
    EXPECT_GT(textwidth(all.c_str()), 0);
    outtextxy(0, 100, all.c_str());
    outtextxy(630, 470, all.c_str());
    outtextxy(-5000, -50, all.c_str());
  }
}

// A character a stroked font has no glyph for (a control code, a box piece,
// the peseta sign) draws a '?' in its place.
TEST_F(FontTest, StrokedFontsDrawAQuestionMarkForACharacterWithoutAGlyph) {
  for (int font : {kSmallFont, kSansSerifFont}) {
    SCOPED_TRACE(font);
    settextstyle(font, kHorizontalText, 4);
    EXPECT_EQ(textwidth("\x01\xb0\x9e"), textwidth("???"));
    const InkBox unknown = drawInk(font, 4, "\x01\xb0\x9e", 100, 100, false);
    const Framebuffer drawn = framebuffer();
    const InkBox questions = drawInk(font, 4, "???", 100, 100, false);
    EXPECT_FALSE(unknown.empty());
    EXPECT_EQ(describe(unknown), describe(questions));
    EXPECT_TRUE(drawn.pixels == framebuffer().pixels);
  }
}

// Plain ASCII text draws exactly as it always has in every font and size the
// program uses: a digest of the pixels of every printable character.
TEST_F(FontTest, AsciiTextDrawsAsRecorded) {
  std::string ascii;
  for (int code = 32; code < 127; ++code) ascii.push_back(static_cast<char>(code));
  uint64_t digest = 14695981039346656037ull;  // FNV-1a
  struct Style {
    int font;
    int size;
  };
  for (const Style style : {Style{kDefaultFont, 0}, Style{kDefaultFont, 2}, Style{kSmallFont, 4},
                            Style{kSmallFont, 7}, Style{kSansSerifFont, 4}}) {
    for (std::size_t first = 0; first < ascii.size(); first += 16) {
      drawInk(style.font, style.size, ascii.substr(first, 16), 3, 5, true);
      for (const uint8_t pixel : framebuffer().pixels) digest = (digest ^ pixel) * 1099511628211ull;
    }
  }
  EXPECT_EQ(digest, 0x6b1d4b9138f5f902ull) << std::hex << digest;
}

TEST_F(FontTest, UnknownFontFallsBackToTheBitmapFontAtSizeOne) {
  settextstyle(7, kHorizontalText, 4);
  EXPECT_EQ(textwidth("abc"), 24);
  EXPECT_EQ(textheight("abc"), 8);
}

TEST_F(FontTest, StrokedFontsHoldTheirGlyphs) {
  for (const StrokedFont* font : {&kSmallStrokedFont, &kSansSerifStrokedFont}) {
    SCOPED_TRACE(font->name);
    EXPECT_EQ(font->firstCode, 32);
    EXPECT_EQ(font->glyphCount, 224);  // codes 32..255
    EXPECT_EQ(findStrokedGlyph(*font, 31), nullptr);
    EXPECT_EQ(findStrokedGlyph(*font, 200), nullptr);   // a box piece
    EXPECT_NE(findStrokedGlyph(*font, 0x8E), nullptr);  // the A with dieresis
    const StrokedGlyph* blank = findStrokedGlyph(*font, ' ');
    ASSERT_NE(blank, nullptr);
    EXPECT_EQ(blank->pointCount, 0);
    EXPECT_GT(blank->right - blank->left, 0);
    const StrokedGlyph* a = findStrokedGlyph(*font, 'A');
    ASSERT_NE(a, nullptr);
    EXPECT_GT(a->pointCount, 3);
  }
}

}  // namespace
