// The ident's lines in the 8x8 font, scaled whole, and its frame code, drawn into the side margins.
#include "gfx/ident_drawing.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "text/code_page_437.h"
#include "text/font8x8.h"

namespace {

// Turns a frame's number and time of day into white-on-black pixels for the two margins beside the
// card, and reads the number back out of its cell pattern. The layout settles once, at
// construction, whether there is anything to draw; draw then repaints both margins from a text and
// a frame. Strings pass through drawString and code cells go straight to fill, which does the
// clipping. Writing and reading the code share one checksum and one bit order, so a change to
// either side must be made to both.
constexpr int kGlyphPx = 8;
constexpr int64_t kMicrosPerSecond = 1'000'000;
constexpr int64_t kMicrosPerDay = 86'400 * kMicrosPerSecond;

// The CRC-8 of polynomial x^8 + x^2 + x + 1 over the number's three bytes.
uint8_t codeCheck(uint32_t number) {
  // Starts at 0 with no final inversion and takes the highest byte first, so number 0 checks to
  // 0x00 and number 1 to 0x07.
  uint8_t crc = 0;
  for (int shift = 16; shift >= 0; shift -= 8) {
    crc ^= static_cast<uint8_t>(number >> shift);
    for (int bit = 0; bit < 8; ++bit) {
      crc = static_cast<uint8_t>((crc & 0x80) != 0 ? (crc << 1) ^ 0x07 : crc << 1);
    }
  }
  return crc;
}

// UTF-8 as code page 437 characters; what the font lacks shows as '?'.
std::string codePage437Of(const std::string& text) {
  std::string out;
  std::size_t at = 0;
  // The loop ends only because readUtf8 moves `at` forward, even when it yields no character.
  while (at < text.size()) {
    const std::optional<char32_t> point = readUtf8(text, &at);
    const std::optional<uint8_t> c = point ? codePage437Character(*point) : std::nullopt;
    out.push_back(static_cast<char>(c && *c >= 32 ? *c : '?'));
  }
  return out;
}

}  // namespace

IdentFrame identFrameAt(int64_t number, int64_t microsOfDay, double framesPerSecond) {
  // The second remainder lifts negative times into the day: -1 becomes 23:59:59.999999.
  const int64_t micros = (microsOfDay % kMicrosPerDay + kMicrosPerDay) % kMicrosPerDay;
  const int64_t seconds = micros / kMicrosPerSecond;
  IdentFrame frame;
  frame.number = number;
  frame.hour = static_cast<int>(seconds / 3600);
  frame.minute = static_cast<int>(seconds / 60 % 60);
  frame.second = static_cast<int>(seconds % 60);
  // A frame due within a microsecond of a boundary counts as on it, so
  // frames at k / fps land on whole frame numbers.
  const double within = static_cast<double>(micros % kMicrosPerSecond) * framesPerSecond / 1e6;
  // A fractional rate rounds up, so 29.97 allows frames 0..29; a rate of 0 leaves just frame 0.
  const int last = std::max(0, static_cast<int>(std::ceil(framesPerSecond)) - 1);
  // At 30 fps, 33,333 microseconds gives 0.99999, and the added 0.00003 lifts it to frame 1. The
  // clamp stops that same nudge from producing frame 60 at the end of a second at 60 fps.
  frame.frame = std::clamp(static_cast<int>(std::floor(within + framesPerSecond * 1e-6)), 0, last);
  return frame;
}

