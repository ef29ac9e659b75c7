// The PC speaker as a band-limited square wave: edges from a windowed-sinc step table.
#include "audio/square_synth.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace {

// The band-limited step spans 2 * kHalfTaps samples around the edge. With a
// Kaiser window of beta 9 (about 90 dB stopband) the transition band is 6%
// of the sample rate wide; its middle sits at 47%, so at 48 kHz the passband
// is flat to 21 kHz and everything from 24 kHz up is 90 dB down.
constexpr int kHalfTaps = SquareSynth::kHalfTaps;
constexpr int kTaps = 2 * kHalfTaps;
constexpr int kPhases = 512;      // table rows per sample, interpolated linearly
constexpr double kCutoff = 0.47;  // of the sample rate
constexpr double kKaiserBeta = 9.0;
constexpr int kRingSize = 128;  // holds every sample an edge can still reach
static_assert(kRingSize > kTaps);
constexpr double kPi = 3.14159265358979323846;

// Zeroth-order modified Bessel function of the first kind.
// The series is summed until a term no longer changes the sum: past
// k = x / 2 the terms only shrink, so none after it could.
double besselI0(double x) {
  double sum = 1.0;
  double term = 1.0;
  for (int k = 1; k < 50; ++k) {
    term *= (x / (2.0 * k)) * (x / (2.0 * k));
    if (sum + term == sum && 2.0 * k > x) break;
    sum += term;
  }
  return sum;
}

// residual[p][j]: the band-limited step minus the ideal step, at the time
// (j - kHalfTaps) + p / kPhases samples after the edge.
using StepTable = std::vector<std::array<double, kTaps>>;

StepTable buildStepTable() {
  const int points = kTaps * kPhases;
  std::vector<double> impulse(points + 1);
  const double windowScale = besselI0(kKaiserBeta);
  // The impulse is even about its middle, and t, r and x change only their
  // sign across it (exactly, as i / kPhases is exact): each half computed
  // once gives the very same values as the whole.
  for (int i = 0; i <= points / 2; ++i) {
    double t = static_cast<double>(i) / kPhases - kHalfTaps;  // samples
    double r = t / kHalfTaps;
    double window = besselI0(kKaiserBeta * std::sqrt(std::max(0.0, 1.0 - r * r))) / windowScale;
    double x = 2.0 * kCutoff * t;
    double sinc = (x == 0.0) ? 1.0 : std::sin(kPi * x) / (kPi * x);
    impulse[i] = window * sinc;
    impulse[points - i] = impulse[i];
  }
  // The running integral (trapezoids), normalised to end at exactly 1.
  std::vector<double> integral(points + 1);
  integral[0] = 0.0;
  for (int i = 1; i <= points; ++i)
    integral[i] = integral[i - 1] + 0.5 * (impulse[i - 1] + impulse[i]);
  double total = integral[points];
  StepTable table(kPhases + 1);
  for (int p = 0; p <= kPhases; ++p) {
    for (int j = 0; j < kTaps; ++j) {
      int i = j * kPhases + p;
      double step = (i <= points) ? integral[i] / total : 1.0;
      // An edge falls within the sample before the one at j = kHalfTaps
      // (0 <= fractionAfter < 1), so that sample and the ones after it hold
      // the new level in every row. The last row (p = kPhases) only serves as
      // the interpolation partner of the row before it and must agree with it.
      double ideal = j >= kHalfTaps ? 1.0 : 0.0;
      table[p][j] = step - ideal;
    }
  }
  return table;
}

const StepTable& stepTable() {
  static const StepTable table = buildStepTable();
  return table;
}

}  // namespace

SquareSynth::SquareSynth(int sampleRate)
    : sampleRate_(sampleRate),
      rampSamples_(std::max(1, static_cast<int>(std::lround(kRampMs * sampleRate / 1000.0)))),
      pending_(kRingSize, 0.0) {
  stepTable();
}

int64_t SquareSynth::sampleAtMicros(int64_t micros) const {
  // Nearest sample, halves up; exact in integers for any run length.
  int64_t scaled = micros * sampleRate_;
  int64_t sample = scaled / 1000000;
  int64_t rest = scaled % 1000000;
  if (rest < 0) {
    rest += 1000000;
    --sample;
  }
  if (rest * 2 >= 1000000) ++sample;
  return sample;
}

void SquareSynth::schedule(int64_t atSample, unsigned divisor) {
  // Changes at the same sample keep their order; the last one wins.
  auto at = std::upper_bound(changes_.begin(), changes_.end(), atSample,
                             [](int64_t sample, const Change& c) { return sample < c.atSample; });
  changes_.insert(at, Change{atSample, divisor});
}

