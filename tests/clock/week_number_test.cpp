// The week number rule: known dates, and every day of 1901..2099 against ISO 8601.
#include "week_number.h"

#include <gtest/gtest.h>

#include <array>
#include <ctime>
#include <string>
#include <vector>

#include "program_state.h"

namespace {

uint16_t weekNumberOf(int year, int month, int day, int dayOfWeek) {
  state = ProgramState{};
  state.year = static_cast<uint16_t>(year);
  state.month = static_cast<uint16_t>(month);
  state.day = static_cast<uint16_t>(day);
  state.dayOfWeek = static_cast<uint16_t>(dayOfWeek);
  workOutWeekNumber();
  return state.weekNumber;
}

struct WeekCase {
  int year, month, day, dayOfWeek;  // dayOfWeek as the date service gives it, 0 = Sunday
  int week;
};

// clang-format off
constexpr std::array<WeekCase, 16> kWeekCases = {{
  {1993,  4,  7, 3, 14},
  {2010,  1,  1, 5, 53},
  {2010,  1,  3, 0, 53},
  {2010,  1,  4, 1,  1},
  {2012,  1,  1, 0, 52},
  {2005,  1,  1, 6, 52},
  {2005,  1,  2, 0, 52},
  {2004, 12, 31, 5, 53},
  {2015, 12, 31, 4, 53},
  {2020, 12, 31, 4, 53},  // weekDayCount 369 = 368 + leapYear, not above it
  {2014, 12, 29, 1,  1},
  {2024, 12, 31, 2,  1},
  {2024,  2, 29, 4,  9},
  {2024,  3,  1, 5,  9},
  {2100,  3,  1, 1, 10},  // 2100 counts as a leap year
  {2100,  2, 28, 0,  8},
}};
// clang-format on

TEST(WeekNumber, KnownDates) {
  for (const WeekCase& c : kWeekCases) {
    EXPECT_EQ(weekNumberOf(c.year, c.month, c.day, c.dayOfWeek), c.week)
        << c.year << "-" << c.month << "-" << c.day;
  }
}

TEST(WeekNumber, SundayBecomesDaySevenAndWorkValuesAreKept) {
  weekNumberOf(2020, 12, 31, 4);
  EXPECT_EQ(state.leapYear, 1);
  EXPECT_EQ(state.weekDayCount, 369);
  weekNumberOf(2100, 3, 1, 1);
  EXPECT_EQ(state.leapYear, 1);
  weekNumberOf(2010, 1, 3, 0);
  EXPECT_EQ(state.dayOfWeek, 7);
  EXPECT_EQ(state.leapYear, 0);
  EXPECT_EQ(state.weekDayCount, 3);
}

// Every day from 1901 to 2099 against the C library's ISO 8601 week (%V).
// The rule differs only on 1 and 2 January of a year that begins on a
// Saturday after a leap year, where it shows 52 instead of ISO's 53.
TEST(WeekNumber, MatchesIsoWeeksExceptAfterLeapYearsStartingOnSaturday) {
  std::tm first{};
  first.tm_year = 1901 - 1900;
  first.tm_mon = 0;
  first.tm_mday = 1;
  first.tm_hour = 12;
  std::time_t t = timegm(&first);
  std::vector<std::string> mismatches;
  int days = 0;
  for (;; t += 24 * 3600) {
    std::tm tm{};
    gmtime_r(&t, &tm);
    int year = tm.tm_year + 1900;
    if (year > 2099) break;
    ++days;
    char iso[8];
    std::strftime(iso, sizeof iso, "%V", &tm);
    int shown = weekNumberOf(year, tm.tm_mon + 1, tm.tm_mday, tm.tm_wday);
    if (shown != std::stoi(iso)) {
      char date[16];
      std::strftime(date, sizeof date, "%Y-%m-%d", &tm);
      mismatches.push_back(std::string(date) + " shows " + std::to_string(shown) + " ISO " + iso);
    }
  }
  EXPECT_EQ(days, 72684);  // 199 years, 49 of them leap years

  std::vector<std::string> expected;
  for (int year = 1901; year <= 2099; ++year) {
    std::tm jan1{};
    jan1.tm_year = year - 1900;
    jan1.tm_mday = 1;
    jan1.tm_hour = 12;
    std::time_t when = timegm(&jan1);
    gmtime_r(&when, &jan1);
    bool afterLeapYear = (year - 1) % 4 == 0;
    if (jan1.tm_wday == 6 && afterLeapYear) {
      expected.push_back(std::to_string(year) + "-01-01 shows 52 ISO 53");
      expected.push_back(std::to_string(year) + "-01-02 shows 52 ISO 53");
    }
  }
  EXPECT_EQ(mismatches, expected);
  EXPECT_EQ(expected.size(), 14u);  // 1921, 1949, 1977, 2005, 2033, 2061, 2089
}

}  // namespace
