// The hub's clock as this screen knows it: time samples of four timestamps, the best kept, the
// estimate.
//
// A screen asks the hub for its time: it sends t0 (its own clock), the hub
// stamps t1 when the request arrives and t2 when it answers, and the screen
// stamps t3 when the answer arrives (all in microseconds of the realtime
// clocks). Then
//
//   offset = ((t1 - t0) + (t2 - t3)) / 2   the hub's clock minus the screen's
//   delay  = (t3 - t0) - (t2 - t1)         the round trip on the network
//
// and the hub's clock is within ±delay/2 of the screen's plus offset,
// whatever way the delay is split. Of the last few samples, the one with
// the least delay is the estimate.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>

#include "platform.h"

// What a screen knows of the hub's clock, for the screen's own display and
// the hub's screen list. offsetMs is the hub's clock minus the machine's
// (what the screen adds to its own); errorMs the bound on the estimate.
struct HubClockEstimate {
  bool synced = false;  // an estimate is in use
  bool stale = false;   // the hub is away (or has not answered for a while): the last one kept
  double offsetMs = 0;
  double rttMs = 0;
  double errorMs = 0;
};

// The estimate now (not synced before the first, or without a hub). Safe
// from any thread.
HubClockEstimate currentHubClock();

struct TimeSample {
  int64_t t0 = 0;  // the screen sent the request
  int64_t t1 = 0;  // the hub took it
  int64_t t2 = 0;  // the hub answered
  int64_t t3 = 0;  // the screen took the answer
  int64_t offsetMicros() const { return ((t1 - t0) + (t2 - t3)) / 2; }
  int64_t delayMicros() const { return (t3 - t0) - (t2 - t1); }
};

// The last kWindow samples and the estimate made of them.
class HubClockFilter {
 public:
  static constexpr std::size_t kWindow = 8;
  // The estimate's spread is taken over this many of the lowest-delay ones.
  static constexpr std::size_t kBest = 3;

  // False for a sample that cannot be one (negative delay beyond the
  // clocks' resolution, or a round trip over a second): it is not kept.
  bool add(const TimeSample& sample);
  bool empty() const { return samples_.empty(); }
  // The offset and delay of the lowest-delay sample kept, and the error:
  // half that delay plus how far the next best ones lie from it.
  int64_t offsetMicros() const;
  int64_t delayMicros() const;
  int64_t errorMicros() const;

 private:
  std::deque<TimeSample> samples_;
};

// How the link applies an estimate to the machine's clock: the first one,
// or one further than kStepMicros from the correction in use, is stepped
// to; any other is slewed towards (so the seconds neither skip nor repeat).
constexpr int64_t kStepMicros = 128'000;
void applyHubClock(const HubClockFilter& filter);
// The hub is away: the estimate in use stays, marked stale.
void markHubClockStale();

// The time a run that starts now on hub time starts at (a live render's
// start): waits up to `patience` for the first estimate, then until the
// next whole hundredth of the hub's second (a start time holds hundredths),
// and reads the local date and time then. Without an estimate, the
// machine's own.
LocalDateTime hubStartTime(std::chrono::milliseconds patience);
