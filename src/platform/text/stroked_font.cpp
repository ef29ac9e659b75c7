// Glyph lookup in the generated stroked fonts.
#include "text/stroked_font.h"

// Indexes a font's glyph table by character code; the check across both fonts relies on its
// nullptr for gaps.
const StrokedGlyph* findStrokedGlyph(const StrokedFont& font, uint8_t code) {
  const int index = static_cast<int>(code) - font.firstCode;
  if (index < 0 || index >= font.glyphCount) return nullptr;
  const StrokedGlyph& glyph = font.glyphs[index];
  // A glyph without points but with a nonzero bearing is still returned, so blanks can have width.
  if (glyph.left == 0 && glyph.right == 0 && glyph.pointCount == 0) return nullptr;
  return &glyph;
}

bool strokedFontsDraw(uint8_t code) {
  return findStrokedGlyph(kSmallStrokedFont, code) != nullptr &&
         findStrokedGlyph(kSansSerifStrokedFont, code) != nullptr;
}
