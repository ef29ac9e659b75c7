// YUV4MPEG2 frames of the screen, converted through a 16-colour table.
#include "y4m_frames.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace {

constexpr char kFrameTag[] = "FRAME\n";
constexpr std::size_t kFrameTagBytes = sizeof kFrameTag - 1;
constexpr std::size_t kLumaBytes = static_cast<std::size_t>(kScreenWidth) * kScreenHeight;

}  // namespace

std::string y4mHeader(FrameRate rate, Chroma chroma, Range range) {
  return "YUV4MPEG2 W" + std::to_string(kScreenWidth) + " H" + std::to_string(kScreenHeight) +
         " F" + std::to_string(rate.num) + ":" + std::to_string(rate.den) + " Ip A1:1 " +
         (chroma == Chroma::k444 ? "C444" : "C420") +
         (range == Range::Limited ? " XCOLORRANGE=LIMITED" : " XCOLORRANGE=FULL") + "\n";
}

Y4mFrames::Y4mFrames(Chroma chroma, Range range) : chroma_(chroma), range_(range) {
  const std::size_t chromaBytes = chroma == Chroma::k444 ? kLumaBytes : kLumaBytes / 4;
  bytes_.assign(kFrameTagBytes + kLumaBytes + 2 * chromaBytes, '\0');
  std::copy(kFrameTag, kFrameTag + kFrameTagBytes, bytes_.begin());
}

const std::string& Y4mFrames::frame(const Framebuffer& screen) {
  if (!converted_ || &screen != screen_ || screen.pixelGeneration != pixelGeneration_ ||
      screen.paletteGeneration != paletteGeneration_) {
    convert(screen);
  }
  return bytes_;
}

void Y4mFrames::convert(const Framebuffer& screen) {
  if (!converted_ || &screen != screen_ || screen.paletteGeneration != paletteGeneration_) {
    for (std::size_t c = 0; c < colours_.size(); ++c) {
      const Rgb6 shown = screen.entries[kColourEntry[c]];
      colours_[c] = rgbToYCbCr(level8(shown.r), level8(shown.g), level8(shown.b), range_);
    }
  }
  std::array<uint8_t, 16> lumaOf{};
  std::array<uint8_t, 16> cbOf{};
  std::array<uint8_t, 16> crOf{};
  for (std::size_t c = 0; c < colours_.size(); ++c) {
    lumaOf[c] = colours_[c].y;
    cbOf[c] = colours_[c].cb;
    crOf[c] = colours_[c].cr;
  }

  const uint8_t* pixels = screen.pixels.data();
  auto* luma = reinterpret_cast<uint8_t*>(bytes_.data()) + kFrameTagBytes;
  for (std::size_t i = 0; i < kLumaBytes; ++i) luma[i] = lumaOf[pixels[i] & 15];

  uint8_t* cb = luma + kLumaBytes;
  if (chroma_ == Chroma::k444) {
    uint8_t* cr = cb + kLumaBytes;
    for (std::size_t i = 0; i < kLumaBytes; ++i) {
      const uint8_t c = pixels[i] & 15;
      cb[i] = cbOf[c];
      cr[i] = crOf[c];
    }
  } else {
    uint8_t* cr = cb + kLumaBytes / 4;
    for (int y = 0; y < kScreenHeight; y += 2) {
      const uint8_t* top = pixels + static_cast<std::size_t>(y) * kScreenWidth;
      const uint8_t* bottom = top + kScreenWidth;
      for (int x = 0; x < kScreenWidth; x += 2) {
        const uint8_t a = top[x] & 15, b = top[x + 1] & 15, c = bottom[x] & 15,
                      d = bottom[x + 1] & 15;
        // The mean of the four, rounded half up.
        *cb++ = static_cast<uint8_t>((cbOf[a] + cbOf[b] + cbOf[c] + cbOf[d] + 2) >> 2);
        *cr++ = static_cast<uint8_t>((crOf[a] + crOf[b] + crOf[c] + crOf[d] + 2) >> 2);
      }
    }
  }
  converted_ = true;
  screen_ = &screen;
  pixelGeneration_ = screen.pixelGeneration;
  paletteGeneration_ = screen.paletteGeneration;
}
