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
#include "support/card_layout.h"
#include "support/pixels.h"
#include "support/program_run.h"
#include "support/program_screen.h"
#include "support/scripted_keys.h"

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

inline ProgramResult runProgram(std::vector<std::string> args, std::vector<ScriptedKey> keys,
                                int64_t stopAfterMs) {
  return runProgram(quietStart(), stopAfterMs, std::move(keys), std::move(args));
}

// The colour bars under the panels, rows 148..221; row 222 is the ClockStrip's.
constexpr CardBox kBand = kColourBars;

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
class PanelScreen : public ProgramScreen {
 public:
  explicit PanelScreen(std::vector<ScriptedKey> keys = {}, int64_t stopAfterMs = 3'600'000)
      : ProgramScreen(quietStart(), std::move(keys), stopAfterMs) {
    drawTestCard();
    applyPalettePreset(kPresetNormal);
    card_ = framebuffer();
  }

  // The screen as the card left it, before any panel.
  const Framebuffer& card() const { return card_; }

 private:
  Framebuffer card_;
};

// A panel's readout box as it looks with `text` written in it: black, the
// text in yellow in the 8x8 font from (textX, 180).
inline Framebuffer readoutShowing(CardBox box, int textX, const char* text) {
  PanelScreen screen;
  setfillstyle(kSolidFill, 0);
  bar(box.x1, box.y1, box.x2, box.y2);
  settextstyle(kDefaultFont, kHorizontalText, 0);
  setcolor(14);
  outtextxy(textX, 180, text);
  return framebuffer();
}
