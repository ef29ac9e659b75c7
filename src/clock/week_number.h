// The week number the clock shows, worked out from the date in the ProgramState.
#pragma once

// Sets leapYear, weekDayCount and weekNumber from year, month, day and
// dayOfWeek; turns a dayOfWeek of 0 (Sunday) into 7 first. Weeks run Monday to
// Sunday and week 1 holds the year's first Thursday. January days before week
// 1 get 53 when 1 January is a Friday, else 52; December days of the next
// year's week 1 get 1. Every year divisible by 4 counts as a leap year.
void workOutWeekNumber();
