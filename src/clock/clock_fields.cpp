// The clock fields in the ClockStrip: their boxes, texts and when each is repainted.
#include <array>
#include <cstddef>
#include <string>
#include <tuple>
#include <utility>

#include "card_regions.h"
#include "clock.h"
#include "gfx/graphics.h"
#include "program_state.h"
#include "services/timing.h"
#include "week_number.h"

namespace {

enum class Field { WeekNumber, Weekday, Year, Month, Day, Hour, Minute, Second };

// When a field's value can have changed, besides on a full redraw: at the
// moment all smaller units are 0. The week number changes only at midnight.
// A field whose value differs from the text it shows is repainted as well,
// so that a drawing that missed that moment cannot leave it stale.
enum class Repaint { AtMidnight, AtFullHour, AtFullMinute, EverySecond };

struct ClockFieldRow {
  Field field;
  int x1, y1, x2, y2;  // black box, both corners included
  int textX, textY;    // top-left corner of the text
  int colour;
  Repaint repaint;
};

// A field's row: its box, text point and colour from the card's clock boxes,
// which are in the order of Field.
constexpr ClockFieldRow fieldRow(Field field, Repaint repaint) {
  const ClockBox& box = kClockBoxes[static_cast<std::size_t>(field)];
  return {field, box.x1, box.y1, box.x2, box.y2, box.textX, box.textY, box.colour, repaint};
}

// The fields in drawing order. The year box covers the strip's white grid line
// at x 412..413; blankClockFields puts that piece back.
constexpr std::array<ClockFieldRow, 8> kClockFields = {{
    fieldRow(Field::WeekNumber, Repaint::AtMidnight),
    fieldRow(Field::Weekday, Repaint::AtMidnight),
    fieldRow(Field::Year, Repaint::AtMidnight),
    fieldRow(Field::Month, Repaint::AtMidnight),
    fieldRow(Field::Day, Repaint::AtMidnight),
    fieldRow(Field::Hour, Repaint::AtFullHour),
    fieldRow(Field::Minute, Repaint::AtFullMinute),
    fieldRow(Field::Second, Repaint::EverySecond),
}};
static_assert(kClockFields.size() == 8);
static_assert(std::tuple_size_v<decltype(ProgramState::clockFieldTexts)> == kClockFields.size());

// Weekday names for dayOfWeek 1 (Monday) .. 7 (Sunday).
constexpr std::array<const char*, 7> kWeekdayNames = {"Mo", "Tu", "We", "Th", "Fr", "Sa", "Su"};

// The piece of grid line under the year box, down to the strip's white line.
constexpr int kGridPieceX1 = 412;
constexpr int kGridPieceY1 = 222;
constexpr int kGridPieceX2 = 413;
constexpr int kGridPieceY2 = 240;

constexpr unsigned kDrawClockWaitMs = 100;

// A clock value in decimal, with a leading "0" below 10.
std::string twoDigits(unsigned value) {
  std::string text = std::to_string(value);
  return value < 10 ? "0" + text : text;
}

std::string fieldText(Field field) {
  switch (field) {
    case Field::WeekNumber:
      return twoDigits(state.weekNumber);
    case Field::Weekday:
      return state.dayOfWeek >= 1 && state.dayOfWeek <= 7 ? kWeekdayNames[state.dayOfWeek - 1] : "";
    case Field::Year:
      return std::to_string(state.year);
    case Field::Month:
      return twoDigits(state.month);
    case Field::Day:
      return twoDigits(state.day);
    case Field::Hour:
      return twoDigits(state.hour);
    case Field::Minute:
      return twoDigits(state.minute);
    case Field::Second:
      return twoDigits(state.second);
  }
  return "";
}

// The sums are the plain 16-bit sums of the time fields.
bool isDue(Repaint repaint) {
  switch (repaint) {
    case Repaint::AtMidnight:
      return static_cast<uint16_t>(state.hour + state.minute + state.second) == 0;
    case Repaint::AtFullHour:
      return static_cast<uint16_t>(state.minute + state.second) == 0;
    case Repaint::AtFullMinute:
      return state.second == 0;
    case Repaint::EverySecond:
      return true;
  }
  return false;
}

// Fills the field's box with the current (solid black) fill, then draws its
// text in bold: once at its point and once a pixel to the right.
void repaintField(const ClockFieldRow& row, const std::string& text) {
  bar(row.x1, row.y1, row.x2, row.y2);
  setcolor(row.colour);
  outtextxy(row.textX, row.textY, text.c_str());
  outtextxy(row.textX + 1, row.textY, text.c_str());
}

}  // namespace

void drawClock() {
  setfillstyle(kSolidFill, kBlack);
  settextstyle(kSmallFont, kHorizontalText, kClockTextSize);
  setcolor(kLightGrey);
  workOutWeekNumber();
  // Before the first drawing of a run nothing is known of what the boxes
  // show; that drawing is always a full one.
  const bool recordKept = state.clockDrawnSecond != 0;
  for (std::size_t i = 0; i < kClockFields.size(); ++i) {
    const ClockFieldRow& row = kClockFields[i];
    std::string text = fieldText(row.field);
    std::string& shown = state.clockFieldTexts[i];
    if (state.fullRedraw == 1 || isDue(row.repaint) || (recordKept && text != shown)) {
      repaintField(row, text);
      shown = std::move(text);
    }
  }
  setcolor(kYellow);
  delayMs(kDrawClockWaitMs);
  state.fullRedraw = 0;
}

void blankClockFields() {
  setfillstyle(kSolidFill, kBlack);
  for (const ClockFieldRow& row : kClockFields) bar(row.x1, row.y1, row.x2, row.y2);
  for (std::string& shown : state.clockFieldTexts) shown.clear();
  setfillstyle(kSolidFill, kWhite);
  bar(kGridPieceX1, kGridPieceY1, kGridPieceX2, kGridPieceY2);
}
