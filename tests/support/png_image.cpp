// PNG files read back as 8-bit RGB, for tests that check the pictures the programs write.
#include "support/png_image.h"

#include <png.h>

RgbImage decodePng(const std::string& bytes) {
  RgbImage decoded;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return decoded;
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
  if (png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) {
    decoded.width = static_cast<int>(image.width);
    decoded.height = static_cast<int>(image.height);
    decoded.rgb = std::move(rgb);
  }
  png_image_free(&image);
  return decoded;
}
