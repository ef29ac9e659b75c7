// The screen as a PNG image, in the colours it shows, at any frame size.
#pragma once

#include <string>

#include "gfx/frame_layout.h"
#include "gfx/graphics.h"

// Encodes the screen as a palette PNG of the layout's frame size: each
// screen pixel a scale x scale block at the layout's origin, on black.
// Colour number c becomes index c, whose palette colour is the one c shows
// (each 6-bit level widened with level8); the border takes a colour that
// shows black, or a 17th entry when none does. Tuned for speed; the same
// screen always gives the same bytes. Returns false only when the encoder
// fails (out of memory).
bool encodePng(const Framebuffer& screen, std::string* png, const FrameLayout& layout = {});
