// YUV4MPEG2 frames of the screen, scaled row by row through a 16-colour table.
#include "y4m_frames.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

namespace {

constexpr char kFrameTag[] = "FRAME\n";
constexpr std::size_t kFrameTagBytes = sizeof kFrameTag - 1;
// The index after the 16 colours, used for black in the 17-entry tables. scaleRow masks pixels to
// 0..15, so a screen pixel can never select it.
constexpr uint8_t kBorder = 16;

// Widens one screen row to scale times its width through table.
void scaleRow(const uint8_t* pixels, const std::array<uint8_t, 17>& table, int scale,
              uint8_t* out) {
  if (scale == 1) {
    for (int x = 0; x < kScreenWidth; ++x) out[x] = table[pixels[x] & 15];
  } else if (scale == 2) {
    for (int x = 0; x < kScreenWidth; ++x) out[2 * x] = out[2 * x + 1] = table[pixels[x] & 15];
  } else {
    for (int x = 0; x < kScreenWidth; ++x, out += scale) {
      std::memset(out, table[pixels[x] & 15], static_cast<std::size_t>(scale));
    }
  }
}

std::size_t frameBytesOf(Chroma chroma, const FrameLayout& layout) {
  const std::size_t lumaBytes = static_cast<std::size_t>(layout.frameWidth) * layout.frameHeight;
  // A 640x480 frame takes 6 + 307200 + 2 * 76800 = 460806 bytes in 4:2:0 and 921606 in 4:4:4. The
  // quarter is exact only because 4:2:0 frames have even sides.
  return kFrameTagBytes + lumaBytes + 2 * (chroma == Chroma::k444 ? lumaBytes : lumaBytes / 4);
}

}  // namespace

std::string y4mHeader(FrameRate rate, Chroma chroma, Range range, const FrameLayout& layout) {
  return "YUV4MPEG2 W" + std::to_string(layout.frameWidth) + " H" +
         std::to_string(layout.frameHeight) + " F" + std::to_string(rate.num) + ":" +
         std::to_string(rate.den) + " Ip A1:1 " + (chroma == Chroma::k444 ? "C444" : "C420") +
         (range == Range::Limited ? " XCOLORRANGE=LIMITED" : " XCOLORRANGE=FULL") + "\n";
}

// Paints the whole frame black once; the conversions later write only where the picture lies.
// bytes_ is sized from frameBytes_, which therefore has to stay declared before it.
Y4mFrames::Y4mFrames(Chroma chroma, Range range, Matrix matrix, const FrameLayout& layout)
    : chroma_(chroma),
      range_(range),
      matrix_(matrix),
      layout_(layout),
      frameBytes_(frameBytesOf(chroma, layout)),
      bytes_(frameBytes_),
      shown_(static_cast<std::size_t>(kScreenWidth) * kScreenHeight),
      changedRows_(kScreenHeight),
      scratch_(2 * static_cast<std::size_t>(layout.frameWidth)) {
  const YCbCr black = rgbToYCbCr(0, 0, 0, range_, matrix_);
  luma_[kBorder] = black.y;
  cb_[kBorder] = black.cb;
  cr_[kBorder] = black.cr;
  const std::size_t lumaBytes = static_cast<std::size_t>(layout_.frameWidth) * layout_.frameHeight;
  const std::size_t chromaBytes = (frameBytes_ - kFrameTagBytes - lumaBytes) / 2;
  char* out = bytes_.data();
  std::memcpy(out, kFrameTag, kFrameTagBytes);
  std::memset(out + kFrameTagBytes, black.y, lumaBytes);
  std::memset(out + kFrameTagBytes + lumaBytes, black.cb, chromaBytes);
  std::memset(out + kFrameTagBytes + lumaBytes + chromaBytes, black.cr, chromaBytes);
}

Y4mFrames::Pages::Pages(std::size_t bytes) : bytes_(bytes) {
  // mmap reports failure as MAP_FAILED, not as null, so null is free to mark an object whose pages
  // were moved away.
  void* memory = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) throw std::bad_alloc();
  data_ = static_cast<char*>(memory);
}

Y4mFrames::Pages::~Pages() {
  if (data_ != nullptr) ::munmap(data_, bytes_);
}

Y4mFrames::Pages::Pages(Pages&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), bytes_(other.bytes_) {}

Y4mFrames::Pages& Y4mFrames::Pages::operator=(Pages&& other) noexcept {
  // Without this test a self-move would unmap the very pages it is meant to keep.
  if (this != &other) {
    if (data_ != nullptr) ::munmap(data_, bytes_);
    data_ = std::exchange(other.data_, nullptr);
    bytes_ = other.bytes_;
  }
  return *this;
}

