// The frame size of the picture outputs: --size and --scale, and the layout they give.
#pragma once

#include <optional>
#include <string>

#include "gfx/frame_layout.h"

struct FrameSize {
  int width = kScreenWidth;
  int height = kScreenHeight;
};

// The frame sizes the outputs take: the screen itself up to 8K UHD.
constexpr FrameSize kMinFrameSize = {kScreenWidth, kScreenHeight};
constexpr FrameSize kMaxFrameSize = {7680, 4320};
// The largest scale whose picture fits the largest frame.
constexpr int kMaxScale = 9;

// Parses "WxH" (whole numbers) or a size name as ffmpeg spells it: pal,
// ntsc, hd720, hd1080, uhd2160. Any size is taken; chooseFrameLayout
// checks the limits.
bool parseFrameSize(const std::string& text, FrameSize* size);
// Parses a whole-number scale from 1 to kMaxScale.
bool parseScale(const std::string& text, int* scale);

// The layout of the outputs for --size and --scale (either may be absent):
// the size alone gives the largest scale that fits, the scale alone a frame
// of 640N x 480N, both the scaled picture centred in the size (it must
// fit), neither the screen as it is. evenNeeded: the 4:2:0 video output
// needs even sizes. Returns "" and sets *layout, or a usage message that
// names the option at fault.
std::string chooseFrameLayout(const std::optional<FrameSize>& size, const std::optional<int>& scale,
                              bool evenNeeded, FrameLayout* layout);
