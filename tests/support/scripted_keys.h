// Keys for a headless run's script: typed characters, extended keys and Ctrl+Break.
#pragma once

#include <cstdint>

#include "headless/headless_platform.h"

// A key typed at atMs of the run: its character, no scan code.
inline ScriptedKey typed(int64_t atMs, uint8_t character) {
  return {atMs, Keystroke{character, 0}, false};
}
// An extended key (character 0) with its scan code.
inline ScriptedKey extended(int64_t atMs, uint8_t scanCode) {
  return {atMs, Keystroke{0, scanCode}, false};
}
// Ctrl+Break at atMs.
inline ScriptedKey ctrlBreak(int64_t atMs) { return {atMs, Keystroke{}, true}; }
