// Watches a live capture: a line every few seconds of its time, with the figures of the last
// interval and the totals, memory flat however long it runs.
#pragma once

#include <optional>
#include <string>

#include "capture_input.h"
#include "card_model.h"
#include "verify_report.h"

struct WatchSettings {
  double intervalSec = 5;
  bool json = false;  // JSON lines in place of text lines
  std::optional<ExpectedMatrix> matrix;
  CheckBounds bounds;
};

// The outcome of a watch: the exit status it ends with (0 when every
// bound held over the whole watch, 1 when one did not, 3 when the card
// never showed), or -1 when standard output could not be written.
// Each interval is measured by a check of its own (the last frame of one
// carried into the next, so that no gap between them goes unseen); the
// totals are sums, extremes and a line through the intervals' offsets, so
// that nothing held grows with the time watched. Ends where the input ends
// (also when its stop flag is set: SIGINT, SIGTERM), with a last line of
// the totals.
int watchCapture(CaptureInput* input, const CardModel& model, const WatchSettings& settings);

// Writes text to standard output and flushes it; false after a message when
// it did not all get there (a full disk, a closed pipe).
bool writeOut(const std::string& text);
