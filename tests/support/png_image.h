// PNG files read back as 8-bit RGB, for tests that check the pictures the programs write.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct RgbImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;  // row by row, red, green and blue a pixel; empty when unreadable

  const uint8_t* at(int x, int y) const {
    return &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
  }
};

// The picture of a PNG file's bytes; an empty image when they are no PNG.
RgbImage decodePng(const std::string& bytes);