bool SquareSynth::silentAndFlushed() const {
  // Every contribution of the last sounding sample has been output.
  return divisor_ == 0 && rampStep_ == 0 && !rising_ && generatorPos_ > lastActive_ + kTaps + 1;
}

bool SquareSynth::quiet() const { return changes_.empty() && silentAndFlushed(); }

void SquareSynth::applyChange(unsigned divisor) {
  double hz = divisor == 0 ? 0.0 : static_cast<double>(kTimerHz) / divisor;
  // A tone at or above half the sample rate has no partial left after band
  // limiting: it sounds as silence.
  if (divisor == 0 || hz >= 0.5 * sampleRate_) {
    divisor_ = 0;
    rising_ = false;
    return;
  }
  if (divisor_ == 0 && rampPos_ == 0.0) phase_ = 0.0;  // a fresh tone starts high
  divisor_ = divisor;
  increment_ = hz / sampleRate_;
  rising_ = true;
}

void SquareSynth::addStep(double fractionAfter, double height) {
  const StepTable& table = stepTable();
  double row = fractionAfter * kPhases;
  int p = std::min(kPhases - 1, static_cast<int>(row));
  double mix = row - p;
  const auto& a = table[p];
  const auto& b = table[p + 1];
  int64_t first = generatorPos_ - kHalfTaps;
  for (int j = 0; j < kTaps; ++j) {
    double value = a[j] + (b[j] - a[j]) * mix;
    pending_[static_cast<std::size_t>((first + j) & (kRingSize - 1))] += height * value;
  }
  lastActive_ = generatorPos_;
}

void SquareSynth::generate() {
  bool started = false;
  while (!changes_.empty() && changes_.front().atSample <= generatorPos_) {
    bool wasSilent = divisor_ == 0 && rampPos_ == 0.0;
    applyChange(changes_.front().divisor);
    changes_.pop_front();
    started = started || (wasSilent && divisor_ != 0);
  }

  if (rising_) {
    rampStep_ = std::min(rampSamples_, rampStep_ + 1);
  } else if (rampStep_ > 0) {
    --rampStep_;
  }
  rampPos_ = static_cast<double>(rampStep_) / rampSamples_;
  double gain = 0.5 - 0.5 * std::cos(kPi * rampPos_);

  if (rampStep_ == 0 && !rising_) {
    // Silent: the fall is over (or never began).
    divisor_ = 0;
    increment_ = 0.0;
    phase_ = 0.0;
  } else {
    if (!started) {
      double next = phase_ + increment_;
      double height = 2.0 * kAmplitude * gain;
      // Every half-cycle boundary passed since the previous sample is an edge:
      // down at .5, up at whole cycles.
      for (double edge = std::floor(phase_ * 2.0) * 0.5 + 0.5; edge <= next; edge += 0.5) {
        bool down = std::fmod(edge, 1.0) != 0.0;
        addStep((next - edge) / increment_, down ? -height : height);
      }
      phase_ = next - std::floor(next);
    }
    double level = phase_ < 0.5 ? kAmplitude : -kAmplitude;
    pending_[static_cast<std::size_t>(generatorPos_ & (kRingSize - 1))] += level * gain;
    lastActive_ = generatorPos_;
  }
  ++generatorPos_;
}

float SquareSynth::nextSample() {
  while (generatorPos_ <= outputPos_ + kHalfTaps) generate();
  auto slot = static_cast<std::size_t>(outputPos_ & (kRingSize - 1));
  double value = pending_[slot];
  pending_[slot] = 0.0;
  ++outputPos_;
  return static_cast<float>(value);
}

void SquareSynth::render(float* out, int frames) {
  int i = 0;
  while (i < frames) {
    // Nothing sounding and nothing due in this block: skip straight ahead.
    if (silentAndFlushed()) {
      int64_t until = changes_.empty() ? INT64_MAX : changes_.front().atSample;
      int64_t skip = std::min<int64_t>(frames - i, until - generatorPos_);
      if (skip > 0) {
        std::fill(out + i, out + i + skip, 0.0f);
        outputPos_ += skip;
        generatorPos_ += skip;
        i += static_cast<int>(skip);
        continue;
      }
    }
    out[i++] = nextSample();
  }
}

void SquareSynth::render(int16_t* out, int frames) {
  std::vector<float> buffer(static_cast<std::size_t>(frames));
  render(buffer.data(), frames);
  for (int i = 0; i < frames; ++i) {
    double v = std::clamp(static_cast<double>(buffer[i]), -1.0, 1.0) * 32767.0;
    out[i] = static_cast<int16_t>(std::lround(v));
  }
}
