// The ident beside the card: name, size, hub offset, time code and a frame code, at output size.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "gfx/frame_layout.h"
#include "platform.h"

// What the ident says that stays while the screen runs.
struct IdentText {
  std::string name = "miranox";  // the screen's name (UTF-8)
  std::string hub = "no hub";    // the hub line (UTF-8), see hubIdentLine
  double framesPerSecond = 0;    // the rate the frames are counted at
};

// What changes with every frame shown: the frame's number and its time code.
struct IdentFrame {
  int64_t number = 0;  // frames shown since the screen started
  int hour = 0;
  int minute = 0;
  int second = 0;
  int frame = 0;  // the frame within its second, 0 .. ceil(fps) - 1
};

// The frame `number` shown at `microsOfDay` (time of day, microseconds since
// midnight) by a screen showing framesPerSecond frames a second.
IdentFrame identFrameAt(int64_t number, int64_t microsOfDay, double framesPerSecond);
// A local time as microseconds since its midnight.
int64_t microsOfDay(const LocalDateTime& time);

// The hub line: "no hub", "hub not synced", or "hub +1.234 ms ±0.05"
// (the offset of the hub's clock to this screen's, and its estimated error),
// with " (stale)" when the estimate has not been renewed lately.
std::string hubIdentLine(bool joined, bool synced, bool stale, double offsetMs, double errorMs);

// A rectangle of frame pixels.
struct IdentBox {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// Whether a frame of this layout shows the ident: only a frame wider than
// 4:3 whose black beside the card is at least kIdentMinMarginPx screen
// pixels (at the card's scale) wide each side. A 4:3 or narrower screen has
// no ident; the card is never covered by it.
constexpr int kIdentMinMarginPx = 144;
bool identShown(const FrameLayout& layout);

// The machine-readable frame code, drawn in the black left of the card
// where it lies at the card's own scale: kIdentCodeRows rows of
// kIdentCodeColumns square cells of kIdentCodeCellPx screen pixels. The
// first row is all white (the marker); each row after it holds 8 bits, a
// bit as two cells, white then black for 1, black then white for 0: bits
// 23..0 of the frame's number, then a CRC-8 of them. A cell's place is in
// screen pixels, relative to the card's top left corner (so x is negative).
constexpr int kIdentCodeColumns = 16;
constexpr int kIdentCodeRows = 5;
constexpr int kIdentCodeCellPx = 8;
constexpr int kIdentCodeLeftPx = -8 - kIdentCodeColumns * kIdentCodeCellPx;
constexpr int kIdentCodeTopPx = 8;
constexpr uint32_t kIdentCodeModulus = 1u << 24;
using IdentCodeCells = std::array<std::array<bool, kIdentCodeColumns>, kIdentCodeRows>;
// The top left corner of a cell, in screen pixels from the card's corner.
constexpr int identCodeCellLeftPx(int column) {
  return kIdentCodeLeftPx + column * kIdentCodeCellPx;
}
constexpr int identCodeCellTopPx(int row) { return kIdentCodeTopPx + row * kIdentCodeCellPx; }
// The cells that show number (taken modulo kIdentCodeModulus); true is white.
IdentCodeCells identCodeCells(int64_t number);
// The number the cells show, or nullopt when the marker, a bit's two cells
// or the check disagree.
std::optional<uint32_t> readIdentCode(const IdentCodeCells& cells);

// The ident's pixels over the two side margins of a frame: one byte a pixel,
// 1 white and 0 black. The card's area is never part of it.
class IdentPicture {
 public:
  explicit IdentPicture(const FrameLayout& layout);

  bool shown() const { return shown_; }
  const FrameLayout& layout() const { return layout_; }
  // Draws the ident of this frame (nothing when not shown).
  void draw(const IdentText& text, const IdentFrame& frame);
  // The left and the right margin.
  const IdentBox& box(int side) const { return boxes_[side]; }
  // Row y of a margin, box(side).width bytes.
  const uint8_t* row(int side, int y) const {
    return &pixels_[side][static_cast<std::size_t>(y) * boxes_[side].width];
  }
  // Bumped by every draw.
  uint64_t generation() const { return generation_; }

 private:
  void drawString(int side, int x, int y, int scaleX, int scaleY, const std::string& text);
  void fill(int side, int x, int y, int width, int height);

  FrameLayout layout_;
  bool shown_ = false;
  std::array<IdentBox, 2> boxes_{};
  std::array<std::vector<uint8_t>, 2> pixels_;
  uint64_t generation_ = 0;
};
