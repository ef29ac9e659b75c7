// Drawing services over the one 640x480 framebuffer of colour numbers 0..15.
//
// The operations keep the names and meanings of the classic PC graphics
// library the card was designed for: a current colour, fill style, line style
// and text style that each caller sets before it draws; rectangles and lines
// include both ends; everything is clipped at the screen edge; text sets only
// its glyphs' pixels with its top-left corner at the point given.
#pragma once

#include <array>
#include <cstdint>

constexpr int kScreenWidth = 640;
constexpr int kScreenHeight = 480;
constexpr int kPaletteEntries = 64;

// Text fonts, directions, fill patterns and line styles the program uses.
constexpr int kDefaultFont = 0;    // the 8x8 bitmap font
constexpr int kSmallFont = 2;      // Small stroked font
constexpr int kSansSerifFont = 3;  // Sans-serif stroked font
constexpr int kHorizontalText = 0;
constexpr int kSolidFill = 1;
constexpr int kSolidLine = 0;

// One palette entry: red, green and blue of 6 bits each (0..63).
struct Rgb6 {
  uint8_t r = 0;
  uint8_t g = 0;
  uint8_t b = 0;
  friend bool operator==(const Rgb6&, const Rgb6&) = default;
};

// Colour c shows palette entry kColourEntry[c].
constexpr std::array<uint8_t, 16> kColourEntry = {0,  1,  2,  3,  4,  5,  20, 7,
                                                  56, 57, 58, 59, 60, 61, 62, 63};

// A 6-bit level as an 8-bit level, the same in the window and every export.
constexpr uint8_t level8(uint8_t level6) {
  return static_cast<uint8_t>((level6 << 2) | (level6 >> 4));
}

// A rectangle of changed pixels, both corners included; empty when x1 > x2.
struct DirtyRect {
  int x1 = 0;
  int y1 = 0;
  int x2 = -1;
  int y2 = -1;
  bool empty() const { return x1 > x2 || y1 > y2; }
};

// The picture as backends and exporters see it. Backends only read it.
struct Framebuffer {
  std::array<uint8_t, kScreenWidth * kScreenHeight> pixels{};  // colour numbers
  std::array<Rgb6, kPaletteEntries> entries{};                 // palette entries
  uint64_t pixelGeneration = 0;    // bumped by every drawing call that sets pixels
  uint64_t paletteGeneration = 0;  // bumped by every palette write
  DirtyRect dirty;                 // pixels set since the last takeDirtyRect

  uint8_t at(int x, int y) const { return pixels[y * kScreenWidth + x]; }
  // The shown 6-bit colour of the pixel at (x, y).
  Rgb6 shown(int x, int y) const { return entries[kColourEntry[at(x, y) & 15]]; }
};

// The framebuffer that every drawing call writes.
const Framebuffer& framebuffer();

// Returns the pixels changed since the previous call and starts a new
// rectangle. Palette changes are seen through paletteGeneration instead.
DirtyRect takeDirtyRect();

// Clears the framebuffer, the palette and every drawing setting, and marks the
// graphics as not initialised: the state of a process that has just started.
void resetGraphics();

// Opens the screen through the installed platform. graphDriver 0 detects
// the adapter; the mode becomes 640x480 in 16 colours. On failure the
// graphics stay uninitialised and graphresult() is negative.
void initgraph(int* graphDriver, int* graphMode, const char* pathToDriver);
int graphresult();
// Closes the screen: the text screen of before the start comes back.
void restorecrtmode();

// Every call below ends the program with exit code 1 and the message
// "BGI Error: Graphics not initialized (use InitGraph)" (speaker silenced
// first) when the graphics screen is not open.
void setrgbpalette(int entry, int red, int green, int blue);
void setcolor(int colour);
void setfillstyle(int pattern, int colour);
void setlinestyle(int lineStyle, unsigned pattern, int thickness);
void settextstyle(int font, int direction, int charSize);

void bar(int x1, int y1, int x2, int y2);
void line(int x1, int y1, int x2, int y2);
void circle(int x, int y, int radius);
// Filled slice, outlined (arc and both radii) in the current colour.
// Angles in degrees counter-clockwise from 3 o'clock.
void sector(int x, int y, int startAngle, int endAngle, int xRadius, int yRadius);
// numPoints corners as x, y pairs; filled and outlined, closed automatically.
void fillpoly(int numPoints, const int* polyPoints);
void outtextxy(int x, int y, const char* text);
int textwidth(const char* text);
int textheight(const char* text);
