// The correction a time reference sets on the machine's realtime clock: stepped, or slewed at a
// bounded rate.
#include <time.h>

#include <algorithm>
#include <mutex>

#include "machine/machine_clock.h"

namespace {

// The correction moves from `fromMicros` (at monotonic time `sinceNanos`)
// towards `targetMicros`, at most kSlewMicrosPerSecond a second.
struct Correction {
  int64_t fromMicros = 0;
  int64_t targetMicros = 0;
  int64_t sinceNanos = 0;
};

std::mutex mutex;
Correction correction;

int64_t appliedAt(const Correction& c, int64_t nowNanos) {
  const int64_t most = (nowNanos - c.sinceNanos) / 1000 * kSlewMicrosPerSecond / 1'000'000;
  const int64_t gap = c.targetMicros - c.fromMicros;
  return c.fromMicros + std::clamp(gap, -most, most);
}

}  // namespace

int64_t realtimeCorrectionMicros() {
  const int64_t now = systemMonotonicNanos();
  std::lock_guard<std::mutex> lock(mutex);
  return appliedAt(correction, now);
}

void setRealtimeCorrection(int64_t correctionMicros, CorrectionChange change) {
  const int64_t now = systemMonotonicNanos();
  std::lock_guard<std::mutex> lock(mutex);
  const int64_t from =
      change == CorrectionChange::Step ? correctionMicros : appliedAt(correction, now);
  correction = {from, correctionMicros, now};
}

int64_t systemRealtimeMicros() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<int64_t>(now.tv_sec) * 1'000'000 + now.tv_nsec / 1000;
}

int64_t correctedRealtimeMicros() { return systemRealtimeMicros() + realtimeCorrectionMicros(); }
