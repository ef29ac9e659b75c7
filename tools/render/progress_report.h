// The render run's progress on standard error: program time, of how long, and how fast.
#pragma once

#include <cstdint>
#include <optional>

// Shows "miranox-render: N s[ of M s], R frames/s" (or "Rx real time"
// without frames) on standard error, overwritten at most every 250 ms of
// the wall clock; the last one ends the line. Does nothing when off.
class ProgressReport {
 public:
  // lengthMicros: the run's length when known; withFrames: the rate is
  // given in frames written, else against real time.
  ProgressReport(bool on, std::optional<int64_t> lengthMicros, bool withFrames);

  void show(int64_t nowMicros, int64_t framesWritten, bool last);

 private:
  bool on_;
  std::optional<int64_t> lengthMicros_;
  bool withFrames_;
  int64_t startNanos_;
  int64_t shownNanos_;
};
