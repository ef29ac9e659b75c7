// A headless screen with a fresh ProgramState, for calling the program's routines directly.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "card.h"
#include "gfx/graphics.h"
#include "program_state.h"
#include "support/headless_screen.h"

// HeadlessScreen, and ProgramState as a process starts with it.
class ProgramScreen : public HeadlessScreen {
 public:
  explicit ProgramScreen(LocalDateTime start = LocalDateTime{}, std::vector<ScriptedKey> keys = {},
                         int64_t stopAfterMs = kOneDayMs, OpenScreen open = OpenScreen::Yes)
      : HeadlessScreen(start, std::move(keys), stopAfterMs, open) {
    state = ProgramState{};
  }

  // Draws the card with these captions and returns a copy of the screen.
  std::unique_ptr<Framebuffer> drawCard(const std::string& top, const std::string& bottom) {
    state.topText = top;
    state.bottomText = bottom;
    drawTestCard();
    return std::make_unique<Framebuffer>(framebuffer());
  }
};
