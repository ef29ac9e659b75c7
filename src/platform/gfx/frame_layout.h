// Where the 640x480 picture lands on a larger frame: whole-number scale, centred.
#pragma once

#include <algorithm>

#include "gfx/framebuffer.h"

// The picture on a frame of frameWidth x frameHeight pixels: each screen
// pixel becomes a scale x scale block, and the scaled picture's top left
// corner sits at (originX, originY). The rest of the frame is black.
struct FrameLayout {
  int frameWidth = kScreenWidth;
  int frameHeight = kScreenHeight;
  int scale = 1;
  int originX = 0;
  int originY = 0;

  int pictureWidth() const { return kScreenWidth * scale; }
  int pictureHeight() const { return kScreenHeight * scale; }
};

// The layout at a given scale, centred (halves rounded down). A frame
// smaller than the scaled picture gets negative origins: it shows the middle.
constexpr FrameLayout centredLayout(int frameWidth, int frameHeight, int scale) {
  return {frameWidth, frameHeight, scale, (frameWidth - kScreenWidth * scale) / 2,
          (frameHeight - kScreenHeight * scale) / 2};
}

// The largest whole number of frame pixels per screen pixel at which the
// picture fits the frame; 0 when not even 1 fits. The window, the exported
// frames and the browser page (through its export) all size by this.
constexpr int wholeScaleThatFits(int frameWidth, int frameHeight) {
  return std::max(0, std::min(frameWidth / kScreenWidth, frameHeight / kScreenHeight));
}

// The largest whole-number scale at which the picture fits the frame (at
// least 1), centred: the window on a display and the exported frames of
// that size show the same pixels.
constexpr FrameLayout fitLayout(int frameWidth, int frameHeight) {
  const int scale = std::max(1, wholeScaleThatFits(frameWidth, frameHeight));
  return centredLayout(frameWidth, frameHeight, scale);
}
