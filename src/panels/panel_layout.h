// Fixed texts of the panels as data, and the routine that writes them.
#pragma once

#include <span>

#include "gfx/graphics.h"

// One text of a panel layout: its top-left corner and the text itself.
struct PanelText {
  int x;
  int y;
  const char* text;
};

// The 8x8 bitmap font's arrow glyphs, as one-character texts.
inline constexpr const char* kGlyphUp = "\x18";
inline constexpr const char* kGlyphDown = "\x19";
inline constexpr const char* kGlyphRight = "\x1a";
inline constexpr const char* kGlyphLeft = "\x1b";

// Writes the texts in order, in the current colour and text style.
inline void drawPanelTexts(std::span<const PanelText> texts) {
  for (const PanelText& text : texts) outtextxy(text.x, text.y, text.text);
}

// The 8x8 bitmap font at its standard cell, horizontal.
inline void selectBitmapFont() { settextstyle(kDefaultFont, kHorizontalText, 0); }
// The Small stroked font, horizontal, at the given size.
inline void selectSmallFont(int size) { settextstyle(kSmallFont, kHorizontalText, size); }
