// RGB to Y'CbCr conversion by the BT.601 or BT.709 matrix, rounded to the nearest code value.
#include "colour_convert.h"

#include <algorithm>
#include <cmath>

namespace {

uint8_t toCode(double value) {
  return static_cast<uint8_t>(std::clamp(std::lround(value), 0L, 255L));
}

}  // namespace

YCbCr rgbToYCbCr(uint8_t r, uint8_t g, uint8_t b, Range range, Matrix matrix) {
  // The luma weights of red and blue; Cb and Cr are the scaled differences
  // B - Y, R - Y.
  const double kR = matrix == Matrix::Bt709 ? 0.2126 : 0.299;
  const double kB = matrix == Matrix::Bt709 ? 0.0722 : 0.114;
  const double kG = 1.0 - kR - kB;
  const double luma = (kR * r + kG * g + kB * b) / 255.0;       // 0..1
  const double blue = (b / 255.0 - luma) / (2.0 * (1.0 - kB));  // -0.5..0.5
  const double red = (r / 255.0 - luma) / (2.0 * (1.0 - kR));   // -0.5..0.5
  if (range == Range::Full) {
    return {toCode(255.0 * luma), toCode(128.0 + 255.0 * blue), toCode(128.0 + 255.0 * red)};
  }
  return {toCode(16.0 + 219.0 * luma), toCode(128.0 + 224.0 * blue), toCode(128.0 + 224.0 * red)};
}
