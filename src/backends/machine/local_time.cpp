// The machine's local date and time, as the program's clock reads it.
#include <time.h>

#include "machine/machine_clock.h"

LocalDateTime systemLocalDateTime() {
  const int64_t micros = correctedRealtimeMicros();
  int64_t seconds = micros / 1'000'000;
  int64_t fraction = micros % 1'000'000;
  if (fraction < 0) {
    fraction += 1'000'000;
    --seconds;
  }
  const time_t whole = static_cast<time_t>(seconds);
  tm local{};
  localtime_r(&whole, &local);
  LocalDateTime result;
  result.year = local.tm_year + 1900;
  result.month = local.tm_mon + 1;
  result.day = local.tm_mday;
  result.dayOfWeek = local.tm_wday;
  result.hour = local.tm_hour;
  result.minute = local.tm_min;
  result.second = local.tm_sec < 60 ? local.tm_sec : 59;  // a leap second holds at :59
  result.hundredths = static_cast<int>(fraction / 10'000);
  return result;
}
