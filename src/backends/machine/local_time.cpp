// The machine's local date and time, as the program's clock reads it.
#include <time.h>

#include "machine/machine_clock.h"

LocalDateTime systemLocalDateTime() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  localtime_r(&now.tv_sec, &local);
  LocalDateTime result;
  result.year = local.tm_year + 1900;
  result.month = local.tm_mon + 1;
  result.day = local.tm_mday;
  result.dayOfWeek = local.tm_wday;
  result.hour = local.tm_hour;
  result.minute = local.tm_min;
  result.second = local.tm_sec < 60 ? local.tm_sec : 59;  // a leap second holds at :59
  result.hundredths = static_cast<int>(now.tv_nsec / 10'000'000);
  return result;
}
