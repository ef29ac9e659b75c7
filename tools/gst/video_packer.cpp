// Packing the screen's Y'CbCr or RGB into the planes of a raw video frame.
#include "video_packer.h"

#include <cstring>

namespace {

// Packs a screen into the planes of a raw video frame. For the Y'CbCr formats the Y4M frame maker
// first renders the screen, and its planes, found by offset behind the frame tag, are copied,
// interleaved or widened to 10 bits. The RGB formats skip that step and look the pixels up in the
// palette. The chroma layout chosen at construction fixes those offsets, so it must agree with
// what the packing methods expect.
constexpr std::size_t kFrameTagBytes = 6;  // "FRAME\n"

// The 10-bit formats also ask for 4:4:4, although they carry less chroma: packTenBit averages the
// full-size planes itself and so keeps fractions that 8-bit subsampling would round away.
Chroma chromaOf(PixelFormat format) {
  return format == PixelFormat::I420 || format == PixelFormat::NV12 ? Chroma::k420 : Chroma::k444;
}

// Copies row by row because the destination stride may be larger than the width; bytes past the
// width are left untouched.
void copyPlane(const uint8_t* from, int width, int height, const PlaneView& to) {
  for (int y = 0; y < height; ++y) {
    std::memcpy(to.data + static_cast<std::ptrdiff_t>(y) * to.stride,
                from + static_cast<std::size_t>(y) * width, static_cast<std::size_t>(width));
  }
}

// The callers pass 10-bit values, at most 255 * 4 = 1020, which is stored as 0xFC, 0x03.
void putLe16(uint8_t* at, unsigned value) {
  at[0] = static_cast<uint8_t>(value & 0xFF);
  at[1] = static_cast<uint8_t>(value >> 8);
}

void putLe32(uint8_t* at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace

VideoPacker::VideoPacker(PixelFormat format, Range range, Matrix matrix, const FrameLayout& layout)
    : format_(format), layout_(layout), frames_(chromaOf(format), range, matrix, layout) {}

// The ident reaches the Y'CbCr formats through the rendered Y4M frame, while packRgb paints it
// itself.
void VideoPacker::pack(const Framebuffer& screen, const std::array<PlaneView, 3>& planes,
                       const IdentPicture* ident) {
  switch (format_) {
    case PixelFormat::RGB:
    case PixelFormat::BGRx:
      packRgb(screen, planes[0], ident);
      return;
    case PixelFormat::V210:
    case PixelFormat::I420_10LE:
      packTenBit(frames_.frame(screen, ident), planes);
      return;
    default:
      packYuv8(frames_.frame(screen, ident), planes);
  }
}

void VideoPacker::packYuv8(std::string_view y4m, const std::array<PlaneView, 3>& planes) {
  const int width = layout_.frameWidth;
  const int height = layout_.frameHeight;
  const auto* luma = reinterpret_cast<const uint8_t*>(y4m.data()) + kFrameTagBytes;
  const std::size_t lumaBytes = static_cast<std::size_t>(width) * height;
  copyPlane(luma, width, height, planes[0]);
  if (format_ == PixelFormat::Y444) {
    copyPlane(luma + lumaBytes, width, height, planes[1]);
    copyPlane(luma + 2 * lumaBytes, width, height, planes[2]);
    return;
  }
  const int halfWidth = width / 2;
  const int halfHeight = height / 2;
  const uint8_t* cb = luma + lumaBytes;
  // Each 4:2:0 chroma plane is a quarter of the luma: 640x480 has 307200 luma bytes, then 76800 of
  // Cb and 76800 of Cr. This holds exactly only for an even width and height.
  const uint8_t* cr = cb + lumaBytes / 4;
  if (format_ == PixelFormat::I420) {
    copyPlane(cb, halfWidth, halfHeight, planes[1]);
    copyPlane(cr, halfWidth, halfHeight, planes[2]);
    return;
  }
  for (int y = 0; y < halfHeight; ++y) {  // NV12: Cb and Cr interleaved
    uint8_t* out = planes[1].data + static_cast<std::ptrdiff_t>(y) * planes[1].stride;
    const std::size_t at = static_cast<std::size_t>(y) * halfWidth;
    for (int x = 0; x < halfWidth; ++x) {
      out[2 * x] = cb[at + x];
      out[2 * x + 1] = cr[at + x];
    }
  }
}

void VideoPacker::packTenBit(std::string_view y4m, const std::array<PlaneView, 3>& planes) {
  const int width = layout_.frameWidth;
  const int height = layout_.frameHeight;
  const auto* luma = reinterpret_cast<const uint8_t*>(y4m.data()) + kFrameTagBytes;
  const std::size_t lumaBytes = static_cast<std::size_t>(width) * height;
  const uint8_t* cb = luma + lumaBytes;
  // Here the chroma planes are full size, even when the output is 4:2:0.
  const uint8_t* cr = cb + lumaBytes;
  const auto at = [width](int x, int y) { return static_cast<std::size_t>(y) * width + x; };
  if (format_ == PixelFormat::I420_10LE) {
    for (int y = 0; y < height; ++y) {
      uint8_t* out = planes[0].data + static_cast<std::ptrdiff_t>(y) * planes[0].stride;
      for (int x = 0; x < width; ++x) putLe16(out + 2 * x, luma[at(x, y)] * 4u);
    }
    for (int y = 0; y < height / 2; ++y) {
      uint8_t* outCb = planes[1].data + static_cast<std::ptrdiff_t>(y) * planes[1].stride;
      uint8_t* outCr = planes[2].data + static_cast<std::ptrdiff_t>(y) * planes[2].stride;
      for (int x = 0; x < width / 2; ++x) {
        // The sum of four 8-bit codes is their mean in 10 bits, exactly.
        const auto sum = [&](const uint8_t* plane) {
          // Codes 100, 100, 101 and 101 give 402, which is 100.5 times four; an 8-bit mean would
          // lose the half. The leading 0u keeps the sum unsigned.
          return 0u + plane[at(2 * x, 2 * y)] + plane[at(2 * x + 1, 2 * y)] +
                 plane[at(2 * x, 2 * y + 1)] + plane[at(2 * x + 1, 2 * y + 1)];
        };
        putLe16(outCb + 2 * x, sum(cb));
        putLe16(outCr + 2 * x, sum(cr));
      }
    }
    return;
  }
  // v210: each group of six pixels in four little-endian words of three
  // 10-bit values (Cb Y Cr, Y Cb Y, Cr Y Cb, Y Cr Y), chroma in pairs.
  const int groups = (width + 5) / 6;
  for (int y = 0; y < height; ++y) {
    uint8_t* out = planes[0].data + static_cast<std::ptrdiff_t>(y) * planes[0].stride;
    // A width that is no multiple of six leaves the last group partly outside the picture, so the
    // edge pixel is repeated. At 640 pixels there are 107 groups covering 642, and pixels 640 and
    // 641 take the value of 639.
    const auto lumaAt = [&](int x) { return luma[at(std::min(x, width - 1), y)] * 4u; };
    const auto pair = [&](const uint8_t* plane, int x) {
      // Stops at the last whole pair, so that left + 1 stays inside the row; this needs a width of
      // at least two.
      const int left = std::min(x, width - 2);
      // Two codes summed and doubled are their mean times four: 100 and 101 give 402.
      return (0u + plane[at(left, y)] + plane[at(left + 1, y)]) * 2u;
    };
    // A group takes 16 bytes, so the stride must hold at least 16 times the number of groups.
    for (int g = 0; g < groups; ++g, out += 16) {
      const int x = 6 * g;
      const unsigned values[12] = {pair(cb, x),     lumaAt(x),     pair(cr, x),     lumaAt(x + 1),
                                   pair(cb, x + 2), lumaAt(x + 2), pair(cr, x + 2), lumaAt(x + 3),
                                   pair(cb, x + 4), lumaAt(x + 4), pair(cr, x + 4), lumaAt(x + 5)};
      for (int w = 0; w < 4; ++w) {
        // The first value takes the lowest ten bits; the top two bits of the word stay zero.
        putLe32(out + 4 * w, values[3 * w] | values[3 * w + 1] << 10 | values[3 * w + 2] << 20);
      }
    }
  }
}

void VideoPacker::packRgb(const Framebuffer& screen, const PlaneView& plane,
                          const IdentPicture* ident) {
  const bool bgrx = format_ == PixelFormat::BGRx;
  const int pixelBytes = bgrx ? 4 : 3;
  // Entries have room for four bytes, but only pixelBytes of them are copied, so the last one is
  // unused for RGB.
  std::array<std::array<uint8_t, 4>, 16> colours{};
  for (std::size_t c = 0; c < 16; ++c) {
    const Rgb6 shown = screen.entries[kColourEntry[c]];
    const uint8_t r = level8(shown.r), g = level8(shown.g), b = level8(shown.b);
    colours[c] = bgrx ? std::array<uint8_t, 4>{b, g, r, 255} : std::array<uint8_t, 4>{r, g, b, 0};
  }
  const std::array<uint8_t, 4> black = {0, 0, 0, static_cast<uint8_t>(bgrx ? 255 : 0)};
  const auto rowBytes = static_cast<std::size_t>(layout_.frameWidth) * pixelBytes;
  // Differs from -1, the mark of a black row, so the first line is always drawn and never copied
  // from above the plane.
  int previousRow = -2;
  for (int y = 0; y < layout_.frameHeight; ++y) {
    uint8_t* out = plane.data + static_cast<std::ptrdiff_t>(y) * plane.stride;
    const int inside = y - layout_.originY;
    // The bounds are tested before the division, since integer division rounds towards zero: with
    // a scale of 2, line -1 would otherwise land in row 0.
    const int row = inside < 0 || inside >= layout_.pictureHeight() ? -1 : inside / layout_.scale;
    // Lines showing the same screen row, or consecutive black ones, are copied from the line
    // above. At a scale of 2 every second picture line is such a copy.
    if (row == previousRow) {
      std::memcpy(out, out - plane.stride, rowBytes);
      continue;
    }
    previousRow = row;
    for (int x = 0; x < layout_.frameWidth; ++x) {
      const int column = x - layout_.originX;
      // Outside the picture the pixel lookup is skipped, as row or column would be out of range
      // there.
      const bool shown = row >= 0 && column >= 0 && column < layout_.pictureWidth();
      const std::array<uint8_t, 4>& colour =
          shown ? colours[screen.pixels[static_cast<std::size_t>(row) * kScreenWidth +
                                        column / layout_.scale] &
                          15]
                : black;
      std::memcpy(out + static_cast<std::ptrdiff_t>(x) * pixelBytes, colour.data(),
                  static_cast<std::size_t>(pixelBytes));
    }
  }
  // The ident is painted after all lines are done; painted earlier, its pixels would be carried
  // down by the row copies.
  if (ident == nullptr || !ident->shown()) return;
  const std::array<uint8_t, 4> white = {255, 255, 255, static_cast<uint8_t>(bgrx ? 255 : 0)};
  for (int side = 0; side < 2; ++side) {
    const IdentBox& box = ident->box(side);
    for (int y = 0; y < box.height; ++y) {
      const uint8_t* from = ident->row(side, y);
      // Box positions are in frame pixels and are not clipped, so a box must lie wholly inside the
      // frame.
      uint8_t* out = plane.data + static_cast<std::ptrdiff_t>(box.y + y) * plane.stride +
                     static_cast<std::ptrdiff_t>(box.x) * pixelBytes;
      for (int x = 0; x < box.width; ++x, out += pixelBytes)
        std::memcpy(out, (from[x] != 0 ? white : black).data(),
                    static_cast<std::size_t>(pixelBytes));
    }
  }
}
