// The ident's block code read back: each frame's number, and the drops and repeats they show.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "card_measures.h"
#include "picture.h"
#include "sweep_timing.h"

// The frame number the ident's block code shows beside the card at this
// placement, or nullopt when the frame has none (no ident, a code cut by
// the frame's edge, or cells that fail their check). black and white are
// the card's luma levels in the capture.
std::optional<uint32_t> readIdentNumber(const Picture& picture, const CardPlacement& placement,
                                        double black, double white);

// The numbers of a capture's frames, one after another: a number that moves
// on by more than the frames since the last one read means frames dropped,
// by fewer (the same number again) frames repeated. Exact however long a
// gap, as long as the numbers do not wrap more than half the code's range.
class IdentTiming {
 public:
  void take(int64_t frame, std::optional<uint32_t> number);

  int64_t framesRead() const { return framesRead_; }
  uint32_t firstNumber() const { return firstNumber_; }
  uint32_t lastNumber() const { return lastNumber_; }
  int64_t firstFrame() const { return firstFrame_; }
  int64_t lastFrame() const { return lastFrame_; }
  int64_t dropped() const { return dropped_; }
  int64_t repeated() const { return repeated_; }
  // The numbers counted from the first read (unwrapped), against the frames.
  int64_t numbersSpanned() const { return spanned_; }
  // The first kMaxEvents drops and repeats.
  const std::vector<TimingEvent>& events() const { return events_; }

 private:
  void note(TimingEvent event);

  int64_t framesRead_ = 0;
  uint32_t firstNumber_ = 0;
  uint32_t lastNumber_ = 0;
  int64_t firstFrame_ = -1;
  int64_t lastFrame_ = -1;
  int64_t dropped_ = 0;
  int64_t repeated_ = 0;
  int64_t spanned_ = 0;
  std::vector<TimingEvent> events_;
};
