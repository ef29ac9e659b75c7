// The screen packed into a raw video frame of the source element's formats.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "colour_convert.h"
#include "gfx/frame_layout.h"
#include "gfx/framebuffer.h"
#include "y4m_frames.h"

enum class PixelFormat { I420, Y444, NV12, RGB, BGRx, V210, I420_10LE };

// One plane of the destination frame: its first byte and the bytes from one
// row to the next.
struct PlaneView {
  uint8_t* data = nullptr;
  int stride = 0;
};

// Writes the screen, placed on the frame by the layout, into frames of one
// format. The 8-bit Y'CbCr formats carry exactly the codes of the render
// tool's Y4M frames (4:2:0 for I420 and NV12, 4:4:4 for Y444); the 10-bit
// ones the same 4:4:4 codes times four, their chroma the exact mean of the
// pixels each sample covers; RGB the palette's 8-bit levels, on black.
// 4:2:0 and 4:2:2 formats need an even width (and 4:2:0 an even height).
class VideoPacker {
 public:
  VideoPacker(PixelFormat format, Range range, Matrix matrix, const FrameLayout& layout);

  // With ident (shown), its margins are packed too.
  void pack(const Framebuffer& screen, const std::array<PlaneView, 3>& planes,
            const IdentPicture* ident = nullptr);

 private:
  void packYuv8(std::string_view y4m, const std::array<PlaneView, 3>& planes);
  void packTenBit(std::string_view y4m, const std::array<PlaneView, 3>& planes);
  void packRgb(const Framebuffer& screen, const PlaneView& plane, const IdentPicture* ident);

  PixelFormat format_;
  FrameLayout layout_;
  Y4mFrames frames_;
};