// Compares the screen and the ident with what the buffer already holds, and touches the buffer
// only when something differs. A hidden ident counts as none, with generation 0.
std::string_view Y4mFrames::frame(const Framebuffer& screen, const IdentPicture* ident) {
  if (ident != nullptr && !ident->shown()) ident = nullptr;
  const uint64_t identGeneration = ident != nullptr ? ident->generation() : 0;
  // The address is compared too, because two framebuffers can have equal generation counts and
  // different pixels.
  repeated_ = converted_ && &screen == screen_ && screen.pixelGeneration == pixelGeneration_ &&
              screen.paletteGeneration == paletteGeneration_ && identGeneration == identGeneration_;
  if (!repeated_) {
    if (handedOver_) {
      // A reader may still be reading the old pages: the new frame starts
      // from a copy, and the old pages go when the reader lets them go.
      Pages fresh(frameBytes_);
      // The copy is needed because convert() rewrites only changed rows; the border and the
      // unchanged rows have to come from the old frame.
      std::memcpy(fresh.data(), bytes_.data(), frameBytes_);
      bytes_ = std::move(fresh);
      handedOver_ = false;
    }
    convert(screen);
    // Drawn only when its generation changes, so its boxes must lie where convert() does not
    // write, or a changed screen row would wipe part of them.
    if (identGeneration != identGeneration_) drawIdent(ident);
    identGeneration_ = identGeneration;
  }
  return {bytes_.data(), frameBytes_};
}

// Writes luma alone: black and white share the same neutral chroma, which the border already
// holds. Without an ident, a blank one is drawn over the boxes in its place.
void Y4mFrames::drawIdent(const IdentPicture* ident) {
  const uint8_t black = luma_[kBorder];
  const uint8_t white = rgbToYCbCr(255, 255, 255, range_, matrix_).y;
  auto* luma = reinterpret_cast<uint8_t*>(bytes_.data()) + kFrameTagBytes;
  const auto width = static_cast<std::size_t>(layout_.frameWidth);
  const IdentPicture blank(layout_);
  const IdentPicture& shown = ident != nullptr ? *ident : blank;
  for (int side = 0; side < 2; ++side) {
    const IdentBox& box = shown.box(side);
    for (int y = 0; y < box.height; ++y) {
      const uint8_t* from = shown.row(side, y);
      uint8_t* to = luma + static_cast<std::size_t>(box.y + y) * width + box.x;
      for (int x = 0; x < box.width; ++x) to[x] = from[x] != 0 ? white : black;
    }
  }
}

int Y4mFrames::screenRow(int y) const {
  const int inside = y - layout_.originY;
  // Tested before the division, which rounds towards zero: with scale 2, the border row just above
  // the picture would give -1 / 2 = 0 and pass for screen row 0. With originY 60, frame row 65
  // gives 5 / 2 = 2.
  if (inside < 0 || inside >= layout_.pictureHeight()) return -1;
  return inside / layout_.scale;
}

void Y4mFrames::indexRow(int row, uint8_t* out) const {
  std::memset(out, kBorder, static_cast<std::size_t>(layout_.frameWidth));
  if (row < 0) return;
  // Maps each colour number to itself, so that scaleRow widens the numbers and not their plane
  // codes.
  static constexpr std::array<uint8_t, 17> kSelf = {0, 1,  2,  3,  4,  5,  6,  7,      8,
                                                    9, 10, 11, 12, 13, 14, 15, kBorder};
  scaleRow(&shown_[static_cast<std::size_t>(row) * kScreenWidth], kSelf, layout_.scale,
           out + layout_.originX);
}

bool Y4mFrames::sameRows(int a, int b) const {
  // Two border rows are both -1 and so count as equal; a border row never equals a screen row.
  if (a == b) return true;
  if (a < 0 || b < 0) return false;
  return std::memcmp(&shown_[static_cast<std::size_t>(a) * kScreenWidth],
                     &shown_[static_cast<std::size_t>(b) * kScreenWidth], kScreenWidth) == 0;
}

