// The machine's own clocks, which the backends and the render tool read.
#pragma once

#include <cstdint>

#include "platform.h"

// The machine's local date and time now (a leap second holds at :59).
LocalDateTime systemLocalDateTime();
// The machine's monotonic clock (CLOCK_MONOTONIC) in nanoseconds: it never
// jumps with the date, so real-time pacing measures by it.
int64_t systemMonotonicNanos();
