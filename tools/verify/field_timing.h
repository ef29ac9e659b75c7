// Interlace seen in the picture: the sweep read in each field alone, and the time between the
// fields.
#pragma once

#include <cstdint>

#include "card_measures.h"

// Each frame's two fields (its even and its odd lines) read as pictures of
// their own: when they show the sweep at two moments, the frame is
// interlaced, the earlier field is the first, and the moments' difference is
// the field interval.
class FieldTiming {
 public:
  explicit FieldTiming(const CardModel& model) : model_(model) {}

  // Reads both fields of a frame; returns the state of the first field in
  // time (the one the frame's timing follows), or -1 when either is unread.
  int take(const Picture& picture, const CardPlacement& placement, double black, double white,
           LumaMatrix matrix);

  struct Result {
    int64_t framesRead = 0;   // frames with both fields read
    int64_t framesApart = 0;  // of them, fields at two moments
    int64_t topFirst = 0;     // of those, the top field earlier
    double meanIntervalMs = 0;
  };
  Result result() const;

 private:
  const CardModel& model_;
  int64_t framesRead_ = 0;
  int64_t framesApart_ = 0;
  int64_t topFirst_ = 0;
  double intervalSumMicros_ = 0;
};