int64_t microsOfDay(const LocalDateTime& time) {
  return ((time.hour * 60 + time.minute) * 60 + time.second) * kMicrosPerSecond +
         time.hundredths * int64_t{10'000};
}

std::string hubIdentLine(bool joined, bool synced, bool stale, double offsetMs, double errorMs) {
  if (!joined) return "no hub";
  if (!synced) return "hub not synced";
  char line[64];
  // The plus-minus sign is not ASCII, so the line must go through codePage437Of before it is drawn
  // byte by byte.
  std::snprintf(line, sizeof line, "hub %+.3f ms \u00b1%.2f%s", offsetMs, errorMs,
                stale ? " (stale)" : "");
  return line;
}

bool identShown(const FrameLayout& layout) {
  // Cross-multiplying keeps the test exact: 640x480 gives 1920 on both sides and is not wider. The
  // 64-bit products cannot overflow.
  const bool wider =
      static_cast<int64_t>(layout.frameWidth) * 3 > static_cast<int64_t>(layout.frameHeight) * 4;
  const int rightMargin = layout.frameWidth - layout.originX - layout.pictureWidth();
  // The code reaches 136 screen pixels left of the card, so a minimum of 144 leaves 8 spare.
  const int least = kIdentMinMarginPx * layout.scale;
  return wider && layout.originY >= 0 && layout.originX >= least && rightMargin >= least;
}

IdentCodeCells identCodeCells(int64_t number) {
  const auto value = static_cast<uint32_t>(number % kIdentCodeModulus);
  // The value fits 24 bits, so the shift loses nothing; number 1 becomes 0x107.
  const uint32_t word = value << 8 | codeCheck(value);
  IdentCodeCells cells{};
  cells[0].fill(true);
  for (int bit = 0; bit < 32; ++bit) {
    const bool one = ((word >> (31 - bit)) & 1) != 0;
    auto& row = cells[static_cast<std::size_t>(1 + bit / 8)];
    // A bit's two cells always differ, so no data row can look like the all-white marker. Bit 9,
    // for example, lands in row 2, columns 2 and 3.
    row[static_cast<std::size_t>(bit % 8 * 2)] = one;
    row[static_cast<std::size_t>(bit % 8 * 2 + 1)] = !one;
  }
  return cells;
}

std::optional<uint32_t> readIdentCode(const IdentCodeCells& cells) {
  for (const bool white : cells[0]) {
    if (!white) return std::nullopt;
  }
  uint32_t word = 0;
  for (int bit = 0; bit < 32; ++bit) {
    const auto& row = cells[static_cast<std::size_t>(1 + bit / 8)];
    const bool first = row[static_cast<std::size_t>(bit % 8 * 2)];
    // Equal cells encode no bit, so a blank or washed-out pair rejects the whole code.
    if (first == row[static_cast<std::size_t>(bit % 8 * 2 + 1)]) return std::nullopt;
    word = word << 1 | (first ? 1u : 0u);
  }
  const uint32_t value = word >> 8;
  if (codeCheck(value) != (word & 0xff)) return std::nullopt;
  return value;
}

IdentPicture::IdentPicture(const FrameLayout& layout)
    : layout_(layout), shown_(identShown(layout)) {
  if (!shown_) return;
  const int right = layout.originX + layout.pictureWidth();
  // This box starts at the frame's left edge, so its x values equal frame x values; those of the
  // right box count from the card's right edge.
  boxes_[0] = {0, 0, layout.originX, layout.frameHeight};
  boxes_[1] = {right, 0, layout.frameWidth - right, layout.frameHeight};
  for (int side = 0; side < 2; ++side) {
    pixels_[side].assign(static_cast<std::size_t>(boxes_[side].width) * boxes_[side].height, 0);
  }
}

void IdentPicture::fill(int side, int x, int y, int width, int height) {
  const IdentBox& b = boxes_[side];
  const int x1 = std::max(0, x);
  const int x2 = std::min(b.width, x + width);
  for (int row = std::max(0, y); row < std::min(b.height, y + height); ++row) {
    // An empty span must be skipped, since a negative width would turn into a huge size_t.
    if (x2 > x1) {
      std::memset(&pixels_[side][static_cast<std::size_t>(row) * b.width + x1], 1,
                  static_cast<std::size_t>(x2 - x1));
    }
  }
}

void IdentPicture::drawString(int side, int x, int y, int scaleX, int scaleY,
                              const std::string& text) {
  for (const char c : text) {
    // The cast matters where char is signed: codes above 127 would otherwise become negative.
    const Glyph8x8& glyph = font8x8Glyph(static_cast<uint8_t>(c));
    for (int gy = 0; gy < kGlyphPx; ++gy) {
      for (int gx = 0; gx < kGlyphPx; ++gx) {
        if ((glyph[gy] & (0x80 >> gx)) != 0) {
          fill(side, x + gx * scaleX, y + gy * scaleY, scaleX, scaleY);
        }
      }
    }
    x += kGlyphPx * scaleX;
  }
}

void IdentPicture::draw(const IdentText& text, const IdentFrame& frame) {
  if (!shown_) return;
  ++generation_;
  // Drawing only ever sets pixels to 1, so the previous frame must be cleared first.
  for (auto& pixels : pixels_) std::fill(pixels.begin(), pixels.end(), 0);
  const int scale = layout_.scale;
  const int pad = 8 * scale;

  // Left: the frame code against the card, the screen's lines below it.
  const IdentCodeCells cells = identCodeCells(frame.number);
  const int cellPx = kIdentCodeCellPx * scale;
  for (int r = 0; r < kIdentCodeRows; ++r) {
    for (int c = 0; c < kIdentCodeColumns; ++c) {
      if (cells[r][c]) {
        fill(0, layout_.originX + identCodeCellLeftPx(c) * scale,
             layout_.originY + identCodeCellTopPx(r) * scale, cellPx, cellPx);
      }
    }
  }
  const int lineScale = std::max(1, layout_.frameHeight / 480);
  const int linePx = kGlyphPx * lineScale;
  // With a 320-pixel margin, scale 2 and a height of 1080, this is (320 - 32) / 16 = 18
  // characters.
  const int columns = std::max(1, (boxes_[0].width - 2 * pad) / linePx);
  char size[64];
  std::snprintf(size, sizeof size, "%dx%d x%d", layout_.frameWidth, layout_.frameHeight, scale);
  char rate[32];
  std::snprintf(rate, sizeof rate, "%.3g fps", text.framesPerSecond);
  // Converting before the cut below makes one byte one glyph, so the limit counts characters and
  // cannot split one.
  const std::string lines[] = {codePage437Of(text.name), size, rate, codePage437Of(text.hub)};
  int y = layout_.originY + identCodeCellTopPx(kIdentCodeRows) * scale + pad;
  for (const std::string& line : lines) {
    drawString(0, pad, y, lineScale, lineScale, line.substr(0, static_cast<std::size_t>(columns)));
    y += linePx * 3 / 2;
  }

  // Right: the time code and the frame's number, large, about the middle.
  char timeCode[32];
  std::snprintf(timeCode, sizeof timeCode, "%02d:%02d:%02d:%02d", frame.hour, frame.minute,
                frame.second, frame.frame);
  char number[32];
  std::snprintf(number, sizeof number, "%08lld",
                static_cast<long long>(frame.number % 100'000'000));
  // The time code's usual 11 characters set the size: a 320-pixel margin at scale 2 gives 288 / 88
  // = 3, so digits are 24 wide and 48 tall.
  const int digitsX = std::max(1, (boxes_[1].width - 2 * pad) / (11 * kGlyphPx));
  const int digitsY = 2 * digitsX;
  const int middle = layout_.frameHeight / 2;
  const auto centred = [&](const char* s) {
    return (boxes_[1].width - static_cast<int>(std::strlen(s)) * kGlyphPx * digitsX) / 2;
  };
  // The two lines sit half a pad above and below the middle, leaving one full pad between them.
  drawString(1, centred(timeCode), middle - kGlyphPx * digitsY - pad / 2, digitsX, digitsY,
             timeCode);
  drawString(1, centred(number), middle + pad / 2, digitsX, digitsY, number);
}
