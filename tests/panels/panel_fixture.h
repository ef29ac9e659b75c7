// Helpers for the panel tests: keys, runs, regions of the band, panel detection.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "card.h"
#include "gfx/graphics.h"
#include "headless/headless_platform.h"
#include "program_state.h"
#include "render_run.h"
#include "services/program_end.h"

// A Tuesday noon, five seconds past the minute: no clock sweep (seconds 0 and
// 30) falls into the first 24 seconds of a run.
inline LocalDateTime quietStart() {
  LocalDateTime t;
  t.year = 2024;
  t.month = 3;
  t.day = 12;
  t.hour = 12;
  t.minute = 0;
  t.second = 5;
  return addMicros(t, 0);
}

inline ScriptedKey typed(int64_t atMs, char c) {
  return {atMs, Keystroke{static_cast<uint8_t>(c), 0}, false};
}
inline ScriptedKey extended(int64_t atMs, uint8_t scanCode) {
  return {atMs, Keystroke{0, scanCode}, false};
}

inline RenderResult runProgram(std::vector<std::string> args, std::vector<ScriptedKey> keys,
                               int64_t stopAfterMs) {
  RenderConfig config;
  config.args = std::move(args);
  config.start = quietStart();
  config.keys = std::move(keys);
  config.stopAfterMs = stopAfterMs;
  return runRender(config);
}

struct Region {
  int x1;
  int y1;
  int x2;
  int y2;
  bool contains(int x, int y) const { return x >= x1 && x <= x2 && y >= y1 && y <= y2; }
};

// The colour bars under the panels, rows 148..221; row 222 is the clock's.
constexpr Region kBand = {172, 148, 467, 221};

// Equal pixels in the region, or how many differ and where the first one is.
inline testing::AssertionResult samePixels(const Framebuffer& actual, const Framebuffer& expected,
                                           Region region) {
  int differing = 0;
  std::ostringstream first;
  for (int y = region.y1; y <= region.y2; ++y) {
    for (int x = region.x1; x <= region.x2; ++x) {
      if (actual.at(x, y) == expected.at(x, y)) continue;
      if (differing++ == 0) {
        first << " first at (" << x << ", " << y << "): " << int(actual.at(x, y)) << " instead of "
              << int(expected.at(x, y));
      }
    }
  }
  if (differing == 0) return testing::AssertionSuccess();
  return testing::AssertionFailure() << differing << " pixels differ;" << first.str();
}

inline int countColour(const Framebuffer& fb, Region region, int colour) {
  int count = 0;
  for (int y = region.y1; y <= region.y2; ++y)
    for (int x = region.x1; x <= region.x2; ++x) count += fb.at(x, y) == colour;
  return count;
}

// Which panel stands over the band, told by a few pixels that differ between
// them: the panel field, the red bar that only the video speed panel leaves
// in view, the frequency scale box, the maker card's emblem.
enum class Shown { Nothing, Help, Frequency, VideoSpeed, MakerCard };

inline Shown panelShown(const Framebuffer& fb) {
  if (fb.at(180, 150) != 6) return Shown::Nothing;
  if (fb.at(430, 185) == 12) return Shown::VideoSpeed;
  if (fb.at(177, 177) == 0) return Shown::Frequency;
  if (fb.at(413, 194) == 11) return Shown::MakerCard;
  return Shown::Help;
}

inline const char* shownName(Shown shown) {
  switch (shown) {
    case Shown::Nothing:
      return "nothing";
    case Shown::Help:
      return "help pages";
    case Shown::Frequency:
      return "frequency panel";
    case Shown::VideoSpeed:
      return "video speed panel";
    case Shown::MakerCard:
      return "maker card";
  }
  return "?";
}

// A headless screen with the card drawn, for calling panel routines directly.
// Keys may be scripted; a run that reaches stopAfterMs throws RunStopped.
class PanelScreen {
 public:
  explicit PanelScreen(std::vector<ScriptedKey> keys = {}, int64_t stopAfterMs = 3'600'000)
      : headless_(quietStart(), std::move(keys), stopAfterMs) {
    installPlatform(&headless_);
    resetGraphics();
    resetServices();
    state = ProgramState{};
    int driver = 0;
    int mode = 1;
    initgraph(&driver, &mode, "");
    drawTestCard();
    applyPalettePreset(kPresetNormal);
    card_ = framebuffer();
  }
  ~PanelScreen() { installPlatform(nullptr); }
  PanelScreen(const PanelScreen&) = delete;
  PanelScreen& operator=(const PanelScreen&) = delete;

  HeadlessPlatform& headless() { return headless_; }
  int64_t nowMicros() const { return headless_.nowMicros(); }
  // The screen as the card left it, before any panel.
  const Framebuffer& card() const { return card_; }

 private:
  HeadlessPlatform headless_;
  Framebuffer card_;
};
