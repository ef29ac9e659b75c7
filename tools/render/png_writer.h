// The screen as a PNG image, in the colours it shows.
#pragma once

#include <string>

#include "gfx/graphics.h"

// Encodes the 640x480 screen as a 16-colour palette PNG: colour number c
// becomes index c, whose palette colour is the one c shows (each 6-bit level
// widened with level8). Tuned for speed; the same screen always gives the
// same bytes. Returns false only when the encoder fails (out of memory).
bool encodePng(const Framebuffer& screen, std::string* png);
