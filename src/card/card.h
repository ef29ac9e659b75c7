// The test card: the picture, its colour presets and the bar sweep.
#pragma once

#include <cstdint>

// Paints the whole card, captions included, over the whole screen. Reads
// topText and bottomText. Leaves colour 15, solid fill colour 1, solid
// one-pixel lines and Sans-serif size 4 text.
void drawTestCard();

// Loads preset n (a PalettePreset number) through 16 palette writes in colour
// order; 16, 17 and 18 then set paletteIndex to 7. Numbers without a preset
// change nothing.
void applyPalettePreset(uint16_t preset);
// All 16 colours black; paletteIndex untouched.
void blackOutPalette();

// One run of the bar sweep inside the 74x74 bar at barLeft (rows 148..221):
// direction 0 forward (42 steps), 1 reverse (41 steps), waiting sweepDelay ms
// after each step. The bar is plain again afterwards.
void runBarSweep(int barLeft, int barColour, int direction);
