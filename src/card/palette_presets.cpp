// The colour presets: what each of the card's 16 colours shows.
#include <array>
#include <cstdint>

#include "card.h"
#include "gfx/graphics.h"
#include "program_state.h"

namespace {

// The presets that give every colour its own shade, one column per preset in
// this order: the brightness ladder from darkest (3) through normal (7) to
// lightest (9), then the grey rendering (0) and the inverted one (15).
constexpr std::array<uint16_t, 9> kShadedPresets = {3, 4, 5, 6, 7, 8, 9, 0, 15};

using ShadeRow = std::array<Rgb6, kShadedPresets.size()>;

// One row per colour 0..15; red, green, blue of 6 bits.
// clang-format off
constexpr std::array<ShadeRow, 16> kShades = {{
  //  preset 3      4             5             6             7             8             9             0             15
  {{{ 0, 0, 0}, { 0, 0, 0}, { 0, 0, 0}, { 0, 0, 0}, { 0, 0, 0}, {15,15,15}, {23,23,23}, { 0, 0, 0}, {63,63,63}}},  //  0 black
  {{{15,15,15}, {23,23,23}, {31,31,31}, {39,39,39}, {47,47,47}, {55,55,55}, {63,63,63}, {47,47,47}, {23,23,23}}},  //  1 light grey
  {{{ 0,15, 7}, { 7,23, 7}, { 7,31,15}, { 7,39,23}, {15,47,31}, {23,55,39}, {31,63,47}, {23,23,23}, {55,23,39}}},  //  2 sea green
  {{{ 7,15, 0}, {15,23, 0}, {23,31, 0}, {31,39, 0}, {39,47, 0}, {47,55,15}, {55,63,23}, {31,31,31}, {31,23,63}}},  //  3 yellow-green
  {{{15, 7, 7}, {23, 7, 7}, {31,15, 7}, {39,23, 7}, {47,31,15}, {55,39,23}, {63,47,31}, {23,23,23}, {23,39,55}}},  //  4 orange-brown
  {{{ 7, 7, 7}, { 7, 7, 7}, { 7, 7, 7}, {15,15,15}, {23,23,23}, {31,31,31}, {39,39,39}, {23,23,23}, {47,47,47}}},  //  5 dark grey
  {{{ 7, 0,15}, { 7, 7,23}, {15, 7,31}, {23, 7,39}, {31,15,47}, {39,23,55}, {47,31,63}, {15,15,15}, {39,55,23}}},  //  6 violet
  {{{ 7, 7, 7}, {15,15,15}, {23,23,23}, {31,31,31}, {39,39,39}, {47,47,47}, {55,55,55}, {39,39,39}, {31,31,31}}},  //  7 grey
  {{{ 7, 7, 7}, { 7, 7, 7}, {15,15,15}, {23,23,23}, {31,31,31}, {39,39,39}, {47,47,47}, {31,31,31}, {39,39,39}}},  //  8 darker grey
  {{{ 0, 0,31}, { 0, 0,39}, { 0, 0,47}, { 0, 0,55}, { 0, 0,63}, {15,15,63}, {23,23,63}, {15,15,15}, {63,63, 7}}},  //  9 blue
  {{{ 0,31, 0}, { 0,39, 0}, { 0,47, 0}, { 0,55, 0}, { 0,63, 0}, {15,63,15}, {23,63,23}, {39,39,39}, {63, 7,63}}},  // 10 green
  {{{ 0,31,31}, { 0,39,39}, { 0,47,47}, { 0,55,55}, { 0,63,63}, {15,63,63}, {23,63,63}, {47,47,47}, {63, 7, 7}}},  // 11 cyan
  {{{31, 0, 0}, {39, 0, 0}, {47, 0, 0}, {55, 0, 0}, {63, 0, 0}, {63,15,15}, {63,23,23}, {23,23,23}, { 7,63,63}}},  // 12 red
  {{{31, 0,31}, {39, 0,39}, {47, 0,47}, {55, 0,55}, {63, 0,63}, {63,15,63}, {63,23,63}, {31,31,31}, { 7,63, 7}}},  // 13 magenta
  {{{31,31, 0}, {39,39, 0}, {47,47, 0}, {55,55, 0}, {63,63, 0}, {63,63,15}, {63,63,23}, {55,55,55}, { 7, 7,63}}},  // 14 yellow
  {{{31,31,31}, {39,39,39}, {47,47,47}, {55,55,55}, {63,63,63}, {63,63,63}, {63,63,63}, {63,63,63}, { 7, 7, 7}}},  // 15 white
}};
// clang-format on
static_assert(kShades.size() == kColourEntry.size());

// The flat presets load one colour into all 16 entries; after loading, the
// preset in force goes back to the normal picture, so the next key read acts
// from there.
struct FlatPreset {
  uint16_t number;
  Rgb6 colour;
};

// clang-format off
constexpr std::array<FlatPreset, 3> kFlatPresets = {{
  // preset  red green blue
  {  16,    {63,  0,  0}},  // red
  {  17,    { 0, 63,  0}},  // green
  {  18,    { 0,  0, 63}},  // blue
}};
// clang-format on

void loadEveryColour(Rgb6 colour) {
  for (uint8_t entry : kColourEntry) setrgbpalette(entry, colour.r, colour.g, colour.b);
}

}  // namespace

void applyPalettePreset(uint16_t preset) {
  for (std::size_t column = 0; column < kShadedPresets.size(); ++column) {
    if (kShadedPresets[column] != preset) continue;
    for (std::size_t colour = 0; colour < kShades.size(); ++colour) {
      const Rgb6& shade = kShades[colour][column];
      setrgbpalette(kColourEntry[colour], shade.r, shade.g, shade.b);
    }
    return;
  }
  for (const FlatPreset& flat : kFlatPresets) {
    if (flat.number != preset) continue;
    loadEveryColour(flat.colour);
    state.paletteIndex = kPresetNormal;
    return;
  }
}

void blackOutPalette() { loadEveryColour(Rgb6{0, 0, 0}); }
