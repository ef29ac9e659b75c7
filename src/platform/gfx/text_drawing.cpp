// Text drawing: bitmap glyphs cell by cell, stroked glyphs as scaled pen strokes.
#include "gfx/text_drawing.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "gfx/raster.h"
#include "text/font8x8.h"
#include "text/stroked_font.h"

namespace {

// How a stroked font is scaled at one size: font units to pixels across and
// down, and the font-unit line that the text's top-left corner stands for.
struct StrokedScale {
  int font;
  int size;
  double xScale;
  double yScale;
};

// The cell of a stroked font runs from y -16 (the top of brackets) to 16
// (their bottom); capitals stand from -12 to the baseline at 9, so ink starts
// a few pixels below the y given.
constexpr int kStrokedCellTop = -16;
constexpr int kStrokedCellBottom = 16;

// clang-format off
constexpr std::array<StrokedScale, 2> kStrokedScales = {{
    // font            size  xScale  yScale
    {kSmallFont,        4,   0.32,   0.32},
    {kSmallFont,        7,   0.50,   0.68},
}};
constexpr std::array<StrokedScale, 1> kSansSerifScales = {{
    {kSansSerifFont,    4,   0.95,   1.10},
}};
// clang-format on

const StrokedFont* strokedFontOf(const TextStyle& style) {
  if (style.font == kSmallFont) return &kSmallStrokedFont;
  if (style.font == kSansSerifFont) return &kSansSerifStrokedFont;
  return nullptr;
}

// The scale of a stroked style. Sizes without a row scale the nearest
// smaller row's size in proportion (size 4 is the font's base).
StrokedScale strokedScaleOf(const TextStyle& style) {
  const int size = std::max(style.charSize, 1);
  auto scan = [&](const auto& table) {
    for (const StrokedScale& row : table) {
      if (row.font == style.font && row.size == size) return row;
    }
    const StrokedScale& base = table.front();
    const double factor = size / 4.0;
    return StrokedScale{style.font, size, base.xScale * factor, base.yScale * factor};
  };
  if (style.font == kSmallFont) return scan(kStrokedScales);
  return scan(kSansSerifScales);
}

int bitmapScale(const TextStyle& style) { return style.charSize <= 1 ? 1 : style.charSize; }

// The glyph that draws a code: its own, or a '?' for a code the font has no
// glyph for.
const StrokedGlyph* strokedGlyphOf(const StrokedFont& font, uint8_t code) {
  const StrokedGlyph* glyph = findStrokedGlyph(font, code);
  return glyph != nullptr ? glyph : findStrokedGlyph(font, '?');
}

int strokedAdvance(const StrokedFont& font, uint8_t code) {
  const StrokedGlyph* glyph = strokedGlyphOf(font, code);
  if (glyph == nullptr) return 0;
  return glyph->right - glyph->left;
}

void drawBitmapText(int scale, int x, int y, const char* text, uint8_t colour) {
  long long left = x;
  for (const char* c = text; *c != '\0'; ++c, left += 8LL * scale) {
    if (left >= kScreenWidth) break;
    const Glyph8x8& glyph = font8x8Glyph(static_cast<uint8_t>(*c));
    for (int row = 0; row < 8; ++row) {
      const uint8_t bits = glyph[row];
      if (bits == 0) continue;
      for (int column = 0; column < 8; ++column) {
        if ((bits & (0x80 >> column)) == 0) continue;
        const long long px = left + column * scale;
        const long long py = static_cast<long long>(y) + row * scale;
        fillRect(px, py, px + scale - 1, py + scale - 1, colour);
      }
    }
  }
}

void drawStrokedText(const StrokedFont& font, const StrokedScale& scale, int x, int y,
                     const char* text, uint8_t colour) {
  long long penUnits = 0;  // advance so far, in font units
  for (const char* c = text; *c != '\0'; ++c) {
    const uint8_t code = static_cast<uint8_t>(*c);
    const StrokedGlyph* glyph = strokedGlyphOf(font, code);
    if (glyph == nullptr) continue;
    auto toPixelX = [&](int unitX) {
      return x + roundToPixel(static_cast<double>(penUnits + unitX - glyph->left) * scale.xScale);
    };
    auto toPixelY = [&](int unitY) {
      return y + roundToPixel(static_cast<double>(unitY - kStrokedCellTop) * scale.yScale);
    };
    bool penDown = false;
    long long lastX = 0;
    long long lastY = 0;
    for (int i = 0; i < glyph->pointCount; ++i) {
      const StrokePoint& point = font.points[glyph->firstPoint + i];
      if (point.x == kPenUp) {
        penDown = false;
        continue;
      }
      const long long px = toPixelX(point.x);
      const long long py = toPixelY(point.y);
      if (penDown) {
        drawLine(lastX, lastY, px, py, colour);
      } else {
        plotPixel(px, py, colour);
      }
      lastX = px;
      lastY = py;
      penDown = true;
    }
    penUnits += glyph->right - glyph->left;
  }
}

}  // namespace

void drawText(const TextStyle& style, int x, int y, const char* text, uint8_t colour) {
  if (text == nullptr) return;
  const StrokedFont* font = strokedFontOf(style);
  if (font == nullptr) {
    drawBitmapText(bitmapScale(style), x, y, text, colour);
  } else {
    drawStrokedText(*font, strokedScaleOf(style), x, y, text, colour);
  }
}

int textWidthPx(const TextStyle& style, const char* text) {
  if (text == nullptr) return 0;
  const StrokedFont* font = strokedFontOf(style);
  const long long length = static_cast<long long>(std::strlen(text));
  if (font == nullptr) return static_cast<int>(length * 8 * bitmapScale(style));
  long long units = 0;
  for (const char* c = text; *c != '\0'; ++c)
    units += strokedAdvance(*font, static_cast<uint8_t>(*c));
  return static_cast<int>(roundToPixel(static_cast<double>(units) * strokedScaleOf(style).xScale));
}

int textHeightPx(const TextStyle& style) {
  if (strokedFontOf(style) == nullptr) return 8 * bitmapScale(style);
  return static_cast<int>(
      roundToPixel((kStrokedCellBottom - kStrokedCellTop) * strokedScaleOf(style).yScale));
}
