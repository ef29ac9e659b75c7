// The drawing core: primitives, palette and text over the one framebuffer.
#include "platform/graphics.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <vector>

#include "platform/font8x8.h"
#include "platform/platform.h"
#include "platform/services.h"
#include "platform/stroked_font.h"

namespace {

constexpr int kGraphicsOk = 0;
constexpr int kGraphicsNotDetected = -2;

// The drawing settings of the current moment, as the program last set them.
struct DrawingState {
  bool open = false;
  int result = kGraphicsOk;
  uint8_t colour = 15;
  int fillPattern = kSolidFill;
  uint8_t fillColour = 15;
  int lineStyle = kSolidLine;
  int lineThickness = 1;
  int font = kDefaultFont;
  int charSize = 1;
};

Framebuffer gFramebuffer;
DrawingState gDrawing;

// The pixels one drawing call touches; merged into the framebuffer's dirty
// rectangle when the call ends.
DirtyRect gTouched;

void endIfNotOpen() {
  if (gDrawing.open) return;
  silence();
  std::fputs("BGI Error: Graphics not initialized (use InitGraph)\n", stderr);
  std::fflush(stderr);
  endProgram(1);
}

// Brackets one drawing call: ends the program when the screen is not open,
// and afterwards records what the call changed.
class DrawCall {
 public:
  DrawCall() {
    endIfNotOpen();
    gTouched = DirtyRect{kScreenWidth, kScreenHeight, -1, -1};
  }
  ~DrawCall() {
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
  }
  DrawCall(const DrawCall&) = delete;
  DrawCall& operator=(const DrawCall&) = delete;
};

void touch(int x1, int y1, int x2, int y2) {
  gTouched.x1 = std::min(gTouched.x1, x1);
  gTouched.y1 = std::min(gTouched.y1, y1);
  gTouched.x2 = std::max(gTouched.x2, x2);
  gTouched.y2 = std::max(gTouched.y2, y2);
}

bool onScreen(long long x, long long y) {
  return x >= 0 && x < kScreenWidth && y >= 0 && y < kScreenHeight;
}

void plot(long long x, long long y, uint8_t colour) {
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
    plot(x, y, colour);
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

// --- Sectors ------------------------------------------------------------------
//
// A pixel belongs to a slice when its centre lies inside the ellipse and its
// direction from the centre lies between the start and end rays, both rays
// included. Offsets are taken with dx to the right and dy upwards, since the
// angles turn counter-clockwise on the screen:
//
//                 90
//                  |     . end ray
//                  |   .
//                  | .   slice
//        180 ------+------------ 0 = start ray
//                  |
//                 270
//
// On a row the side of a ray is a threshold on dx, t = dy * ray.x / ray.y:
// one side keeps dx <= floor(t), the other dx >= ceil(t). Two slices that
// share an angle compute the same t, so between them every pixel of the row
// goes to at least one of them and no gap opens.

struct Direction {
  double x;
  double y;
};

Direction directionOf(int degrees) {
  const int d = ((degrees % 360) + 360) % 360;
  // Exact values on the axes, so the quarter rays hold no rounding noise.
  switch (d) {
    case 0: return {1.0, 0.0};
    case 90: return {0.0, 1.0};
    case 180: return {-1.0, 0.0};
    case 270: return {0.0, -1.0};
    default: break;
  }
  const double radians = d * (std::numbers::pi / 180.0);
  return {std::cos(radians), std::sin(radians)};
}

// A run of dx values, both ends included; empty when lo > hi.
struct Range {
  long long lo;
  long long hi;
};
constexpr long long kUnbounded = 1LL << 40;
constexpr Range kAll{-kUnbounded, kUnbounded};
constexpr Range kNone{1, 0};

long long floorOf(double value) {
  return static_cast<long long>(std::floor(std::clamp(value, -1e12, 1e12)));
}
long long ceilOf(double value) {
  return static_cast<long long>(std::ceil(std::clamp(value, -1e12, 1e12)));
}

// The dx of row dy on the counter-clockwise side of the ray, the ray itself
// included (the side a slice starting at the ray lies on).
Range counterClockwiseSide(Direction ray, long long dy) {
  if (ray.y == 0.0) return ray.x * static_cast<double>(dy) >= 0.0 ? kAll : kNone;
  const double t = static_cast<double>(dy) * ray.x / ray.y;
  return ray.y > 0.0 ? Range{-kUnbounded, floorOf(t)} : Range{ceilOf(t), kUnbounded};
}

// The same for the clockwise side (where a slice ending at the ray lies).
Range clockwiseSide(Direction ray, long long dy) {
  if (ray.y == 0.0) return ray.x * static_cast<double>(dy) <= 0.0 ? kAll : kNone;
  const double t = static_cast<double>(dy) * ray.x / ray.y;
  return ray.y > 0.0 ? Range{ceilOf(t), kUnbounded} : Range{-kUnbounded, floorOf(t)};
}

Range intersect(Range a, Range b) { return Range{std::max(a.lo, b.lo), std::min(a.hi, b.hi)}; }
bool inRange(Range range, long long value) { return value >= range.lo && value <= range.hi; }

// Which directions a slice covers.
struct SliceTest {
  Direction start;
  Direction end;
  bool full = false;    // the whole ellipse
  bool convex = false;  // spans at most 180 degrees: both sides must hold

  // The dx of row dy in the slice: one run, or for a slice wider than a
  // half turn two runs (either side may hold).
  std::array<Range, 2> row(long long dy) const {
    if (full) return {kAll, kNone};
    const Range afterStart = counterClockwiseSide(start, dy);
    const Range beforeEnd = clockwiseSide(end, dy);
    if (convex) return {intersect(afterStart, beforeEnd), kNone};
    return {afterStart, beforeEnd};
  }
  bool contains(long long dx, long long dy) const {
    const std::array<Range, 2> runs = row(dy);
    return inRange(runs[0], dx) || inRange(runs[1], dx);
  }
};

SliceTest makeSliceTest(int startAngle, int endAngle) {
  SliceTest test;
  long long span = static_cast<long long>(endAngle) - startAngle;
  // An end before the start means the slice runs on through 0 degrees.
  if (span < 0) span = ((span % 360) + 360) % 360;
  test.full = span >= 360;
  test.convex = span <= 180;
  test.start = directionOf(startAngle);
  test.end = directionOf(endAngle);
  return test;
}

// The half-width of the ellipse's row dy: the largest dx whose pixel centre
// lies inside (dx^2 ry^2 + dy^2 rx^2 <= rx^2 ry^2), or -1 when none does.
long long halfWidth(long long dy, long long rx, long long ry) {
  const long long limit = rx * rx * ry * ry - dy * dy * rx * rx;
  if (limit < 0) return -1;
  const long long ry2 = ry * ry;
  long long w = static_cast<long long>(std::sqrt(static_cast<double>(limit) / ry2));
  while (w > 0 && w * w * ry2 > limit) --w;
  while ((w + 1) * (w + 1) * ry2 <= limit) ++w;
  return w;
}

// The outline of the ellipse, as a midpoint algorithm walks it; calls
// point(dx, dy) (screen offsets, y down) for every pixel of it.
template <typename Point>
void walkEllipse(long long rx, long long ry, Point point) {
  auto four = [&](long long x, long long y) {
    point(x, y);
    point(-x, y);
    point(x, -y);
    point(-x, -y);
  };
  if (rx == 0 || ry == 0) {
    for (long long x = -rx; x <= rx; ++x) point(x, 0);
    for (long long y = -ry; y <= ry; ++y) point(0, y);
    return;
  }
  const long long rx2 = rx * rx;
  const long long ry2 = ry * ry;
  long long x = 0;
  long long y = ry;
  // Region 1: the slope is below 1 in magnitude; step x.
  long long d1 = 4 * ry2 - 4 * rx2 * ry + rx2;
  while (ry2 * x < rx2 * y) {
    four(x, y);
    if (d1 < 0) {
      d1 += 4 * ry2 * (2 * x + 3);
    } else {
      d1 += 4 * ry2 * (2 * x + 3) - 8 * rx2 * (y - 1);
      --y;
    }
    ++x;
  }
  // Region 2: step y.
  long long d2 = ry2 * (2 * x + 1) * (2 * x + 1) + 4 * rx2 * (y - 1) * (y - 1) - 4 * rx2 * ry2;
  while (y >= 0) {
    four(x, y);
    if (d2 > 0) {
      d2 += 4 * rx2 * (3 - 2 * y);
    } else {
      d2 += 8 * ry2 * (x + 1) + 4 * rx2 * (3 - 2 * y);
      ++x;
    }
    --y;
  }
}

// --- Text ---------------------------------------------------------------------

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

const StrokedFont* currentStrokedFont() {
  if (gDrawing.font == kSmallFont) return &kSmallStrokedFont;
  if (gDrawing.font == kSansSerifFont) return &kSansSerifStrokedFont;
  return nullptr;
}

// The scale of the current stroked style. Sizes without a row scale the
// nearest smaller row's size in proportion (size 4 is the font's base).
StrokedScale currentStrokedScale() {
  const int size = std::max(gDrawing.charSize, 1);
  auto scan = [&](const auto& table) {
    for (const StrokedScale& row : table) {
      if (row.font == gDrawing.font && row.size == size) return row;
    }
    const StrokedScale& base = table.front();
    const double factor = size / 4.0;
    return StrokedScale{gDrawing.font, size, base.xScale * factor, base.yScale * factor};
  };
  if (gDrawing.font == kSmallFont) return scan(kStrokedScales);
  return scan(kSansSerifScales);
}

int bitmapScale() { return gDrawing.charSize <= 1 ? 1 : gDrawing.charSize; }

int strokedAdvance(const StrokedFont& font, uint8_t code) {
  const StrokedGlyph* glyph = findStrokedGlyph(font, code);
  if (glyph == nullptr) glyph = findStrokedGlyph(font, ' ');
  if (glyph == nullptr) return 0;
  return glyph->right - glyph->left;
}

long long roundToPixel(double value) { return static_cast<long long>(std::lround(value)); }

void drawBitmapText(int x, int y, const char* text) {
  const int scale = bitmapScale();
  const uint8_t colour = gDrawing.colour;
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

void drawStrokedText(const StrokedFont& font, int x, int y, const char* text) {
  const StrokedScale scale = currentStrokedScale();
  const uint8_t colour = gDrawing.colour;
  long long penUnits = 0;  // advance so far, in font units
  for (const char* c = text; *c != '\0'; ++c) {
    const uint8_t code = static_cast<uint8_t>(*c);
    const StrokedGlyph* glyph = findStrokedGlyph(font, code);
    if (glyph == nullptr) {
      penUnits += strokedAdvance(font, code);
      continue;
    }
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
        plot(px, py, colour);
      }
      lastX = px;
      lastY = py;
      penDown = true;
    }
    penUnits += glyph->right - glyph->left;
  }
}

void loadDefaultPalette() {
  // The 64 entries of the EGA colour set, as the VGA BIOS loads them for the
  // 16-colour mode: bits 0..2 are blue, green and red at 2/3, bits 3..5 the
  // same at 1/3.
  for (int entry = 0; entry < kPaletteEntries; ++entry) {
    auto level = [&](int high, int low) {
      return static_cast<uint8_t>(((entry >> high) & 1) * 42 + ((entry >> low) & 1) * 21);
    };
    gFramebuffer.entries[entry] = Rgb6{level(2, 5), level(1, 4), level(0, 3)};
  }
  ++gFramebuffer.paletteGeneration;
}

}  // namespace

