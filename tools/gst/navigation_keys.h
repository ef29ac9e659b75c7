// Key names as GStreamer's navigation events give them, as the card's keystrokes.
#pragma once

#include <optional>
#include <string>

#include "headless/headless_platform.h"

// The keystroke for a key name of a navigation key press (X keysym names:
// "a", "A", "space", "Return", "Escape", "F1", "Up", "Page_Up"...); nullopt
// for a key the card has no use for (modifiers, F11...).
std::optional<ScriptedKey> keyFromNavigationName(const std::string& name);
