// The ident's cells sampled at the card's placement, and the frame numbers counted.
#include "ident_reading.h"

#include "gfx/ident_drawing.h"

std::optional<uint32_t> readIdentNumber(const Picture& picture, const CardPlacement& placement,
                                        double black, double white) {
  const double threshold = (black + white) / 2;
  // The whole code must lie inside the frame, its cells at least 2 pixels.
  const double left = placement.captureX(identCodeCellLeftPx(0));
  const double top = placement.captureY(identCodeCellTopPx(0));
  const double right = placement.captureX(identCodeCellLeftPx(kIdentCodeColumns));
  const double bottom = placement.captureY(identCodeCellTopPx(kIdentCodeRows));
  if (left < 0 || top < 0 || right > picture.width || bottom > picture.height ||
      placement.scaleX * kIdentCodeCellPx < 2 || placement.scaleY * kIdentCodeCellPx < 2) {
    return std::nullopt;
  }
  IdentCodeCells cells{};
  for (int r = 0; r < kIdentCodeRows; ++r) {
    for (int c = 0; c < kIdentCodeColumns; ++c) {
      // The mean of nine points over the middle of the cell, clear of the
      // edges that scaling and codecs blur.
      double sum = 0;
      for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
          const double x = identCodeCellLeftPx(c) + 2.0 + 2.0 * i;
          const double y = identCodeCellTopPx(r) + 2.0 + 2.0 * j;
          sum += picture.lumaSample(placement.captureX(x) - 0.5, placement.captureY(y) - 0.5);
        }
      }
      cells[r][c] = sum / 9 > threshold;
    }
  }
  return readIdentCode(cells);
}

void IdentTiming::note(TimingEvent event) {
  if (events_.size() < kMaxEvents) events_.push_back(event);
}

void IdentTiming::take(int64_t frame, std::optional<uint32_t> number) {
  if (!number) return;
  ++framesRead_;
  if (firstFrame_ < 0) {
    firstFrame_ = frame;
    firstNumber_ = *number;
  } else {
    // The step from the last number read, taken the short way round the
    // code's range.
    constexpr int64_t kModulus = kIdentCodeModulus;
    int64_t step = (static_cast<int64_t>(*number) - lastNumber_ + kModulus) % kModulus;
    if (step > kModulus / 2) step -= kModulus;
    spanned_ += step;
    const int64_t frames = frame - lastFrame_;
    if (step > frames) {
      dropped_ += step - frames;
      note({TimingEvent::Kind::Dropped, frame, static_cast<int>(step - frames), lastFrame_});
    } else if (step < frames) {
      repeated_ += frames - step;
      note({TimingEvent::Kind::Repeated, frame, static_cast<int>(frames - step), lastFrame_});
    }
  }
  lastFrame_ = frame;
  lastNumber_ = *number;
}
