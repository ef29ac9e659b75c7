// The screen as YUV4MPEG2 video: header, colour conversion and frames.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "gfx/graphics.h"

// A frame rate as a fraction, e.g. 25/1 or 30000/1001.
struct FrameRate {
  int64_t num = 25;
  int64_t den = 1;
};
constexpr int64_t kMaxFrameRateTerm = 1000000;  // numerator and denominator
constexpr int64_t kMaxFramesPerSecond = 1000;

// Parses "N" or "N/D" (whole numbers, D not 0, at most kMaxFrameRateTerm
// each, a rate from 1/kMaxFrameRateTerm to kMaxFramesPerSecond frames a
// second) and reduces it to lowest terms.
bool parseFrameRate(const std::string& text, FrameRate* rate);

// The chroma planes: full resolution, or halved both ways with each sample
// the mean of a 2x2 block (centred siting, as Y4M's C420 means).
enum class Chroma { k444, k420 };
// Limited (video) range: Y 16..235, Cb and Cr 16..240. Full range: 0..255.
enum class Range { Limited, Full };

struct YCbCr {
  uint8_t y = 0;
  uint8_t cb = 0;
  uint8_t cr = 0;
};

// An 8-bit RGB colour in BT.601 Y'CbCr, rounded to the nearest code value.
YCbCr rgbToYCbCr(uint8_t r, uint8_t g, uint8_t b, Range range);

// "YUV4MPEG2 W640 H480 F<num>:<den> Ip A1:1 C444 XCOLORRANGE=LIMITED\n"
// (C420 for 4:2:0, FULL for full range).
std::string y4mHeader(FrameRate rate, Chroma chroma, Range range);

// Turns framebuffers into Y4M frames ("FRAME\n" and the Y, Cb, Cr planes).
// The 16 colours are converted once per palette change, and a screen that
// has not changed since the previous call gives back the same bytes without
// converting them again.
class Y4mFrames {
 public:
  Y4mFrames(Chroma chroma, Range range);

  // The frame for this screen; valid until the next call.
  const std::string& frame(const Framebuffer& screen);
  std::size_t frameBytes() const { return bytes_.size(); }

 private:
  void convert(const Framebuffer& screen);

  Chroma chroma_;
  Range range_;
  std::array<YCbCr, 16> colours_{};
  std::string bytes_;
  bool converted_ = false;
  uint64_t pixelGeneration_ = 0;
  uint64_t paletteGeneration_ = 0;
  const Framebuffer* screen_ = nullptr;
};
