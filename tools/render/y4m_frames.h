// The screen as YUV4MPEG2 video: the stream header and the frames, at any frame size.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "colour_convert.h"
#include "frame_rate.h"
#include "gfx/frame_layout.h"
#include "gfx/framebuffer.h"

// The chroma planes: full resolution, or halved both ways with each sample
// the mean of a 2x2 block (centred siting, as Y4M's C420 means).
enum class Chroma { k444, k420 };
// "YUV4MPEG2 W640 H480 F<num>:<den> Ip A1:1 C444 XCOLORRANGE=LIMITED\n"
// (the layout's frame size; C420 for 4:2:0, FULL for full range).
std::string y4mHeader(FrameRate rate, Chroma chroma, Range range, const FrameLayout& layout = {});

// Turns framebuffers into Y4M frames ("FRAME\n" and the Y, Cb, Cr planes):
// the screen placed on the frame by the layout, each pixel a scale x scale
// block, on black. The layout lies inside the frame, and 4:2:0 needs an
// even frame width and height.
//
// The 16 colours are converted once per palette change; only the screen
// rows that changed since the previous frame are converted again, a row
// equal to the one above is copied, and the border is written once.
class Y4mFrames {
 public:
  Y4mFrames(Chroma chroma, Range range, Matrix matrix = Matrix::Bt601,
            const FrameLayout& layout = {});

  // The frame for this screen; valid until the next call.
  std::string_view frame(const Framebuffer& screen);
  std::size_t frameBytes() const { return frameBytes_; }
  // Whether the last frame() returned the bytes of the one before unchanged.
  bool repeated() const { return repeated_; }
  // The last frame's memory was handed to a reader (StreamFile::handPages):
  // it is never written again, and the next frame that differs is made in
  // fresh memory.
  void frameHandedOver() { handedOver_ = true; }

 private:
  // Whole pages of their own, unmapped when done with: the kernel keeps the
  // pages a pipe still holds, and no later allocation reuses them.
  class Pages {
   public:
    explicit Pages(std::size_t bytes);
    ~Pages();
    Pages(Pages&& other) noexcept;
    Pages& operator=(Pages&& other) noexcept;
    char* data() const { return data_; }

   private:
    char* data_ = nullptr;
    std::size_t bytes_ = 0;
  };

  // A table for each plane: the code of colour c, and of the border (16).
  using PlaneTable = std::array<uint8_t, 17>;

  void convert(const Framebuffer& screen);
  void convertFullPlane(const PlaneTable& table, uint8_t* plane);
  void convertHalfPlanes(uint8_t* cb, uint8_t* cr);
  // The screen row shown on frame row y, or -1 on the border.
  int screenRow(int y) const;
  // Frame row `row` of colour numbers (16 on the border) into out.
  void indexRow(int row, uint8_t* out) const;
  bool sameRows(int a, int b) const;

  Chroma chroma_;
  Range range_;
  Matrix matrix_;
  FrameLayout layout_;
  PlaneTable luma_{};
  PlaneTable cb_{};
  PlaneTable cr_{};
  std::size_t frameBytes_;
  Pages bytes_;
  bool repeated_ = false;
  bool handedOver_ = false;
  std::vector<uint8_t> shown_;     // the screen's pixels as last converted
  std::vector<bool> changedRows_;  // screen rows that differ from shown_
  std::vector<uint8_t> scratch_;   // two frame rows of colour numbers
  bool converted_ = false;
  uint64_t pixelGeneration_ = 0;
  uint64_t paletteGeneration_ = 0;
  const Framebuffer* screen_ = nullptr;
};
