// The one 640x480 framebuffer of colour numbers 0..15 and its 64-entry palette.
//
// Everything the program draws lands here; backends and exporters only read
// it, through the shown colour of each pixel and the rectangle that changed.
#pragma once

#include <array>
#include <cstdint>

constexpr int kScreenWidth = 640;
constexpr int kScreenHeight = 480;
constexpr int kPaletteEntries = 64;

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
