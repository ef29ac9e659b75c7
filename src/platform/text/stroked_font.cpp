// Glyph lookup in the generated stroked fonts.
#include "text/stroked_font.h"

const StrokedGlyph* findStrokedGlyph(const StrokedFont& font, uint8_t code) {
  const int index = static_cast<int>(code) - font.firstCode;
  if (index < 0 || index >= font.glyphCount) return nullptr;
  return &font.glyphs[index];
}
