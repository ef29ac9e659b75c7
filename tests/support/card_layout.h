// The card's regions as the tests check them: the colour bars and the clock boxes.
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

// The clock boxes as the card shows them: a black box (both corners
// included), the point of its text and the colour of the bold text in the
// small stroked font, size kClockTextSize.
enum ClockBoxIndex {
  kWeek,
  kWeekday,
  kYear,
  kMonth,
  kDay,
  kHour,
  kMinute,
  kSecond,
  kClockBoxCount
};
struct ClockBox {
  const char* name;
  int x1, y1, x2, y2;
  int textX, textY;
  int colour;
};
constexpr int kClockTextSize = 7;

// clang-format off
constexpr std::array<ClockBox, kClockBoxCount> kClockBoxes = {{
  // name        x1   y1   x2   y2  textX textY colour
  {"week",      120, 242, 152, 258,  124,  240,  kLightGrey},
  {"weekday",   120, 222, 152, 238,  124,  220,  kLightGrey},
  {"year",      395, 222, 444, 238,  400,  220,  kLightGrey},
  {"month",     453, 222, 485, 238,  458,  220,  kLightGrey},
  {"day",       490, 222, 522, 238,  494,  220,  kLightGrey},
  {"hour",      418, 241, 448, 257,  421,  240,  kYellow},
  {"minute",    456, 241, 485, 257,  458,  240,  kYellow},
  {"second",    490, 241, 522, 257,  494,  240,  kYellow},
}};
// clang-format on

// A value 0..99 in two digits, as the clock writes it.
inline std::string twoDigits(int value) {
  char text[8];
  std::snprintf(text, sizeof text, "%02d", value);
  return text;
}
