// Turns the page's keyboard events into PC keystrokes, as the window backend does.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform.h"

// What a key-down event of the page means to the program.
enum class WebKeyAction {
  None,              // not a key of the PC keyboard: the browser keeps it
  Keystroke,         // push the keystroke
  Break,             // Ctrl+Pause (Ctrl+Break)
  ToggleFullScreen,  // Alt+Enter, as in the window
};

struct WebKeyDown {
  WebKeyAction action = WebKeyAction::None;
  Keystroke key;
};

// `key` is the event's KeyboardEvent.key: a named key ("ArrowUp", "F1",
// "Escape") or the typed character itself, whose one Unicode code point
// becomes a code page 437 character. The browser has already applied Shift,
// Num Lock and the keyboard layout.
WebKeyDown translateWebKey(std::string_view key, bool ctrl, bool alt);
