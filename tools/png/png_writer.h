// The screen as a PNG image, in the colours it shows, at any frame size.
#pragma once

#include <string>

#include "gfx/frame_layout.h"
#include "gfx/graphics.h"
#include "gfx/ident_drawing.h"

// How the image data is compressed: the zlib settings and the PNG row
// filter. Every choice gives a valid PNG of the same pixels; they trade
// time against size (bench/card_bench measures them on the card).
struct PngCompression {
  enum class Strategy { Default, Rle, Filtered };
  // None: every row as it is. Up: every row as its difference to the one
  // above, which turns the card's repeated rows (and those of a scaled
  // card) into zeros: smaller files for a little more time.
  enum class Filter { None, Up };
  int level = 1;  // zlib 1 (fastest) to 9 (smallest)
  Strategy strategy = Strategy::Default;
  Filter filter = Filter::Up;
  int windowBits = 15;  // 9 to 15
  int memLevel = 8;     // 1 to 9
};

// Encodes the screen as a palette PNG of the layout's frame size: each
// screen pixel a scale x scale block at the layout's origin, on black.
// Colour number c becomes index c, whose palette colour is the one c shows
// (each 6-bit level widened with level8); the border takes a colour that
// shows black, or a 17th entry when none does. The default compression is
// tuned for speed; the same screen always gives the same bytes. With an
// ident shown, the image has 8-bit indices: 16 the black around the card,
// 17 the ident's white. Returns false only when the encoder fails (out of
// memory).
bool encodePng(const Framebuffer& screen, std::string* png, const FrameLayout& layout = {},
               const PngCompression& compression = {}, const IdentPicture* ident = nullptr);
