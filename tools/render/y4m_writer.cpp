// YUV4MPEG2 frames of the screen, converted through a 16-colour table.
#include "y4m_writer.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace {

constexpr char kFrameTag[] = "FRAME\n";
constexpr std::size_t kFrameTagBytes = sizeof kFrameTag - 1;
constexpr std::size_t kLumaBytes = static_cast<std::size_t>(kScreenWidth) * kScreenHeight;

bool parseWhole(const std::string& text, int64_t* value) {
  // The length limit also keeps result from overflowing. 9999999 still passes here and is turned
  // down by parseFrameRate.
  if (text.empty() || text.size() > 7) return false;  // kMaxFrameRateTerm has 7 digits
  int64_t result = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    result = result * 10 + (c - '0');
  }
  *value = result;
  return true;
}

uint8_t toCode(double value) {
  return static_cast<uint8_t>(std::clamp(std::lround(value), 0L, 255L));
}

}  // namespace

// Writes rate only when everything holds, so a failed parse leaves the caller's value alone.
bool parseFrameRate(const std::string& text, FrameRate* rate) {
  const std::size_t slash = text.find('/');
  FrameRate result;
  // Without a slash, find() gives npos and substr takes the whole text.
  if (!parseWhole(text.substr(0, slash), &result.num)) return false;
  result.den = 1;
  // "25/" leaves an empty denominator and "1/2/3" leaves "2/3"; parseWhole refuses both.
  if (slash != std::string::npos && !parseWhole(text.substr(slash + 1), &result.den)) return false;
  if (result.num < 1 || result.den < 1) return false;
  if (result.num > kMaxFrameRateTerm || result.den > kMaxFrameRateTerm) return false;
  // Multiplying keeps the test exact: 2000/2 passes and 2001/2 does not. The product is at most
  // 1000 * 1000000, far inside 64 bits.
  if (result.num > kMaxFramesPerSecond * result.den) return false;
  // Both terms are at least 1 here, so the divisor is never 0; 50/2 becomes 25/1. The term limits
  // above apply before reducing.
  const int64_t divisor = std::gcd(result.num, result.den);
  *rate = {result.num / divisor, result.den / divisor};
  return true;
}

YCbCr rgbToYCbCr(uint8_t r, uint8_t g, uint8_t b, Range range) {
  // BT.601 luma weights; Cb and Cr are the scaled differences B - Y, R - Y.
  constexpr double kR = 0.299;
  constexpr double kB = 0.114;
  // The weights add up to 1, so a grey has luma equal to its blue and red, and both chroma codes
  // come out at 128.
  constexpr double kG = 1.0 - kR - kB;
  const double luma = (kR * r + kG * g + kB * b) / 255.0;       // 0..1
  const double blue = (b / 255.0 - luma) / (2.0 * (1.0 - kB));  // -0.5..0.5
  const double red = (r / 255.0 - luma) / (2.0 * (1.0 - kR));   // -0.5..0.5
  if (range == Range::Full) {
    // The clamp in toCode matters here: pure red gives 128 + 127.5 = 255.5, which rounds to 256
    // and is held at 255. In limited range the same red is 81, 90, 240.
    return {toCode(255.0 * luma), toCode(128.0 + 255.0 * blue), toCode(128.0 + 255.0 * red)};
  }
  return {toCode(16.0 + 219.0 * luma), toCode(128.0 + 224.0 * blue), toCode(128.0 + 224.0 * red)};
}

std::string y4mHeader(FrameRate rate, Chroma chroma, Range range) {
  return "YUV4MPEG2 W" + std::to_string(kScreenWidth) + " H" + std::to_string(kScreenHeight) +
         " F" + std::to_string(rate.num) + ":" + std::to_string(rate.den) + " Ip A1:1 " +
         (chroma == Chroma::k444 ? "C444" : "C420") +
         (range == Range::Limited ? " XCOLORRANGE=LIMITED" : " XCOLORRANGE=FULL") + "\n";
}

// The buffer gets its final size and its tag here; convert() overwrites only the planes behind the
// tag.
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
  // Pixel changes alone keep the colours already worked out. A different framebuffer has its own
  // palette, so its address counts as a change.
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
  // The mask keeps the index inside the 16-entry table whatever the pixel's upper bits hold.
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
    // Each step reads row y + 1 and column x + 1 as well, so the screen's width and height have to
    // be even.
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
  // Recorded last, for frame() to compare on its next call; a screen altered without a new
  // generation would be given back as the old frame.
  converted_ = true;
  screen_ = &screen;
  pixelGeneration_ = screen.pixelGeneration;
  paletteGeneration_ = screen.paletteGeneration;
}
