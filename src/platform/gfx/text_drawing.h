// Text in the 8x8 bitmap font and the two stroked fonts: drawing and measuring.
#pragma once

#include <cstdint>

// The fonts by number.
constexpr int kDefaultFont = 0;    // the 8x8 bitmap font
constexpr int kSmallFont = 2;      // Small stroked font
constexpr int kSansSerifFont = 3;  // Sans-serif stroked font

// A font and its size as the drawing state holds them. Size 0 and 1 of the
// bitmap font are its plain 8x8 cell; larger sizes multiply it.
struct TextStyle {
  int font = kDefaultFont;
  int charSize = 1;
};

// Sets the glyphs' pixels of text (code page 437) with its top-left corner at
// (x, y); the rest of each character cell keeps what was there. A stroked
// font draws a '?' for a character it has no glyph for.
void drawText(const TextStyle& style, int x, int y, const char* text, uint8_t colour);
// The width of text in pixels in the style.
int textWidthPx(const TextStyle& style, const char* text);
// The height of the style's character cell in pixels.
int textHeightPx(const TextStyle& style);
