// The colour presets: every entry of every preset, the flat fields, the
// numbers without a preset, and the black-out used while the card is built.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

#include "support/pixels.h"
#include "support/program_screen.h"

namespace {

// Checks the colour presets through what the screen would show: a colour number is turned into a
// palette entry by kColourEntry, and that entry is read from the framebuffer. The table gives the
// expected colours row by row, and the tests load a preset, then compare entries, the write
// counter and state.paletteIndex. Palette and index are shared state that carries over from one
// load to the next within a test, so each test first sets both to a known start. The last tests
// cover the black-out and the levels that presets have in common.
struct PresetCase {
  uint16_t preset;
  std::array<Rgb6, 16> colours;  // what colours 0..15 show
};

// One row per preset, colours 0..15 from left to right.
// clang-format off
const std::array<PresetCase, 12> kPresets = {{
  { 3, {{{ 0, 0, 0}, {15,15,15}, { 0,15, 7}, { 7,15, 0}, {15, 7, 7}, { 7, 7, 7}, { 7, 0,15}, { 7, 7, 7}, { 7, 7, 7}, { 0, 0,31}, { 0,31, 0}, { 0,31,31}, {31, 0, 0}, {31, 0,31}, {31,31, 0}, {31,31,31}}}},
  { 4, {{{ 0, 0, 0}, {23,23,23}, { 7,23, 7}, {15,23, 0}, {23, 7, 7}, { 7, 7, 7}, { 7, 7,23}, {15,15,15}, { 7, 7, 7}, { 0, 0,39}, { 0,39, 0}, { 0,39,39}, {39, 0, 0}, {39, 0,39}, {39,39, 0}, {39,39,39}}}},
  { 5, {{{ 0, 0, 0}, {31,31,31}, { 7,31,15}, {23,31, 0}, {31,15, 7}, { 7, 7, 7}, {15, 7,31}, {23,23,23}, {15,15,15}, { 0, 0,47}, { 0,47, 0}, { 0,47,47}, {47, 0, 0}, {47, 0,47}, {47,47, 0}, {47,47,47}}}},
  { 6, {{{ 0, 0, 0}, {39,39,39}, { 7,39,23}, {31,39, 0}, {39,23, 7}, {15,15,15}, {23, 7,39}, {31,31,31}, {23,23,23}, { 0, 0,55}, { 0,55, 0}, { 0,55,55}, {55, 0, 0}, {55, 0,55}, {55,55, 0}, {55,55,55}}}},
  { 7, {{{ 0, 0, 0}, {47,47,47}, {15,47,31}, {39,47, 0}, {47,31,15}, {23,23,23}, {31,15,47}, {39,39,39}, {31,31,31}, { 0, 0,63}, { 0,63, 0}, { 0,63,63}, {63, 0, 0}, {63, 0,63}, {63,63, 0}, {63,63,63}}}},
  { 8, {{{15,15,15}, {55,55,55}, {23,55,39}, {47,55,15}, {55,39,23}, {31,31,31}, {39,23,55}, {47,47,47}, {39,39,39}, {15,15,63}, {15,63,15}, {15,63,63}, {63,15,15}, {63,15,63}, {63,63,15}, {63,63,63}}}},
  { 9, {{{23,23,23}, {63,63,63}, {31,63,47}, {55,63,23}, {63,47,31}, {39,39,39}, {47,31,63}, {55,55,55}, {47,47,47}, {23,23,63}, {23,63,23}, {23,63,63}, {63,23,23}, {63,23,63}, {63,63,23}, {63,63,63}}}},
  { 0, {{{ 0, 0, 0}, {47,47,47}, {23,23,23}, {31,31,31}, {23,23,23}, {23,23,23}, {15,15,15}, {39,39,39}, {31,31,31}, {15,15,15}, {39,39,39}, {47,47,47}, {23,23,23}, {31,31,31}, {55,55,55}, {63,63,63}}}},
  {15, {{{63,63,63}, {23,23,23}, {55,23,39}, {31,23,63}, {23,39,55}, {47,47,47}, {39,55,23}, {31,31,31}, {39,39,39}, {63,63, 7}, {63, 7,63}, {63, 7, 7}, { 7,63,63}, { 7,63, 7}, { 7, 7,63}, { 7, 7, 7}}}},
  {16, {{{63, 0, 0}, {63, 0, 0}, {63, 0, 0}, {63, 0, 0}, {63, 0, 0}, {63, 0, 0}, {63, 0, 0}, {63, 0, 0}, {63, 0, 0}, {63, 0, 0}, {63, 0, 0}, {63, 0, 0}, {63, 0, 0}, {63, 0, 0}, {63, 0, 0}, {63, 0, 0}}}},
  {17, {{{ 0,63, 0}, { 0,63, 0}, { 0,63, 0}, { 0,63, 0}, { 0,63, 0}, { 0,63, 0}, { 0,63, 0}, { 0,63, 0}, { 0,63, 0}, { 0,63, 0}, { 0,63, 0}, { 0,63, 0}, { 0,63, 0}, { 0,63, 0}, { 0,63, 0}, { 0,63, 0}}}},
  {18, {{{ 0, 0,63}, { 0, 0,63}, { 0, 0,63}, { 0, 0,63}, { 0, 0,63}, { 0, 0,63}, { 0, 0,63}, { 0, 0,63}, { 0, 0,63}, { 0, 0,63}, { 0, 0,63}, { 0, 0,63}, { 0, 0,63}, { 0, 0,63}, { 0, 0,63}, { 0, 0,63}}}},
}};
// clang-format on

Rgb6 shows(int colour) { return framebuffer().entries[kColourEntry[colour]]; }

// Gives the three components as decimal numbers for failure messages, for example 0,63,63 for cyan
// in preset 7.
std::string describe(Rgb6 c) {
  return std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b);
}

