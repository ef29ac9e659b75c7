// Raster operations on the framebuffer for the drawing room: clipped pixels,
// spans, rectangles and lines, each recording the rectangle it touched.
//
// Only the graphics and text code writes pixels, and only through these.
#pragma once

#include <cstdint>

#include "gfx/framebuffer.h"

// The framebuffer, writable.
Framebuffer& drawingSurface();

// Starts recording what the next operations touch.
void beginTouching();
// Merges what was touched since beginTouching into the framebuffer's dirty
// rectangle and bumps its pixel generation when anything was set.
void endTouching();

// Coordinates are 64-bit so that shapes far outside the screen cannot
// overflow; everything is clipped at the screen edge.
void plotPixel(long long x, long long y, uint8_t colour);
// Pixels x1..x2 of row y.
void fillSpan(long long x1, long long x2, long long y, uint8_t colour);
// The rectangle x1..x2, y1..y2 (x1 <= x2, y1 <= y2).
void fillRect(long long x1, long long y1, long long x2, long long y2, uint8_t colour);
// A straight line of pixels from one end to the other, both included.
void drawLine(long long x1, long long y1, long long x2, long long y2, uint8_t colour);

long long roundToPixel(double value);
