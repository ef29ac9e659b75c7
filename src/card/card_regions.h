// The card's geometry: its named regions, bars, boxes, grid, gratings and
// colour numbers, read by the card, the clock, the panels, the verifier and
// the tests (one copy of every number).
//
//   x 172       246       320       394    467
//     +---------+---------+---------+------+   y 148   CentreBand: the four
//     |  cyan   |  green  | magenta | red  |           middle colour bars,
//     |         |     +---+---+     |      |   y 186   over which every panel
//     |         |     |centre |     |      |           is drawn
//     +---------+-----+  box  +-----+------+   y 222
//   ClockStrip x 101..539, y 222..258 (the clock fields)
//                     |       |                y 292
//                     +-------+  centre box x 302..338, y 186..292: no panel
//                                paints it, every panel keeps out of it
#pragma once

#include <array>

// A rectangle of the card, both corners included.
struct CardBox {
  int x1;
  int y1;
  int x2;
  int y2;
  constexpr bool contains(int x, int y) const { return x >= x1 && x <= x2 && y >= y1 && y <= y2; }
};

constexpr CardBox kCentreBand{172, 148, 467, 222};
constexpr CardBox kClockStrip{101, 222, 539, 258};
constexpr CardBox kCentreBox{302, 186, 338, 292};

// The drawing colours by what the normal preset shows for them.
constexpr int kBlack = 0;
constexpr int kLightGrey = 1;
constexpr int kSeaGreen = 2;
constexpr int kYellowGreen = 3;
constexpr int kOrangeBrown = 4;
constexpr int kDarkGrey = 5;
constexpr int kViolet = 6;  // also the field of every panel
constexpr int kGrey = 7;
constexpr int kDarkerGrey = 8;
constexpr int kBlue = 9;
constexpr int kGreen = 10;
constexpr int kCyan = 11;
constexpr int kRed = 12;
constexpr int kMagenta = 13;
constexpr int kYellow = 14;
constexpr int kWhite = 15;

// A colour bar of the CentreBand: 74 columns from left, rows 148..221 (row
// 222 belongs to the ClockStrip).
struct ColourBar {
  int left;
  int colour;
};
constexpr int kBarTop = 148;
constexpr int kBarBottom = 221;
constexpr int kBarWidth = 74;
constexpr ColourBar kCyanBar{172, kCyan};
constexpr ColourBar kGreenBar{246, kGreen};
constexpr ColourBar kMagentaBar{320, kMagenta};
constexpr ColourBar kRedBar{394, kRed};

// The panels' text: labels in cyan, values in yellow.
constexpr int kPanelTextColour = kCyan;
constexpr int kPanelValueColour = kYellow;

// The two caption boxes, black behind the captions' white text.
constexpr CardBox kTopCaptionBox{246, 36, 394, 73};
constexpr CardBox kBottomCaptionBox{210, 370, 432, 406};

// The grid: double white lines, the first at x 42 and y 36, one every 37
// pixels up to x 630 and y 470.
constexpr int kGridFirstX = 42;
constexpr int kGridLastX = 630;
constexpr int kGridFirstY = 36;
constexpr int kGridLastY = 470;
constexpr int kGridPitch = 37;

// The gratings: one running x that starts at kGratingStartX and goes through
// the groups in turn, each group carrying its x into the next. A group draws
// bars of its width, one pitch apart, while x has not passed its limit.
struct CardGrating {
  int width;
  int pitch;
  int limit;
};
constexpr int kGratingStartX = 137;
// clang-format off
constexpr std::array<CardGrating, 5> kCardGratings = {{
  // width  pitch  limit
  {    8,    16,    211},
  {    5,    10,    285},
  {    4,     7,    359},
  {    2,     4,    433},
  {    1,     2,    507},
}};
// clang-format on

// The clock boxes in the ClockStrip: a black box (both corners included),
// the point of its text and the colour of the bold text in the small stroked
// font, size kClockTextSize.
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
