// The 8x8 bitmap font: code page 437 glyphs in the classic PC style.
#pragma once

#include <array>
#include <cstdint>

// Eight rows from top to bottom; bit 7 of a row is its leftmost pixel.
using Glyph8x8 = std::array<uint8_t, 8>;

// The glyph of character code `code`; blank for codes the font lacks.
const Glyph8x8& font8x8Glyph(uint8_t code);
