// The screen as a palette PNG of any frame size, encoded with libpng into memory.
#include "png_writer.h"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstring>
#include <vector>

namespace {

void appendToString(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::string*>(png_get_io_ptr(png));
  out->append(reinterpret_cast<const char*>(data), length);
}

void flushNothing(png_structp) {}

// The palette index of the border: a colour that shows black, or a 17th
// entry (which needs 8-bit indices) when none does.
struct Border {
  int index;
  int bitDepth;
};

Border borderFor(const std::array<png_color, 18>& palette) {
  for (int c = 0; c < 16; ++c) {
    const png_color& p = palette[static_cast<std::size_t>(c)];
    if (p.red == 0 && p.green == 0 && p.blue == 0) return {c, 4};
  }
  return {16, 8};
}

// Frame row y as PNG row bytes into out: palette indices of bitDepth 4
// (two to a byte, the first in the high half) or 8. indices holds a frame
// row, one index a byte, on the way.
void packRow(const Framebuffer& screen, const FrameLayout& layout, int y, Border border,
             png_byte* indices, png_byte* out) {
  const auto width = static_cast<std::size_t>(layout.frameWidth);
  const int inside = y - layout.originY;
  png_byte* row = border.bitDepth == 8 ? out : indices;
  std::memset(row, border.index, width);
  if (inside >= 0 && inside < layout.pictureHeight()) {
    const uint8_t* pixels =
        &screen.pixels[static_cast<std::size_t>(inside / layout.scale) * kScreenWidth];
    png_byte* to = row + layout.originX;
    const int scale = layout.scale;
    if (scale == 1) {
      for (int x = 0; x < kScreenWidth; ++x) to[x] = pixels[x] & 15;
    } else if (scale == 2) {
      for (int x = 0; x < kScreenWidth; ++x) to[2 * x] = to[2 * x + 1] = pixels[x] & 15;
    } else {
      for (int x = 0; x < kScreenWidth; ++x, to += scale)
        std::memset(to, pixels[x] & 15, static_cast<std::size_t>(scale));
    }
  }
  if (border.bitDepth == 8) return;
  for (std::size_t x = 0; x < width / 2; ++x)
    out[x] = static_cast<png_byte>((indices[2 * x] << 4) | indices[2 * x + 1]);
  if (width % 2 != 0) out[width / 2] = static_cast<png_byte>(indices[width - 1] << 4);
}

int zlibStrategy(PngCompression::Strategy strategy) {
  switch (strategy) {
    case PngCompression::Strategy::Rle:
      return Z_RLE;
    case PngCompression::Strategy::Filtered:
      return Z_FILTERED;
    case PngCompression::Strategy::Default:
      break;
  }
  return Z_DEFAULT_STRATEGY;
}

// The encoding proper. libpng reports errors by longjmp, so this routine
// holds no object with a destructor that a jump could skip: the caller owns
// the row buffers.
bool writePng(const Framebuffer& screen, const FrameLayout& layout, const IdentPicture* ident,
              const std::array<png_color, 18>& palette, Border border,
              const PngCompression& compression, std::string* png, png_byte* indices,
              png_byte* row) {
  png_structp writer = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (writer == nullptr) return false;
  png_infop info = png_create_info_struct(writer);
  if (info == nullptr) {
    png_destroy_write_struct(&writer, nullptr);
    return false;
  }
  if (setjmp(png_jmpbuf(writer))) {
    png_destroy_write_struct(&writer, &info);
    return false;
  }

  png_set_write_fn(writer, png, appendToString, flushNothing);
  png_set_IHDR(writer, info, static_cast<png_uint_32>(layout.frameWidth),
               static_cast<png_uint_32>(layout.frameHeight), border.bitDepth,
               PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_set_PLTE(writer, info, palette.data(), ident != nullptr ? 18 : border.index == 16 ? 17 : 16);
  png_set_filter(
      writer, PNG_FILTER_TYPE_BASE,
      compression.filter == PngCompression::Filter::Up ? PNG_FILTER_UP : PNG_FILTER_NONE);
  png_set_compression_level(writer, compression.level);
  png_set_compression_strategy(writer, zlibStrategy(compression.strategy));
  png_set_compression_window_bits(writer, compression.windowBits);
  png_set_compression_mem_level(writer, compression.memLevel);
  png_write_info(writer, info);

  int lastSource = -2;  // the screen row (or -1, the border) in *row
  for (int y = 0; y < layout.frameHeight; ++y) {
    const int inside = y - layout.originY;
    const int source = inside < 0 || inside >= layout.pictureHeight() ? -1 : inside / layout.scale;
    if (source != lastSource || ident != nullptr) packRow(screen, layout, y, border, indices, row);
    lastSource = source;
    // The ident's white is entry 17, its black the border's (8-bit rows).
    for (int side = 0; ident != nullptr && side < 2; ++side) {
      const IdentBox& box = ident->box(side);
      const uint8_t* from = ident->row(side, y);
      for (int x = 0; x < box.width; ++x)
        row[box.x + x] = static_cast<png_byte>(from[x] != 0 ? 17 : border.index);
    }
    png_write_row(writer, row);
  }
  png_write_end(writer, nullptr);
  png_destroy_write_struct(&writer, &info);
  return true;
}

}  // namespace

bool encodePng(const Framebuffer& screen, std::string* png, const FrameLayout& layout,
               const PngCompression& compression, const IdentPicture* ident) {
  png->clear();
  png->reserve(64 * 1024);
  if (ident != nullptr && !ident->shown()) ident = nullptr;
  std::array<png_color, 18> palette{};
  palette[17] = {255, 255, 255};
  for (std::size_t c = 0; c < 16; ++c) {
    const Rgb6 shown = screen.entries[kColourEntry[c]];
    palette[c] = {level8(shown.r), level8(shown.g), level8(shown.b)};
  }
  const bool bordered =
      layout.frameWidth != layout.pictureWidth() || layout.frameHeight != layout.pictureHeight();
  const Border border = ident != nullptr ? Border{16, 8}
                        : bordered       ? borderFor(palette)
                                         : Border{0, 4};
  std::vector<png_byte> indices(static_cast<std::size_t>(layout.frameWidth));
  std::vector<png_byte> row(static_cast<std::size_t>(layout.frameWidth));
  return writePng(screen, layout, ident, palette, border, compression, png, indices.data(),
                  row.data());
}
