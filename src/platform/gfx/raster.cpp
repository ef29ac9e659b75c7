// Clipped pixels, spans, rectangles and lines on the one framebuffer.
#include "gfx/raster.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

Framebuffer gFramebuffer;

// The pixels of the current drawing call, merged into the framebuffer's
// dirty rectangle when the call ends.
DirtyRect gTouched;

void touch(int x1, int y1, int x2, int y2) {
  gTouched.x1 = std::min(gTouched.x1, x1);
  gTouched.y1 = std::min(gTouched.y1, y1);
  gTouched.x2 = std::max(gTouched.x2, x2);
  gTouched.y2 = std::max(gTouched.y2, y2);
}

bool onScreen(long long x, long long y) {
  return x >= 0 && x < kScreenWidth && y >= 0 && y < kScreenHeight;
}

}  // namespace

Framebuffer& drawingSurface() { return gFramebuffer; }
const Framebuffer& framebuffer() { return gFramebuffer; }

DirtyRect takeDirtyRect() {
  const DirtyRect taken = gFramebuffer.dirty;
  gFramebuffer.dirty = DirtyRect{};
  return taken;
}

void beginTouching() { gTouched = DirtyRect{kScreenWidth, kScreenHeight, -1, -1}; }

void endTouching() {
  if (gTouched.empty()) return;
  DirtyRect& dirty = gFramebuffer.dirty;
  if (dirty.empty()) {
    dirty = gTouched;
  } else {
    dirty.x1 = std::min(dirty.x1, gTouched.x1);
    dirty.y1 = std::min(dirty.y1, gTouched.y1);
    dirty.x2 = std::max(dirty.x2, gTouched.x2);
    dirty.y2 = std::max(dirty.y2, gTouched.y2);
  }
  ++gFramebuffer.pixelGeneration;
  gTouched = DirtyRect{kScreenWidth, kScreenHeight, -1, -1};
}

void plotPixel(long long x, long long y, uint8_t colour) {
  if (!onScreen(x, y)) return;
  const int px = static_cast<int>(x);
  const int py = static_cast<int>(y);
  gFramebuffer.pixels[py * kScreenWidth + px] = colour;
  touch(px, py, px, py);
}

// Sets pixels x1..x2 of row y, clipped at the screen edge.
void fillSpan(long long x1, long long x2, long long y, uint8_t colour) {
  if (y < 0 || y >= kScreenHeight) return;
  x1 = std::max<long long>(x1, 0);
  x2 = std::min<long long>(x2, kScreenWidth - 1);
  if (x1 > x2) return;
  const int row = static_cast<int>(y);
  std::memset(&gFramebuffer.pixels[row * kScreenWidth + x1], colour,
              static_cast<size_t>(x2 - x1 + 1));
  touch(static_cast<int>(x1), row, static_cast<int>(x2), row);
}

// Sets the rectangle x1..x2, y1..y2 (x1 <= x2, y1 <= y2), clipped at the
// screen edge.
void fillRect(long long x1, long long y1, long long x2, long long y2, uint8_t colour) {
  x1 = std::max<long long>(x1, 0);
  y1 = std::max<long long>(y1, 0);
  x2 = std::min<long long>(x2, kScreenWidth - 1);
  y2 = std::min<long long>(y2, kScreenHeight - 1);
  if (x1 > x2 || y1 > y2) return;
  const size_t width = static_cast<size_t>(x2 - x1 + 1);
  uint8_t* row = &gFramebuffer.pixels[y1 * kScreenWidth + x1];
  for (long long y = y1; y <= y2; ++y, row += kScreenWidth) {
    if (width == 1) {
      *row = colour;
    } else {
      std::memset(row, colour, width);
    }
  }
  touch(static_cast<int>(x1), static_cast<int>(y1), static_cast<int>(x2), static_cast<int>(y2));
}

// A straight line of pixels from one end to the other, both included.
void drawLine(long long x1, long long y1, long long x2, long long y2, uint8_t colour) {
  const long long dx = std::llabs(x2 - x1);
  const long long dy = std::llabs(y2 - y1);
  // Nothing to draw when the line's box misses the screen.
  if (std::max(x1, x2) < 0 || std::min(x1, x2) >= kScreenWidth || std::max(y1, y2) < 0 ||
      std::min(y1, y2) >= kScreenHeight) {
    return;
  }
  if (y1 == y2 || x1 == x2) {
    fillRect(std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2), colour);
    return;
  }
  const long long stepX = x1 < x2 ? 1 : -1;
  const long long stepY = y1 < y2 ? 1 : -1;
  long long error = dx - dy;
  long long x = x1;
  long long y = y1;
  for (;;) {
    plotPixel(x, y, colour);
    if (x == x2 && y == y2) break;
    const long long twice = 2 * error;
    if (twice > -dy) {
      error -= dy;
      x += stepX;
    }
    if (twice < dx) {
      error += dx;
      y += stepY;
    }
  }
}

long long roundToPixel(double value) { return static_cast<long long>(std::lround(value)); }