const Framebuffer& framebuffer() { return gFramebuffer; }

DirtyRect takeDirtyRect() {
  const DirtyRect taken = gFramebuffer.dirty;
  gFramebuffer.dirty = DirtyRect{};
  return taken;
}

void resetGraphics() {
  gFramebuffer.pixels.fill(0);
  gFramebuffer.entries.fill(Rgb6{});
  gFramebuffer.pixelGeneration = 0;
  gFramebuffer.paletteGeneration = 0;
  gFramebuffer.dirty = DirtyRect{};
  gDrawing = DrawingState{};
}

void initgraph(int* graphDriver, int* graphMode, const char* /*pathToDriver*/) {
  if (!platform().openScreen()) {
    gDrawing.open = false;
    gDrawing.result = kGraphicsNotDetected;
    if (graphDriver != nullptr) *graphDriver = kGraphicsNotDetected;
    return;
  }
  // Detection finds the VGA; its best mode is 640x480 in 16 colours.
  constexpr int kVgaDriver = 9;
  constexpr int kVgaHighMode = 2;
  if (graphDriver != nullptr) *graphDriver = kVgaDriver;
  if (graphMode != nullptr) *graphMode = kVgaHighMode;
  const Framebuffer cleared{};
  gFramebuffer.pixels = cleared.pixels;
  gDrawing = DrawingState{};
  gDrawing.open = true;
  gDrawing.result = kGraphicsOk;
  loadDefaultPalette();
  gFramebuffer.dirty = DirtyRect{0, 0, kScreenWidth - 1, kScreenHeight - 1};
  ++gFramebuffer.pixelGeneration;
}

