// The screen as a 16-colour palette PNG, encoded with libpng into memory.
#include "png_writer.h"

#include <png.h>
#include <zlib.h>

#include <array>
#include <csetjmp>

namespace {

void appendToString(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::string*>(png_get_io_ptr(png));
  out->append(reinterpret_cast<const char*>(data), length);
}

void flushNothing(png_structp) {}

// The encoding proper. libpng reports errors by longjmp, so this routine
// holds no object with a destructor that a jump could skip.
bool writePng(const Framebuffer& screen, std::string* png) {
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
  png_set_IHDR(writer, info, kScreenWidth, kScreenHeight, 4, PNG_COLOR_TYPE_PALETTE,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  std::array<png_color, 16> palette;
  for (std::size_t c = 0; c < palette.size(); ++c) {
    const Rgb6 shown = screen.entries[kColourEntry[c]];
    palette[c] = {level8(shown.r), level8(shown.g), level8(shown.b)};
  }
  png_set_PLTE(writer, info, palette.data(), static_cast<int>(palette.size()));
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

  std::array<png_byte, kScreenWidth / 2> row;
  for (int y = 0; y < kScreenHeight; ++y) {
    const uint8_t* pixels = &screen.pixels[static_cast<std::size_t>(y) * kScreenWidth];
    for (int x = 0; x < kScreenWidth / 2; ++x) {
      row[x] = static_cast<png_byte>(((pixels[2 * x] & 15) << 4) | (pixels[2 * x + 1] & 15));
    }
    png_write_row(writer, row.data());
  }
  png_write_end(writer, nullptr);
  png_destroy_write_struct(&writer, &info);
  return true;
}

}  // namespace

bool encodePng(const Framebuffer& screen, std::string* png) {
  png->clear();
  png->reserve(64 * 1024);
  return writePng(screen, png);
}
