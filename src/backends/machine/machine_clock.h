// The machine's own clocks, which the backends and the render tool read.
#pragma once

#include <cstdint>

#include "platform.h"

// The machine's local date and time now (a leap second holds at :59), read
// off correctedRealtimeMicros(): a screen of a hub tells the hub's time in
// the machine's own time zone.
LocalDateTime systemLocalDateTime();

// The machine's realtime clock (CLOCK_REALTIME) in microseconds since 1970,
// as the machine keeps it.
int64_t systemRealtimeMicros();
// The same plus the correction a time reference (a hub) set; the machine's own time
// until one is set.
int64_t correctedRealtimeMicros();
// A correction moves at most this fast when slewed (500 ppm): a clock that
// is corrected by a fraction of a millisecond neither skips nor repeats a
// moment anyone sees.
constexpr int64_t kSlewMicrosPerSecond = 500;
enum class CorrectionChange { Step, Slew };
// Sets the correction correctedRealtimeMicros() adds: at once (Step), or
// from the one applied now towards it at kSlewMicrosPerSecond (Slew).
// Safe from any thread.
void setRealtimeCorrection(int64_t correctionMicros, CorrectionChange change);
// The correction applied now.
int64_t realtimeCorrectionMicros();
// The machine's monotonic clock (CLOCK_MONOTONIC) in nanoseconds: it never
// jumps with the date, so real-time pacing measures by it.
int64_t systemMonotonicNanos();