// Brings the tables, then shown_ and changedRows_, up to date before any plane is written, since
// the plane conversions read only these and never the screen.
void Y4mFrames::convert(const Framebuffer& screen) {
  // shown_ starts as zeros, so a first screen of colour 0 would look unchanged; the first
  // conversion therefore takes every row.
  bool all = !converted_;
  for (std::size_t c = 0; c < 16; ++c) {
    const Rgb6 shown = screen.entries[kColourEntry[c]];
    const YCbCr code =
        rgbToYCbCr(level8(shown.r), level8(shown.g), level8(shown.b), range_, matrix_);
    // One changed code affects rows whose pixels stayed the same, so all are redone. A palette
    // change that leaves the 16 codes as they were costs nothing here.
    if (code.y != luma_[c] || code.cb != cb_[c] || code.cr != cr_[c]) all = true;
    luma_[c] = code.y;
    cb_[c] = code.cb;
    cr_[c] = code.cr;
  }
  for (int r = 0; r < kScreenHeight; ++r) {
    const uint8_t* now = &screen.pixels[static_cast<std::size_t>(r) * kScreenWidth];
    uint8_t* was = &shown_[static_cast<std::size_t>(r) * kScreenWidth];
    const bool changed = std::memcmp(now, was, kScreenWidth) != 0;
    if (changed) std::memcpy(was, now, kScreenWidth);
    changedRows_[r] = all || changed;
  }

  auto* luma = reinterpret_cast<uint8_t*>(bytes_.data()) + kFrameTagBytes;
  const std::size_t lumaBytes = static_cast<std::size_t>(layout_.frameWidth) * layout_.frameHeight;
  convertFullPlane(luma_, luma);
  if (chroma_ == Chroma::k444) {
    convertFullPlane(cb_, luma + lumaBytes);
    convertFullPlane(cr_, luma + 2 * lumaBytes);
  } else {
    convertHalfPlanes(luma + lumaBytes, luma + lumaBytes + lumaBytes / 4);
  }
  converted_ = true;
  screen_ = &screen;
  pixelGeneration_ = screen.pixelGeneration;
  paletteGeneration_ = screen.paletteGeneration;
}

void Y4mFrames::convertFullPlane(const PlaneTable& table, uint8_t* plane) {
  const auto width = static_cast<std::size_t>(layout_.frameWidth);
  const int scale = layout_.scale;
  const auto rowBytes = static_cast<std::size_t>(layout_.pictureWidth());
  const std::size_t blockBytes = width * static_cast<std::size_t>(scale);
  uint8_t* out = plane + static_cast<std::size_t>(layout_.originY) * width + layout_.originX;
  // out moves on for skipped rows too, keeping it at the first line of row r's block.
  for (int r = 0; r < kScreenHeight; ++r, out += blockBytes) {
    if (!changedRows_[r]) continue;
    // The block above is current by now, either just written or unchanged, so its first line can
    // be copied instead of looking up each pixel.
    if (r > 0 && sameRows(r, r - 1)) {
      std::memcpy(out, out - blockBytes, rowBytes);
    } else {
      scaleRow(&shown_[static_cast<std::size_t>(r) * kScreenWidth], table, scale, out);
    }
    // The first line of the block is finished; the other scale - 1 lines repeat it, within the
    // picture's width only.
    for (int k = 1; k < scale; ++k) std::memcpy(out + k * width, out, rowBytes);
  }
}

// Works on pairs of frame rows, since one chroma sample can span two screen rows or the picture's
// edge. Each pair is first laid out as colour numbers in scratch_, border included.
void Y4mFrames::convertHalfPlanes(uint8_t* cb, uint8_t* cr) {
  const int halfWidth = layout_.frameWidth / 2;
  const int halfHeight = layout_.frameHeight / 2;
  // The chroma columns that take in a picture pixel; the others stay black.
  const int firstColumn = layout_.originX / 2;
  // Rounded up so that a half-covered column counts: originX 3 and width 4 cover pixels 3 to 6,
  // which gives columns 1 to 3, the last one averaging pixel 6 with black pixel 7.
  const int endColumn = std::min(halfWidth, (layout_.originX + layout_.pictureWidth() + 1) / 2);
  uint8_t* top = scratch_.data();
  uint8_t* bottom = top + layout_.frameWidth;
  const auto changed = [&](int row) { return row >= 0 && changedRows_[row]; };
  for (int cy = 0; cy < halfHeight; ++cy) {
    const int topRow = screenRow(2 * cy);
    const int bottomRow = screenRow(2 * cy + 1);
    // Border rows never count as changed, so pairs wholly on the border keep the black from the
    // constructor.
    if (!changed(topRow) && !changed(bottomRow)) continue;
    const std::size_t at = static_cast<std::size_t>(cy) * halfWidth;
    // Both rows of the pair must match those of the pair above, as each sample mixes the two. The
    // whole line is copied, its black ends included.
    if (cy > 0 && sameRows(topRow, screenRow(2 * cy - 2)) &&
        sameRows(bottomRow, screenRow(2 * cy - 1))) {
      std::memcpy(cb + at, cb + at - halfWidth, static_cast<std::size_t>(halfWidth));
      std::memcpy(cr + at, cr + at - halfWidth, static_cast<std::size_t>(halfWidth));
      continue;
    }
    indexRow(topRow, top);
    indexRow(bottomRow, bottom);
    for (int cx = firstColumn; cx < endColumn; ++cx) {
      const uint8_t a = top[2 * cx], b = top[2 * cx + 1], c = bottom[2 * cx],
                    d = bottom[2 * cx + 1];
      // The mean of the four, rounded half up.
      cb[at + cx] = static_cast<uint8_t>((cb_[a] + cb_[b] + cb_[c] + cb_[d] + 2) >> 2);
      cr[at + cx] = static_cast<uint8_t>((cr_[a] + cr_[b] + cr_[c] + cr_[d] + 2) >> 2);
    }
  }
}
