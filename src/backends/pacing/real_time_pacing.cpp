// The pacing every real-time backend shares: presents when due, wake times, polls that wait for the
// next second.
#include "pacing/real_time_pacing.h"

#include <algorithm>

#include "gfx/framebuffer.h"

int64_t RealTimePacing::untilJustAfterSecond() {
  const int64_t toNext = microsToNextSecond();
  // Within the moment just after a second: that second is the one meant.
  const int64_t intoSecond = kMicrosPerSecond - toNext;
  if (intoSecond >= 0 && intoSecond < kAfterSecondMicros) return kAfterSecondMicros - intoSecond;
  return toNext + kAfterSecondMicros;
}

bool RealTimePacing::presentIfDue(int64_t now) {
  if (now < nextPresentMicros_ || !presentPending()) return false;
  present();
  nextPresentMicros_ = now + presentIntervalMicros_;
  return true;
}

int64_t RealTimePacing::wakeTime(int64_t now, int64_t deadline) const {
  int64_t wake = std::min(deadline, now + longestWaitMicros_);
  if (presentPending() && nextPresentMicros_ < deadline - presentGuardMicros())
    wake = std::min(wake, std::max(now, nextPresentMicros_));
  return wake;
}

void RealTimePacing::pacedSleepUntil(int64_t deadlineMicros) {
  sleptSinceIdle_ = true;
  for (;;) {
    beforeSleepStep();
    const int64_t time = now();
    // A present that could run past the deadline waits until after it.
    if (deadlineMicros - time > presentGuardMicros()) presentIfDue(time);
    if (quitting() || time >= deadlineMicros) {
      sleepEnded(deadlineMicros);
      return;
    }
    // Presenting never moves the deadline: the sleep always ends at it.
    waitUntil(time, wakeTime(time, deadlineMicros), false);
  }
}

void RealTimePacing::pacedIdle() {
  beforePoll();
  const int64_t time = now();
  presentIfDue(time);
  if (quitting()) return;
  // Busy: something was drawn or waited for since the previous key test.
  const uint64_t generation = framebuffer().pixelGeneration;
  const bool busy = generation != idleGeneration_ || sleptSinceIdle_;
  idleGeneration_ = generation;
  sleptSinceIdle_ = false;
  if (busy) {
    const int64_t wake = wakeTime(time, time + kBusyIdleMicros);
    waitUntil(time, wake, true);
    idleWaited(wake);
    return;
  }
  // Only polling: the clock has work again at the next second. The wait
  // for input ends a little before it; the rest is slept to the point,
  // measured again from then, so that the second is read (and the digit
  // drawn) just after it begins rather than a timer's slack later.
  const int64_t second = time + untilJustAfterSecond();
  int64_t wake =
      wakeTime(time, std::min(second - kSecondApproachMicros, time + longestWaitMicros_));
  waitUntil(time, std::max(time, wake), true);
  const int64_t woke = now();
  if (woke < second && second - woke <= kSecondApproachMicros + kAfterSecondMicros && !quitting()) {
    const int64_t exact = woke + untilJustAfterSecond();
    if (exact - woke <= 2 * kSecondApproachMicros) {
      wake = exact;
      sleepToSecond(woke, exact);
    }
  }
  idleWaited(wake);
}

void RealTimePacing::pacedWaitForInput() {
  beforePoll();
  const int64_t time = now();
  presentIfDue(time);
  if (quitting()) return;
  waitUntil(time, wakeTime(time, time + longestWaitMicros_), true);
  inputWaited();
}

bool RealTimePacing::pacedShowProgress() {
  beforePoll();
  return presentIfDue(now());
}