int graphresult() {
  const int result = gDrawing.result;
  gDrawing.result = kGraphicsOk;
  return result;
}

void restorecrtmode() {
  if (!gDrawing.open) return;
  platform().closeScreen();
  gDrawing.open = false;
}

void setrgbpalette(int entry, int red, int green, int blue) {
  endIfNotOpen();
  if (entry < 0 || entry >= kPaletteEntries) return;
  // The DAC keeps the low six bits of each level.
  gFramebuffer.entries[entry] = Rgb6{static_cast<uint8_t>(red & 63),
                                     static_cast<uint8_t>(green & 63),
                                     static_cast<uint8_t>(blue & 63)};
  ++gFramebuffer.paletteGeneration;
}

void setcolor(int colour) {
  endIfNotOpen();
  gDrawing.colour = static_cast<uint8_t>(colour & 15);
}

void setfillstyle(int pattern, int colour) {
  endIfNotOpen();
  gDrawing.fillPattern = pattern;
  gDrawing.fillColour = static_cast<uint8_t>(colour & 15);
}

void setlinestyle(int lineStyle, unsigned /*pattern*/, int thickness) {
  endIfNotOpen();
  gDrawing.lineStyle = lineStyle;
  gDrawing.lineThickness = thickness;
}

void settextstyle(int font, int /*direction*/, int charSize) {
  endIfNotOpen();
  // A font that is not there falls back to the 8x8 font at size 1.
  if (font != kDefaultFont && font != kSmallFont && font != kSansSerifFont) {
    font = kDefaultFont;
    charSize = 1;
  }
  gDrawing.font = font;
  gDrawing.charSize = std::clamp(charSize, 0, 10);
}

