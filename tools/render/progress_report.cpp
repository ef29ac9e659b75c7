// The render run's progress line, paced by the wall clock.
#include "progress_report.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "machine/machine_clock.h"

namespace {

constexpr int64_t kProgressEveryNanos = 250'000'000;

}  // namespace

ProgressReport::ProgressReport(bool on, std::optional<int64_t> lengthMicros, bool withFrames)
    : on_(on),
      lengthMicros_(lengthMicros),
      withFrames_(withFrames),
      startNanos_(systemMonotonicNanos()),
      shownNanos_(startNanos_) {}

void ProgressReport::show(int64_t nowMicros, int64_t framesWritten, bool last) {
  if (!on_) return;
  const int64_t wall = systemMonotonicNanos();
  // The interval also counts from the start, so a run shorter than 250 ms shows its last line
  // only.
  if (!last && wall - shownNanos_ < kProgressEveryNanos) return;
  shownNanos_ = wall;
  // At least 1 ns, so the rates below never divide by zero.
  const double seconds = std::max<int64_t>(wall - startNanos_, 1) / 1e9;
  // The carriage return makes each line overwrite the one before.
  std::string text = "\rmiranox-render: " + std::to_string(nowMicros / 1000000) + " s";
  if (lengthMicros_) text += " of " + std::to_string(*lengthMicros_ / 1000000) + " s";
  char rate[64];
  if (withFrames_) {
    std::snprintf(rate, sizeof rate, ", %.0f frames/s",
                  static_cast<double>(framesWritten) / seconds);
  } else {
    // 10,000,000 µs of run time after 2 s on the wall clock gives 5x.
    std::snprintf(rate, sizeof rate, ", %.0fx real time", nowMicros / 1e6 / seconds);
  }
  text += rate;
  // The spaces cover the tail of a slightly longer earlier line.
  text += last ? "\n" : "   ";
  std::fputs(text.c_str(), stderr);
}
