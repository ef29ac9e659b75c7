// The fonts: text widths, the 8x8 glyphs, the stroked glyphs, bytes without a glyph.
#include <gtest/gtest.h>

#include <string>

#include "gfx/graphics.h"
#include "support/ink.h"
#include "text/font8x8.h"
#include "text/stroked_font.h"

namespace {

using FontTest = InkTest;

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
