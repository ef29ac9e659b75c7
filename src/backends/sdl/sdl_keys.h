// Turns SDL keyboard events into PC keystrokes, as the BIOS keyboard buffer would hold them.
#pragma once

#include <SDL.h>

#include <optional>
#include <string_view>

#include "platform.h"
#include "text/code_page_437.h"

// What a key-down event means to the program.
enum class KeyAction {
  None,              // nothing (a printable key: its text event types it)
  Keystroke,         // push the keystroke
  Break,             // Ctrl+Break
  ToggleFullScreen,  // Alt+Enter, the window's own key
};

struct KeyDown {
  KeyAction action = KeyAction::None;
  Keystroke key;
};

KeyDown translateKeyDown(const SDL_Keysym& keysym);

// The PC character of one Unicode code point of typed text (code page 437),
// or nothing when the PC has no such character.
std::optional<uint8_t> pcCharacter(uint32_t codePoint);

// Calls `push` for each typed character of a UTF-8 text event.
template <typename Push>
void translateText(const char* utf8, Push push) {
  const std::string_view text(utf8);
  std::size_t position = 0;
  while (position < text.size()) {
    if (const std::optional<char32_t> codePoint = readUtf8(text, &position)) {
      if (const std::optional<uint8_t> c = pcCharacter(*codePoint)) push(*c);
    }
  }
}
