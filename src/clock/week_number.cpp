// The week number rule of the clock: ISO-like weeks from the day of the year.
#include "week_number.h"

#include <array>
#include <cmath>

#include "program_state.h"

namespace {

// Days before each month in a common year, plus 7, so that the day of the
// year plus 7 minus the weekday (Monday 1 .. Sunday 7) is never below 1.
// clang-format off
constexpr std::array<uint16_t, 12> kMonthOffset = {
    7,  38,  66,  97, 127, 158,
  188, 219, 250, 280, 311, 341,
};
// clang-format on

}  // namespace

void workOutWeekNumber() {
  // Every year divisible by 4 counts as a leap year, century years included;
  // that is right for every year from 1901 to 2099.
  double quarter = state.year / 4.0;
  state.leapYear = quarter == std::round(quarter) ? 1 : 0;
  // The date service gives months 1..12; anything else reads as January.
  std::size_t monthIndex = state.month >= 1 && state.month <= 12 ? state.month - 1 : 0;
  state.weekDayCount = kMonthOffset[monthIndex];
  if (state.month > 2) state.weekDayCount += state.leapYear;
  if (state.dayOfWeek == 0) state.dayOfWeek = 7;
  state.weekDayCount = static_cast<uint16_t>(state.weekDayCount + state.day - state.dayOfWeek);
  // weekDayCount / 7 never ends in a half, so adding 3 and truncating rounds it.
  state.weekNumber = static_cast<uint16_t>((state.weekDayCount + 3) / 7);
  if (state.weekDayCount < 4) state.weekNumber = 53;
  if (state.weekDayCount < 3) state.weekNumber = 52;
  if (state.weekDayCount > 368 + state.leapYear) state.weekNumber = 1;
}
