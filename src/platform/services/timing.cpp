// Paced delays against deadlines, and the local time and date as the clock reads them.
#include "services/timing.h"

#include "platform.h"
#include "services/program_end.h"

namespace {

// A delay that starts within this long after the previous one's deadline
// continues from that deadline, so the sleeps' overshoot does not add up.
constexpr int64_t kDelayChainMicros = 8000;

struct DelayChain {
  bool haveDeadline = false;
  int64_t lastDeadlineMicros = 0;
};

DelayChain chain;

}  // namespace

void delayMs(unsigned ms) {
  actOnQuit();
  if (ms == 0) {
    platform().showProgress();
    return;
  }
  const int64_t now = platform().monotonicMicros();
  int64_t start = now;
  if (chain.haveDeadline && now >= chain.lastDeadlineMicros &&
      now - chain.lastDeadlineMicros <= kDelayChainMicros) {
    start = chain.lastDeadlineMicros;
  }
  const int64_t deadline = start + static_cast<int64_t>(ms) * 1000;
  chain.haveDeadline = true;
  chain.lastDeadlineMicros = deadline;
  if (deadline > now) platform().sleepUntil(deadline);
  actOnQuit();
}

TimeOfDay readTime() {
  const LocalDateTime now = platform().localDateTime();
  return {static_cast<uint16_t>(now.hour), static_cast<uint16_t>(now.minute),
          static_cast<uint16_t>(now.second), static_cast<uint16_t>(now.hundredths)};
}

CalendarDate readDate() {
  const LocalDateTime now = platform().localDateTime();
  return {static_cast<uint16_t>(now.year), static_cast<uint16_t>(now.month),
          static_cast<uint16_t>(now.day), static_cast<uint16_t>(now.dayOfWeek)};
}

void resetTiming() { chain = DelayChain{}; }
