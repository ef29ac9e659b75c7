// The screen as YUV4MPEG2 video: the stream header and the frames.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "colour_convert.h"
#include "frame_rate.h"
#include "gfx/framebuffer.h"

// The chroma planes: full resolution, or halved both ways with each sample
// the mean of a 2x2 block (centred siting, as Y4M's C420 means).
enum class Chroma { k444, k420 };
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
