// The colours a screen shows, and what a preset makes them show.
#pragma once

#include <array>
#include <cstdint>

#include "app_fixture.h"
#include "card.h"

using Colours = std::array<Rgb6, 16>;

// What colours 0..15 show on a screen.
inline Colours shownColours(const Framebuffer& fb) {
  Colours colours;
  for (int c = 0; c < 16; ++c) colours[c] = fb.entries[kColourEntry[c]];
  return colours;
}

// What colours 0..15 show under preset n, loaded on a scratch screen. Call it
// while no other program is running: it installs a platform of its own.
inline Colours presetColours(uint16_t preset) {
  HeadlessProgram scratch;
  int driver = 0;
  int mode = 1;
  initgraph(&driver, &mode, "");
  applyPalettePreset(preset);
  return shownColours(framebuffer());
}
