// RGB to Y'CbCr for the video outputs: the BT.601 or BT.709 matrix, limited or full range.
#pragma once

#include <cstdint>

// Limited (video) range: Y 16..235, Cb and Cr 16..240. Full range: 0..255.
enum class Range { Limited, Full };

// The luma weights: BT.601 (standard definition) or BT.709 (HD and above).
enum class Matrix { Bt601, Bt709 };

// The matrix that encoders and players assume for a frame of this height
// when nothing says otherwise: BT.601 up to 576 lines, BT.709 above.
constexpr Matrix defaultMatrix(int frameHeight) {
  return frameHeight > 576 ? Matrix::Bt709 : Matrix::Bt601;
}

struct YCbCr {
  uint8_t y = 0;
  uint8_t cb = 0;
  uint8_t cr = 0;
};

// An 8-bit RGB colour in Y'CbCr, rounded to the nearest code value.
YCbCr rgbToYCbCr(uint8_t r, uint8_t g, uint8_t b, Range range, Matrix matrix = Matrix::Bt601);
