// Stroked (vector) fonts: glyph outlines as pen strokes in font units.
//
// The glyph data is generated at build time from the Hershey font files by
// tools/fontgen/hershey_to_cpp; this header is what drawing code sees of it.
#pragma once

#include <cstdint>

// One point of a glyph's strokes in font units: x to the right, y downwards,
// the baseline of the capitals at y 9 and their top at y -12. A point with
// x == kPenUp lifts the pen: the next point starts a new stroke.
struct StrokePoint {
  int8_t x;
  int8_t y;
};
constexpr int8_t kPenUp = -128;

// A glyph: its left and right bearing (the advance is right - left) and its
// points, points[firstPoint] .. points[firstPoint + pointCount - 1].
struct StrokedGlyph {
  int8_t left;
  int8_t right;
  uint16_t firstPoint;
  uint16_t pointCount;
};

// A font: glyph i stands for character code firstCode + i; a code the font
// has no glyph for has left == right == 0 and no points.
struct StrokedFont {
  const char* name;
  int firstCode;
  int glyphCount;
  const StrokedGlyph* glyphs;
  const StrokePoint* points;
};

// The Small font (from futural.jhf) and the Sans-serif font (from futuram.jhf).
extern const StrokedFont kSmallStrokedFont;
extern const StrokedFont kSansSerifStrokedFont;

// The glyph of character code `code` (code page 437), or nullptr when the font
// has none.
const StrokedGlyph* findStrokedGlyph(const StrokedFont& font, uint8_t code);

// True when both stroked fonts draw character code `code`: the printable
// ASCII characters and the letters and signs of code page 437 that Western
// European text needs.
bool strokedFontsDraw(uint8_t code);
