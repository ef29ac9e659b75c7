// The machine's monotonic clock, the one every backend and tool paces itself by.
#include <time.h>

#include "machine/machine_clock.h"

int64_t systemMonotonicNanos() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}
