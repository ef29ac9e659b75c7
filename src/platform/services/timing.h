// The timing services: paced delays in whole milliseconds, the time of day
// and the calendar date.
#pragma once

#include <cstdint>

// Waits ms milliseconds. A delay that follows another within a few
// milliseconds continues that one's deadline, so sleeps do not drift.
void delayMs(unsigned ms);

struct TimeOfDay {
  uint16_t hour = 0;
  uint16_t minute = 0;
  uint16_t second = 0;
  uint16_t hundredths = 0;
};
struct CalendarDate {
  uint16_t year = 0;
  uint16_t month = 0;
  uint16_t day = 0;
  uint16_t dayOfWeek = 0;  // 0 = Sunday .. 6 = Saturday
};
TimeOfDay readTime();
CalendarDate readDate();

// Forgets the last delay's deadline.
void resetTiming();