void bar(int x1, int y1, int x2, int y2) {
  DrawCall call;
  fillRect(std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2),
           gDrawing.fillColour);
}

void line(int x1, int y1, int x2, int y2) {
  DrawCall call;
  drawLine(x1, y1, x2, y2, gDrawing.colour);
}

void circle(int x, int y, int radius) {
  DrawCall call;
  if (radius < 0) return;
  const uint8_t colour = gDrawing.colour;
  auto eight = [&](long long px, long long py) {
    plot(x + px, y + py, colour);
    plot(x - px, y + py, colour);
    plot(x + px, y - py, colour);
    plot(x - px, y - py, colour);
    plot(x + py, y + px, colour);
    plot(x - py, y + px, colour);
    plot(x + py, y - px, colour);
    plot(x - py, y - px, colour);
  };
  long long px = 0;
  long long py = radius;
  long long decision = 1 - static_cast<long long>(radius);
  while (px <= py) {
    eight(px, py);
    ++px;
    if (decision < 0) {
      decision += 2 * px + 1;
    } else {
      --py;
      decision += 2 * (px - py) + 1;
    }
  }
}

void sector(int x, int y, int startAngle, int endAngle, int xRadius, int yRadius) {
  DrawCall call;
  const long long rx = std::llabs(static_cast<long long>(xRadius));
  const long long ry = std::llabs(static_cast<long long>(yRadius));
  const SliceTest slice = makeSliceTest(startAngle, endAngle);

  // The rows the slice can reach: from the centre to the arc's ends, and to
  // the top or bottom of the ellipse when the slice holds 90 or 270 degrees.
  const Direction start = directionOf(startAngle);
  const Direction end = directionOf(endAngle);
  double upMost = std::max({0.0, start.y * ry, end.y * ry});
  double downMost = std::min({0.0, start.y * ry, end.y * ry});
  if (slice.contains(0, ry)) upMost = static_cast<double>(ry);
  if (slice.contains(0, -ry)) downMost = -static_cast<double>(ry);

  // The fill, row by row: the ellipse's run of the row cut to the slice.
  const long long top = std::max<long long>(y - ceilOf(upMost) - 1, 0);
  const long long bottom = std::min<long long>(y - floorOf(downMost) + 1, kScreenHeight - 1);
  const uint8_t fill = gDrawing.fillColour;
  for (long long row = top; row <= bottom; ++row) {
    const long long dyUp = y - row;
    const long long w = halfWidth(dyUp, rx, ry);
    if (w < 0) continue;
    for (const Range& run : slice.row(dyUp)) {
      const Range cut = intersect(run, Range{-w, w});
      if (cut.lo <= cut.hi) fillSpan(x + cut.lo, x + cut.hi, row, fill);
    }
  }

  // The outline: the arc, then both radii to the arc's ends.
  const uint8_t colour = gDrawing.colour;
  walkEllipse(rx, ry, [&](long long dx, long long dy) {
    if (slice.contains(dx, -dy)) {
      plot(x + dx, y + dy, colour);
    }
  });
  drawLine(x, y, x + roundToPixel(start.x * rx), y - roundToPixel(start.y * ry), colour);
  drawLine(x, y, x + roundToPixel(end.x * rx), y - roundToPixel(end.y * ry), colour);
}

