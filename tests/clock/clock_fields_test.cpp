// The clock fields: which boxes each drawing repaints, their texts, blanking.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "clock.h"
#include "gfx/graphics.h"
#include "program_state.h"
#include "support/card_layout.h"
#include "support/pixels.h"
#include "support/program_screen.h"

namespace {

// Tests the clock drawing by filling its boxes with a marker colour, setting the time in the
// program state, and looking at which pixels changed. A box without marker pixels was repainted;
// its content is then compared with a picture drawn separately from the expected texts. The order
// within a test matters: open the screen, paint the markers, set the clock and the redraw flag,
// then draw. The method depends on the clock itself not drawing in the marker colour.
constexpr int kMarker = 5;

// Writes the time straight into the state that drawClock reads, so the start time of the headless
// platform plays no part. The week number is not set here, since the drawing works it out from the
// date. Day 0 is Sunday.
void setClock(int year, int month, int day, int dayOfWeek, int hour, int minute, int second) {
  state.year = static_cast<uint16_t>(year);
  state.month = static_cast<uint16_t>(month);
  state.day = static_cast<uint16_t>(day);
  state.dayOfWeek = static_cast<uint16_t>(dayOfWeek);
  state.hour = static_cast<uint16_t>(hour);
  state.minute = static_cast<uint16_t>(minute);
  state.second = static_cast<uint16_t>(second);
}

// Needs an open screen and must run before the drawing under test, as it overwrites whatever the
// boxes hold.
void paintMarkers() {
  for (const ClockBox& b : kClockBoxes) fillBox(b, kMarker);
}

// The names of the boxes that no longer hold a marker pixel, in table order.
std::string repaintedBoxes() {
  std::string names;
  for (const ClockBox& b : kClockBoxes) {
    // One remaining marker pixel is enough to count the box as untouched, so a box that is only
    // partly painted over does not pass as repainted.
    if (countColour(framebuffer(), b, kMarker) == 0) {
      names += names.empty() ? "" : " ";
      names += b.name;
    }
  }
  return names;
}

// A field is due when all smaller units are zero: 13:00:00 repaints the hour, but 00:00:17 only
// the second. A set fullRedraw overrides this and repaints everything.
struct RepaintCase {
  int hour, minute, second;
  uint16_t fullRedraw;
  const char* repainted;
};

// clang-format off
constexpr std::array<RepaintCase, 6> kRepaintCases = {{
  { 0,  0,  0, 0, "week weekday year month day hour minute second"},
  {13,  0,  0, 0, "hour minute second"},
  {13, 45,  0, 0, "minute second"},
  {13, 45, 17, 0, "second"},
  { 0,  0, 17, 0, "second"},
  {13, 45, 17, 1, "week weekday year month day hour minute second"},
}};
// clang-format on

TEST(ClockFields, RepaintsTheFieldsWhoseValueCanHaveChanged) {
  for (const RepaintCase& c : kRepaintCases) {
    ProgramScreen screen;
    paintMarkers();
    setClock(2024, 3, 4, 1, c.hour, c.minute, c.second);
    state.fullRedraw = c.fullRedraw;
    drawClock();
    EXPECT_EQ(repaintedBoxes(), c.repainted)
        << c.hour << ":" << c.minute << ":" << c.second << " fullRedraw " << c.fullRedraw;
    // drawClock clears the flag itself, so a full redraw happens once for each request.
    EXPECT_EQ(state.fullRedraw, 0);
    EXPECT_EQ(screen.nowMs(), 100) << "drawClock ends with a 100 ms wait";
  }
}

// The pixels that a repainted box shows, drawn here from the text it should
// hold: a black box, then the text in bold at its point.
Framebuffer expectedFields(const std::array<const char*, 8>& texts) {
  // This opens a screen of its own, so callers must finish with this function before opening the
  // one they test on.
  ProgramScreen screen;
  settextstyle(kSmallFont, kHorizontalText, 7);
  for (std::size_t i = 0; i < kClockBoxes.size(); ++i) {
    const ClockBox& b = kClockBoxes[i];
    fillBox(b, 0);
    setcolor(b.colour);
    outtextxy(b.textX, b.textY, texts[i]);
    // The second pass, one pixel to the right, makes the strokes bold.
    outtextxy(b.textX + 1, b.textY, texts[i]);
  }
  return framebuffer();
}

// The dates include a leap day and 3 January 2010, a Sunday that still belongs to week 53 of the
// year before.
struct TextCase {
  int year, month, day, dayOfWeek, hour, minute, second;
  std::array<const char*, 8> texts;  // in the order of kClockBoxes
};

// clang-format off
const std::array<TextCase, 3> kTextCases = {{
  {2024, 2, 29, 4,  9,  5,  3, {"09", "Th", "2024", "02", "29", "09", "05", "03"}},
  {2010, 1,  3, 0, 23, 59, 58, {"53", "Su", "2010", "01", "03", "23", "59", "58"}},
  {1999, 12, 27, 1, 10, 10, 10, {"52", "Mo", "1999", "12", "27", "10", "10", "10"}},
}};
// clang-format on

TEST(ClockFields, FullRedrawShowsEveryValueInBoldAtItsPlace) {
  for (const TextCase& c : kTextCases) {
    Framebuffer expected = expectedFields(c.texts);
    ProgramScreen screen;
    paintMarkers();
    setClock(c.year, c.month, c.day, c.dayOfWeek, c.hour, c.minute, c.second);
    // Without the flag a time such as 09:05:03 would repaint only the second, and the other boxes
    // would keep their markers.
    state.fullRedraw = 1;
    drawClock();
    for (const ClockBox& b : kClockBoxes) {
      int differing = 0;
      for (int y = b.y1; y <= b.y2; ++y)
        for (int x = b.x1; x <= b.x2; ++x) differing += framebuffer().at(x, y) != expected.at(x, y);
      EXPECT_EQ(differing, 0) << b.name << " box on " << c.year << "-" << c.month << "-" << c.day;
      // Guards against an empty match: two boxes that are both plain black would also have no
      // differing pixels.
      EXPECT_GT(countColour(framebuffer(), b, b.colour), 0) << b.name;
    }
  }
}

// Size 7 of the Small font fits the boxes: no glyph pixel lands outside them.
TEST(ClockFields, TextsStayInsideTheirBoxes) {
  ProgramScreen screen;
  setClock(2088, 8, 28, 6, 20, 48, 58);  // wide digits
  state.fullRedraw = 1;
  drawClock();
  int outside = 0;
  std::string first;
  // This area extends beyond the clock strip on all sides. The screen starts black, so any other
  // colour found here was put there by drawClock.
  for (int y = 200; y < 280; ++y) {
    for (int x = 100; x < 560; ++x) {
      if (framebuffer().at(x, y) == 0) continue;
      bool inBox = false;
      for (const ClockBox& b : kClockBoxes)
        inBox = inBox || (x >= b.x1 && x <= b.x2 && y >= b.y1 && y <= b.y2);
      if (!inBox && outside++ == 0) first = std::to_string(x) + "," + std::to_string(y);
    }
  }
  EXPECT_EQ(outside, 0) << "first at " << first;
}

TEST(ClockFields, YearBoxCoversTheGridLineUntilBlanked) {
  ProgramScreen screen;
  fillBox({412, 200, 413, 280}, kWhite);  // the vertical grid line through the strip
  setClock(2024, 3, 4, 1, 13, 45, 17);
  state.fullRedraw = 1;
  drawClock();
  EXPECT_EQ(countColour(framebuffer(), kClockBoxes[kYear], kWhite), 0);

  // Destroys the grid line inside the year box, so blanking has to draw that piece again and
  // cannot merely leave it alone.
  paintMarkers();
  blankClockFields();
  for (const ClockBox& b : kClockBoxes) {
    int area = (b.x2 - b.x1 + 1) * (b.y2 - b.y1 + 1);
    // Only boxes that meet columns 412 and 413 and begin no lower than y 240 get the line back.
    // Boxes below that must be fully black.
    bool onGridPiece = b.x1 <= 413 && b.x2 >= 412 && b.y1 <= 240;
    int white = onGridPiece ? 2 * (b.y2 - b.y1 + 1) : 0;
    EXPECT_EQ(countColour(framebuffer(), b, 0), area - white) << b.name;
  }
  // Two columns by 81 rows, 200 to 280 inclusive: the line must be whole again, with no gap where
  // the year stood.
  EXPECT_EQ(countColour(framebuffer(), {412, 200, 413, 280}, kWhite), 2 * 81);
  // The 100 ms come from the earlier drawClock.
  EXPECT_EQ(screen.nowMs(), 100) << "blanking waits for nothing";
}

}  // namespace
