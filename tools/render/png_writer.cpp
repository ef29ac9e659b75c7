// The screen as a palette PNG of any frame size, encoded with libpng into memory.
#include "png_writer.h"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <csetjmp>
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

Border borderFor(const std::array<png_color, 17>& palette) {
  for (int c = 0; c < 16; ++c) {
    const png_color& p = palette[static_cast<std::size_t>(c)];
    if (p.red == 0 && p.green == 0 && p.blue == 0) return {c, 4};
  }
  return {16, 8};
}

// Frame row y as palette indices, one byte each, into out.
void indexRow(const Framebuffer& screen, const FrameLayout& layout, int y, int border,
              std::vector<png_byte>* out) {
  std::fill(out->begin(), out->end(), static_cast<png_byte>(border));
  const int inside = y - layout.originY;
  if (inside < 0 || inside >= layout.pictureHeight()) return;
  const uint8_t* pixels =
      &screen.pixels[static_cast<std::size_t>(inside / layout.scale) * kScreenWidth];
  png_byte* to = out->data() + layout.originX;
  for (int x = 0; x < kScreenWidth; ++x) {
    for (int k = 0; k < layout.scale; ++k) *to++ = static_cast<png_byte>(pixels[x] & 15);
  }
}

// The encoding proper. libpng reports errors by longjmp, so this routine
// holds no object with a destructor that a jump could skip: the caller owns
// the row buffers.
bool writePng(const Framebuffer& screen, const FrameLayout& layout,
              const std::array<png_color, 17>& palette, Border border, std::string* png,
              std::vector<png_byte>* indices, std::vector<png_byte>* packed) {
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
  png_set_PLTE(writer, info, palette.data(), border.index == 16 ? 17 : 16);
  // The card is large flat areas and regular gratings: run-length matching
  // without filters packs it nearly as well as full deflate at a fraction of
  // the time.
  png_set_filter(writer, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  png_set_compression_level(writer, 1);
  png_set_compression_strategy(writer, Z_RLE);
  // Run-length matches look back one byte only: a small window and hash
  // table keep the encoder's memory, and the cost of touching it, small.
  png_set_compression_window_bits(writer, 9);
  png_set_compression_mem_level(writer, 1);
  png_write_info(writer, info);

  int lastSource = -2;  // the screen row (or -1, the border) in *packed
  for (int y = 0; y < layout.frameHeight; ++y) {
    const int inside = y - layout.originY;
    const int source = inside < 0 || inside >= layout.pictureHeight() ? -1 : inside / layout.scale;
    if (source != lastSource) {
      indexRow(screen, layout, y, border.index, indices);
      if (border.bitDepth == 8) {
        std::copy(indices->begin(), indices->end(), packed->begin());
      } else {
        for (std::size_t x = 0; x + 1 < indices->size(); x += 2)
          (*packed)[x / 2] = static_cast<png_byte>(((*indices)[x] << 4) | (*indices)[x + 1]);
        if (indices->size() % 2 != 0)
          (*packed)[indices->size() / 2] = static_cast<png_byte>(indices->back() << 4);
      }
      lastSource = source;
    }
    png_write_row(writer, packed->data());
  }
  png_write_end(writer, nullptr);
  png_destroy_write_struct(&writer, &info);
  return true;
}

}  // namespace

bool encodePng(const Framebuffer& screen, std::string* png, const FrameLayout& layout) {
  png->clear();
  png->reserve(64 * 1024);
  std::array<png_color, 17> palette{};
  for (std::size_t c = 0; c < 16; ++c) {
    const Rgb6 shown = screen.entries[kColourEntry[c]];
    palette[c] = {level8(shown.r), level8(shown.g), level8(shown.b)};
  }
  const bool bordered =
      layout.frameWidth != layout.pictureWidth() || layout.frameHeight != layout.pictureHeight();
  const Border border = bordered ? borderFor(palette) : Border{0, 4};
  std::vector<png_byte> indices(static_cast<std::size_t>(layout.frameWidth));
  std::vector<png_byte> packed(static_cast<std::size_t>(layout.frameWidth));
  return writePng(screen, layout, palette, border, png, &indices, &packed);
}