// Each preset is loaded over a different one first, so every entry it does
// not write would show.
TEST(PalettePresets, EveryPresetSetsEveryColour) {
  // One screen serves every row, so the palette a row meets is set by the inner loop and not by a
  // fresh start.
  ProgramScreen screen;
  for (const PresetCase& p : kPresets) {
    // Presets 15 and 7 differ from each other in every colour, so an expected value can equal at
    // most one of the two starting values. Colour 8 of preset 8 is 39,39,39, the same as in preset
    // 15, so a skipped write would go unseen there, but preset 7 has 31,31,31 and exposes it.
    for (uint16_t before : {uint16_t{15}, uint16_t{7}}) {
      applyPalettePreset(before);
      // Set after the first load, so that a later change can only come from the preset under test.
      // The value 5 also stands apart from the 7 expected for the flat fields.
      state.paletteIndex = 5;
      uint64_t writesBefore = framebuffer().paletteGeneration;
      applyPalettePreset(p.preset);
      // The counter must rise by 16, one for each colour, even where a preset is loaded over
      // itself and the values stay the same.
      EXPECT_EQ(framebuffer().paletteGeneration - writesBefore, 16u) << "preset " << p.preset;
      for (int c = 0; c < 16; ++c) {
        EXPECT_EQ(shows(c), p.colours[c])
            << "preset " << p.preset << " colour " << c << " shows " << describe(shows(c))
            << " instead of " << describe(p.colours[c]);
      }
      // The flat fields 16, 17 and 18 set the index to 7; the other presets leave the 5 from above
      // untouched.
      uint16_t expectedIndex = p.preset >= 16 ? 7 : 5;
      EXPECT_EQ(state.paletteIndex, expectedIndex) << "preset " << p.preset;
    }
  }
}

TEST(PalettePresets, NumbersWithoutAPresetChangeNothing) {
  ProgramScreen screen;
  applyPalettePreset(8);
  state.paletteIndex = 12;
  // A copy, so it keeps the palette of preset 8 while the calls below work on the live
  // framebuffer.
  Framebuffer before = framebuffer();
  // These are the gaps between the presets and the values past the last one. 256 matters because
  // its low byte is 0, which is a valid preset: a number cut to eight bits would load the grey
  // rendering.
  for (uint16_t n : {1, 2, 10, 11, 12, 13, 14, 19, 20, 255, 256, 65535}) {
    applyPalettePreset(n);
    EXPECT_EQ(framebuffer().paletteGeneration, before.paletteGeneration) << "preset " << n;
    EXPECT_EQ(framebuffer().entries, before.entries) << "preset " << n;
    EXPECT_EQ(state.paletteIndex, 12) << "preset " << n;
  }
}

TEST(PalettePresets, BlackOutShowsEveryColourBlackAndKeepsTheIndex) {
  ProgramScreen screen;
  // Preset 15 contains no black at all, its darkest colour being 7,7,7, so all sixteen colours
  // have to change for the check below to pass.
  applyPalettePreset(15);
  state.paletteIndex = 15;
  blackOutPalette();
  for (int c = 0; c < 16; ++c) EXPECT_EQ(shows(c), (Rgb6{0, 0, 0})) << "colour " << c;
  EXPECT_EQ(state.paletteIndex, 15);

  // The card drawn now stays black until the normal preset is loaded.
  state.topText = "VGA-TV";
  state.bottomText = "NEDERLAND 0";
  drawTestCard();
  // The pixel holds a colour number, and shown() looks it up in the palette. Black here means that
  // drawing the card did not load any visible colours.
  EXPECT_EQ(framebuffer().shown(200, 180), (Rgb6{0, 0, 0}));
  applyPalettePreset(7);
  // Nothing is redrawn between the two checks. The same pixel turns cyan because its colour number
  // now leads to the entry for colour 11.
  EXPECT_EQ(framebuffer().shown(200, 180), (Rgb6{0, 63, 63})) << "cyan bar";
}

// Colours that share a grey in the grey rendering, and the white of the
// ladder: relations that hold across presets, independent of the table above.
TEST(PalettePresets, GreyRenderingAndLadderShareTheirLevels) {
  ProgramScreen screen;
  applyPalettePreset(0);
  // The arrays have a fixed length of four, so shorter groups repeat a colour to fill up. Colours
  // 0, 14 and 15 are not listed, as each has a grey of its own.
  const std::array<std::pair<std::array<int, 4>, uint8_t>, 5> kSameGrey = {{
      {{2, 4, 5, 12}, 23},
      {{3, 8, 13, 13}, 31},
      {{7, 10, 10, 10}, 39},
      {{1, 11, 11, 11}, 47},
      {{6, 9, 9, 9}, 15},
  }};
  for (const auto& [colours, level] : kSameGrey) {
    for (int c : colours) EXPECT_EQ(shows(c), (Rgb6{level, level, level})) << "colour " << c;
  }
  applyPalettePreset(6);
  // Kept by value before the next load replaces the palette. Colour 7 of preset 6 and colour 15 of
  // preset 3 are both 31,31,31.
  Rgb6 greyOfPreset6 = shows(7);
  applyPalettePreset(3);
  EXPECT_EQ(shows(15), greyOfPreset6);
  applyPalettePreset(15);
  // Preset 15 turns the scale round: colour 0 becomes the brightest and colour 15 the darkest,
  // though at 7 and not at full black.
  EXPECT_EQ(shows(0), (Rgb6{63, 63, 63}));
  EXPECT_EQ(shows(15), (Rgb6{7, 7, 7}));
}

}  // namespace
