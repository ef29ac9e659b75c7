// Turns SDL keyboard events into PC keystrokes, as the BIOS keyboard buffer would hold them.
#pragma once

#include <SDL.h>

#include <optional>

#include "platform.h"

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
  const auto* s = reinterpret_cast<const unsigned char*>(utf8);
  while (*s) {
    uint32_t cp = *s;
    int extra = cp < 0x80 ? 0 : cp < 0xE0 ? 1 : cp < 0xF0 ? 2 : 3;
    cp &= extra == 0 ? 0x7F : extra == 1 ? 0x1F : extra == 2 ? 0x0F : 0x07;
    ++s;
    for (int i = 0; i < extra && (*s & 0xC0) == 0x80; ++i, ++s) cp = (cp << 6) | (*s & 0x3F);
    if (auto c = pcCharacter(cp)) push(*c);
  }
}
