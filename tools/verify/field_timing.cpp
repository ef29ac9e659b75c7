// The two fields of a frame read apart, their sweep states turned into their moments.
#include "field_timing.h"

#include <cmath>

int FieldTiming::take(const Picture& picture, const CardPlacement& placement, double black,
                      double white, LumaMatrix matrix) {
  if (model_.sweepRunMicros <= 0 || picture.height < 4) return -1;
  const int top = readSweep(picture, model_, placement, black, white, matrix, 0);
  const int bottom = readSweep(picture, model_, placement, black, white, matrix, 1);
  if (top < 0 || bottom < 0) return -1;
  ++framesRead_;
  if (top == bottom) return top;
  const double turn = static_cast<double>(model_.sweepRunMicros);
  double delta = std::fmod(
      static_cast<double>(model_.sweepStates[static_cast<std::size_t>(bottom)].startMicros -
                          model_.sweepStates[static_cast<std::size_t>(top)].startMicros),
      turn);
  if (delta < 0) delta += turn;
  ++framesApart_;
  // The nearer way round: the bottom field later (top first) or earlier.
  if (delta <= turn / 2) {
    ++topFirst_;
    intervalSumMicros_ += delta;
    return top;
  }
  intervalSumMicros_ += turn - delta;
  return bottom;
}

FieldTiming::Result FieldTiming::result() const {
  Result r;
  r.framesRead = framesRead_;
  r.framesApart = framesApart_;
  r.topFirst = topFirst_;
  r.meanIntervalMs =
      framesApart_ > 0 ? intervalSumMicros_ / static_cast<double>(framesApart_) / 1000.0 : 0;
  return r;
}
