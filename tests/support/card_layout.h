// The card's regions as the tests check them: the colour bars, and the clock boxes of
// card_regions.h.
#pragma once

#include <array>
#include <cstdio>
#include <string>

#include "card_regions.h"

// The four colour bars of the CentreBand, rows kBarTop..kBarBottom (row 222
// is the ClockStrip's).
constexpr CardBox kColourBars{kCyanBar.left, kBarTop, kRedBar.left + kBarWidth - 1, kBarBottom};

// The box of one colour bar.
constexpr CardBox barBox(ColourBar bar) {
  return CardBox{bar.left, kBarTop, bar.left + kBarWidth - 1, kBarBottom};
}

// A value 0..99 in two digits, as the clock writes it.
inline std::string twoDigits(int value) {
  char text[8];
  std::snprintf(text, sizeof text, "%02d", value);
  return text;
}
