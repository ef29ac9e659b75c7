// The card's named regions, bar positions and colour numbers, shared by the
// card, the clock and the panels.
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
