// The drawing state (colour, fill, line and text style) and the drawing calls over it.
#include "gfx/graphics.h"

#include <algorithm>
#include <cstdio>

#include "gfx/raster.h"
#include "gfx/shapes.h"
#include "platform.h"
#include "services/program_end.h"
#include "services/speaker.h"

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
  TextStyle text;
};

DrawingState gDrawing;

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
    beginTouching();
  }
  ~DrawCall() { endTouching(); }
  DrawCall(const DrawCall&) = delete;
  DrawCall& operator=(const DrawCall&) = delete;
};

void loadDefaultPalette() {
  // The 64 entries of the EGA colour set, as the VGA BIOS loads them for the
  // 16-colour mode: bits 0..2 are blue, green and red at 2/3, bits 3..5 the
  // same at 1/3.
  for (int entry = 0; entry < kPaletteEntries; ++entry) {
    auto level = [&](int high, int low) {
      return static_cast<uint8_t>(((entry >> high) & 1) * 42 + ((entry >> low) & 1) * 21);
    };
    drawingSurface().entries[entry] = Rgb6{level(2, 5), level(1, 4), level(0, 3)};
  }
  ++drawingSurface().paletteGeneration;
}

}  // namespace

void resetGraphics() {
  Framebuffer& surface = drawingSurface();
  surface.pixels.fill(0);
  surface.entries.fill(Rgb6{});
  // The counts go on rather than start again: a reader that compares them
  // with the last it saw (a window's presents, a stream's repeated frames)
  // must see the next run's drawing as new, however alike the two runs are.
  ++surface.pixelGeneration;
  ++surface.paletteGeneration;
  surface.dirty = DirtyRect{};
  gDrawing = DrawingState{};
}

void initgraph(int* graphDriver, int* graphMode, const char* /*pathToDriver*/) {
  if (!platform().openScreen()) {
    gDrawing.open = false;
    gDrawing.result = kGraphicsNotDetected;
    if (graphDriver != nullptr) *graphDriver = kGraphicsNotDetected;
    return;
  }
  // A quit request closes the open screen before the program ends.
  setQuitScreenCloser(restorecrtmode);
  // Detection finds the VGA; its best mode is 640x480 in 16 colours.
  constexpr int kVgaDriver = 9;
  constexpr int kVgaHighMode = 2;
  if (graphDriver != nullptr) *graphDriver = kVgaDriver;
  if (graphMode != nullptr) *graphMode = kVgaHighMode;
  Framebuffer& surface = drawingSurface();
  surface.pixels.fill(0);
  gDrawing = DrawingState{};
  gDrawing.open = true;
  gDrawing.result = kGraphicsOk;
  loadDefaultPalette();
  surface.dirty = DirtyRect{0, 0, kScreenWidth - 1, kScreenHeight - 1};
  ++surface.pixelGeneration;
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
  Framebuffer& surface = drawingSurface();
  surface.entries[entry] = Rgb6{static_cast<uint8_t>(red & 63), static_cast<uint8_t>(green & 63),
                                static_cast<uint8_t>(blue & 63)};
  ++surface.paletteGeneration;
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
  gDrawing.text = TextStyle{font, std::clamp(charSize, 0, 10)};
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
  drawCircle(x, y, radius, gDrawing.colour);
}

void sector(int x, int y, int startAngle, int endAngle, int xRadius, int yRadius) {
  DrawCall call;
  drawSector(x, y, startAngle, endAngle, xRadius, yRadius, gDrawing.fillColour, gDrawing.colour);
}

void fillpoly(int numPoints, const int* polyPoints) {
  DrawCall call;
  drawPolygon(numPoints, polyPoints, gDrawing.fillColour, gDrawing.colour);
}

void outtextxy(int x, int y, const char* text) {
  DrawCall call;
  drawText(gDrawing.text, x, y, text, gDrawing.colour);
}

int textwidth(const char* text) {
  endIfNotOpen();
  return textWidthPx(gDrawing.text, text);
}

int textheight(const char* /*text*/) {
  endIfNotOpen();
  return textHeightPx(gDrawing.text);
}