void fillpoly(int numPoints, const int* polyPoints) {
  DrawCall call;
  if (numPoints < 1 || polyPoints == nullptr) return;
  struct Corner {
    long long x;
    long long y;
  };
  std::vector<Corner> corners(static_cast<size_t>(numPoints));
  long long top = polyPoints[1];
  long long bottom = polyPoints[1];
  for (int i = 0; i < numPoints; ++i) {
    corners[i] = Corner{polyPoints[2 * i], polyPoints[2 * i + 1]};
    top = std::min(top, corners[i].y);
    bottom = std::max(bottom, corners[i].y);
  }

  // The fill: on each row, the pixel centres between pairs of edge crossings
  // (even-odd rule). An edge covers its rows from its upper end up to, not
  // including, its lower end, so a corner is crossed once.
  const uint8_t fill = gDrawing.fillColour;
  std::vector<double> crossings;
  top = std::max<long long>(top, 0);
  bottom = std::min<long long>(bottom, kScreenHeight - 1);
  for (long long row = top; row <= bottom; ++row) {
    crossings.clear();
    for (int i = 0; i < numPoints; ++i) {
      const Corner& a = corners[i];
      const Corner& b = corners[(i + 1) % numPoints];
      if (a.y == b.y) continue;
      const Corner& upper = a.y < b.y ? a : b;
      const Corner& lower = a.y < b.y ? b : a;
      if (row < upper.y || row >= lower.y) continue;
      crossings.push_back(static_cast<double>(upper.x) +
                          static_cast<double>(row - upper.y) * static_cast<double>(lower.x - upper.x) /
                              static_cast<double>(lower.y - upper.y));
    }
    std::sort(crossings.begin(), crossings.end());
    for (size_t i = 0; i + 1 < crossings.size(); i += 2) {
      fillSpan(static_cast<long long>(std::ceil(crossings[i] - 1e-9)),
               static_cast<long long>(std::floor(crossings[i + 1] + 1e-9)), row, fill);
    }
  }

  // The outline, closed back to the first corner.
  const uint8_t colour = gDrawing.colour;
  for (int i = 0; i < numPoints; ++i) {
    const Corner& a = corners[i];
    const Corner& b = corners[(i + 1) % numPoints];
    drawLine(a.x, a.y, b.x, b.y, colour);
  }
}

void outtextxy(int x, int y, const char* text) {
  DrawCall call;
  if (text == nullptr) return;
  const StrokedFont* font = currentStrokedFont();
  if (font == nullptr) {
    drawBitmapText(x, y, text);
  } else {
    drawStrokedText(*font, x, y, text);
  }
}

int textwidth(const char* text) {
  endIfNotOpen();
  if (text == nullptr) return 0;
  const StrokedFont* font = currentStrokedFont();
  const long long length = static_cast<long long>(std::strlen(text));
  if (font == nullptr) return static_cast<int>(length * 8 * bitmapScale());
  long long units = 0;
  for (const char* c = text; *c != '\0'; ++c) units += strokedAdvance(*font, static_cast<uint8_t>(*c));
  return static_cast<int>(roundToPixel(static_cast<double>(units) * currentStrokedScale().xScale));
}

int textheight(const char* /*text*/) {
  endIfNotOpen();
  if (currentStrokedFont() == nullptr) return 8 * bitmapScale();
  return static_cast<int>(roundToPixel((kStrokedCellBottom - kStrokedCellTop) *
                                       currentStrokedScale().yScale));
}
