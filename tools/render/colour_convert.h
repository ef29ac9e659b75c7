// RGB to Y'CbCr for the video outputs, in limited or full range.
#pragma once

#include <cstdint>

// Limited (video) range: Y 16..235, Cb and Cr 16..240. Full range: 0..255.
enum class Range { Limited, Full };

struct YCbCr {
  uint8_t y = 0;
  uint8_t cb = 0;
  uint8_t cr = 0;
};

// An 8-bit RGB colour in BT.601 Y'CbCr, rounded to the nearest code value.
YCbCr rgbToYCbCr(uint8_t r, uint8_t g, uint8_t b, Range range);
