// A headless screen for drawing the card directly, and pixel comparisons.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "card.h"
#include "gfx/graphics.h"
#include "headless/headless_platform.h"
#include "png_writer.h"
#include "program_state.h"
#include "services/program_end.h"

// Installs a fresh headless platform, resets graphics, services and state,
// and opens the screen.
class CardScreen {
 public:
  CardScreen() : headless_(LocalDateTime{}, {}, kStopAfterMs) {
    installPlatform(&headless_);
    resetGraphics();
    resetServices();
    state = ProgramState{};
    int driver = 0;
    int mode = 1;
    initgraph(&driver, &mode, "");
  }
  ~CardScreen() { installPlatform(nullptr); }
  CardScreen(const CardScreen&) = delete;
  CardScreen& operator=(const CardScreen&) = delete;

  // Draws the card with these captions and returns a copy of the screen.
  std::unique_ptr<Framebuffer> drawCard(const std::string& top, const std::string& bottom) {
    state.topText = top;
    state.bottomText = bottom;
    drawTestCard();
    return std::make_unique<Framebuffer>(framebuffer());
  }

 private:
  static constexpr int64_t kStopAfterMs = 3600 * 1000;
  HeadlessPlatform headless_;
};

inline void writePng(const Framebuffer& screen, const std::string& path) {
  std::string png;
  if (!encodePng(screen, &png)) return;
  std::ofstream(path, std::ios::binary) << png;
}

// Compares the colour numbers of two screens. On a mismatch it says how many
// pixels differ and where the first one is, and writes both screens as PNGs
// into the test's temporary folder.
inline ::testing::AssertionResult samePixels(const Framebuffer& actual, const Framebuffer& expected,
                                             const std::string& name) {
  int differing = 0;
  int firstX = -1;
  int firstY = -1;
  for (int y = 0; y < kScreenHeight; ++y) {
    for (int x = 0; x < kScreenWidth; ++x) {
      if (actual.at(x, y) == expected.at(x, y)) continue;
      if (differing++ == 0) {
        firstX = x;
        firstY = y;
      }
    }
  }
  if (differing == 0) return ::testing::AssertionSuccess();
  std::string base = ::testing::TempDir() + name;
  writePng(actual, base + "-actual.png");
  writePng(expected, base + "-expected.png");
  return ::testing::AssertionFailure()
         << differing << " pixels differ, the first at (" << firstX << ", " << firstY
         << "): colour " << int(actual.at(firstX, firstY)) << " instead of "
         << int(expected.at(firstX, firstY)) << "; images in " << base << "-*.png";
}

// Checks every pixel of x1..x2 × y1..y2 against expectedAt(x, y); reports the
// count of mismatches and the first one.
template <typename Expected>
::testing::AssertionResult regionMatches(const Framebuffer& fb, int x1, int y1, int x2, int y2,
                                         Expected expectedAt) {
  int differing = 0;
  std::string first;
  for (int y = y1; y <= y2; ++y) {
    for (int x = x1; x <= x2; ++x) {
      int want = expectedAt(x, y);
      if (fb.at(x, y) == want) continue;
      if (differing++ == 0) {
        first = "(" + std::to_string(x) + ", " + std::to_string(y) + "): colour " +
                std::to_string(fb.at(x, y)) + " instead of " + std::to_string(want);
      }
    }
  }
  if (differing == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << differing << " pixels differ, the first at " << first;
}

inline int countColour(const Framebuffer& fb, int x1, int y1, int x2, int y2, int colour) {
  int count = 0;
  for (int y = y1; y <= y2; ++y)
    for (int x = x1; x <= x2; ++x) count += fb.at(x, y) == colour;
  return count;
}
