// The 8x8 bitmap font data.
#include "platform/font8x8.h"

namespace {
constexpr std::array<Glyph8x8, 256> kGlyphs{};
}  // namespace

const Glyph8x8& font8x8Glyph(uint8_t code) { return kGlyphs[code]; }
