// Tests of the band-limited speaker square wave: pitch, aliasing, level, clicks and timing.
#include "audio/square_synth.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

namespace {

constexpr int kRate = 48000;
constexpr double kPi = 3.14159265358979323846;

std::vector<float> renderAll(SquareSynth& synth, int frames) {
  std::vector<float> out(static_cast<std::size_t>(frames));
  synth.render(out.data(), frames);
  return out;
}

// A steady tone of `hz` (through the PC divisor) from sample 0.
std::vector<float> steadyTone(unsigned hz, int frames) {
  SquareSynth synth(kRate);
  synth.schedule(0, SquareSynth::kTimerHz / hz);
  return renderAll(synth, frames);
}

// Magnitude of the Blackman-Harris windowed spectrum at `hz`.
double magnitudeAt(const std::vector<float>& x, std::size_t begin, std::size_t count, double hz) {
  std::complex<double> sum = 0.0;
  for (std::size_t n = 0; n < count; ++n) {
    double t = static_cast<double>(n) / (count - 1);
    double w = 0.35875 - 0.48829 * std::cos(2 * kPi * t) + 0.14128 * std::cos(4 * kPi * t) -
               0.01168 * std::cos(6 * kPi * t);
    sum += w * x[begin + n] * std::polar(1.0, -2 * kPi * hz * n / kRate);
  }
  return std::abs(sum);
}

// Pitch from the rising zero crossings, interpolated between samples. Good
// to a few ppm: at 20 kHz a straight line through two samples 2.4 samples
// per cycle apart misplaces a crossing by up to a tenth of a sample.
double crossingHz(const std::vector<float>& x, std::size_t begin) {
  double first = -1, last = -1;
  int crossings = 0;
  for (std::size_t n = begin + 1; n < x.size(); ++n) {
    if (x[n - 1] < 0 && x[n] >= 0) {
      double at = (n - 1) + x[n - 1] / (x[n - 1] - x[n]);
      if (first < 0) first = at;
      last = at;
      ++crossings;
    }
  }
  return (crossings - 1) * kRate / (last - first);
}

// Phase of the fundamental near `hz` in a windowed stretch of x.
double phaseAt(const std::vector<float>& x, std::size_t begin, std::size_t count, double hz) {
  std::complex<double> sum = 0.0;
  for (std::size_t n = 0; n < count; ++n) {
    double t = static_cast<double>(n) / (count - 1);
    double w = 0.35875 - 0.48829 * std::cos(2 * kPi * t) + 0.14128 * std::cos(4 * kPi * t) -
               0.01168 * std::cos(6 * kPi * t);
    sum += w * x[begin + n] * std::polar(1.0, -2 * kPi * hz * (begin + n) / kRate);
  }
  return std::arg(sum);
}

// Pitch to a small fraction of a ppm: the zero crossings give it roughly,
// and the drift of the fundamental's phase between two stretches a second
// apart corrects it (the crossings are close enough that the drift stays
// within half a turn).
double measuredHz(const std::vector<float>& x, std::size_t begin) {
  double rough = crossingHz(x, begin);
  const std::size_t stretch = kRate / 2;
  double drift = phaseAt(x, begin + kRate, stretch, rough) - phaseAt(x, begin, stretch, rough);
  drift = std::remainder(drift, 2 * kPi);
  return rough + drift / (2 * kPi);
}

double largestJump(const std::vector<float>& x, std::size_t begin, std::size_t end) {
  double jump = 0;
  for (std::size_t n = begin + 1; n < end; ++n)
    jump = std::max(jump, std::fabs(double(x[n]) - x[n - 1]));
  return jump;
}

TEST(SquareSynth, PitchIsTheTimerRateOverTheDivisor) {
  for (unsigned hz : {20u, 440u, 1000u, 12345u, 20000u}) {
    unsigned divisor = SquareSynth::kTimerHz / hz;
    double expected = static_cast<double>(SquareSynth::kTimerHz) / divisor;
    std::vector<float> x = steadyTone(hz, 2 * kRate + 2000);
    EXPECT_NEAR(measuredHz(x, 1000), expected, expected * 1e-7) << hz << " Hz";
  }
  // The classic figure: 1000 Hz gives divisor 1193 and 1000.15 Hz.
  EXPECT_NEAR(measuredHz(steadyTone(1000, 2 * kRate + 2000), 1000), 1000.152, 0.002);
}

TEST(SquareSynth, AliasesStayFarBelowTheFundamental) {
  for (unsigned hz : {20000u, 15000u, 7000u, 3100u}) {
    double f = static_cast<double>(SquareSynth::kTimerHz) / (SquareSynth::kTimerHz / hz);
    std::vector<float> x = steadyTone(hz, kRate + 2000);
    double fundamental = magnitudeAt(x, 1000, kRate, f);
    for (int k = 3; k < 200; k += 2) {
      double partial = k * f;
      if (partial < kRate / 2.0) continue;  // a true harmonic, not an alias
      double alias = std::fabs(partial - kRate * std::round(partial / kRate));
      bool nearHarmonic = false;
      for (int m = 1; m * f < kRate / 2.0; m += 2) nearHarmonic |= std::fabs(alias - m * f) < 30;
      if (nearHarmonic || alias < 20) continue;
      double db = 20 * std::log10(magnitudeAt(x, 1000, kRate, alias) / fundamental);
      EXPECT_LT(db, -70) << hz << " Hz tone, partial " << k << " folds to " << alias << " Hz";
    }
  }
}

TEST(SquareSynth, LevelIsAboutMinus12dBFS) {
  std::vector<float> x = steadyTone(1000, kRate);
  double sum = 0;
  for (std::size_t n = 1000; n < x.size(); ++n) sum += double(x[n]) * x[n];
  double rmsDb = 10 * std::log10(sum / (x.size() - 1000));
  EXPECT_NEAR(rmsDb, -12, 0.5);
  // The 20 kHz tone passes the band limit unattenuated: its sine has the
  // square's fundamental amplitude 4/pi of the level.
  std::vector<float> high = steadyTone(20000, kRate);
  double peak = 0;
  for (std::size_t n = 1000; n < high.size(); ++n)
    peak = std::max(peak, std::fabs(double(high[n])));
  EXPECT_NEAR(peak, 4 / kPi * SquareSynth::kAmplitude, 0.01);
}

// 50 Hz has edges about 480 samples apart, so start, stop and change can be
// placed where no edge is near and any jump would be a click.
TEST(SquareSynth, StartStopAndChangeAreClickFree) {
  constexpr unsigned kLow = SquareSynth::kTimerHz / 50;
  constexpr unsigned kHigher = SquareSynth::kTimerHz / 60;
  SquareSynth synth(kRate);
  synth.schedule(1000, kLow);           // starts high; first edge 480 later
  synth.schedule(1240, kHigher);        // mid high half, phase kept
  synth.schedule(1000 + 960 + 100, 0);  // just after the up edge, mid high half
  std::vector<float> x = renderAll(synth, 4000);
  constexpr double kBound = 0.01;
  EXPECT_LT(largestJump(x, 900, 1200), kBound) << "start";
  EXPECT_LT(largestJump(x, 1180, 1300), kBound) << "change";
  EXPECT_LT(largestJump(x, 2040, 2300), kBound) << "stop";
  // The change kept the phase: the level stayed high through it.
  for (std::size_t n = 1100; n < 1300; ++n) ASSERT_GT(x[n], 0.2f) << n;
  // Silent before the start and after the fall.
  EXPECT_EQ(largestJump(x, 0, 1000), 0.0);
  EXPECT_EQ(largestJump(x, 2400, 4000), 0.0);
  EXPECT_EQ(x[999], 0.0f);
  EXPECT_NE(x[1000], 0.0f);
}

// Half amplitude is reached at the same offset after the start and after the
// stop, so the scheduled length is the heard length. A fresh 50 Hz tone
// starts high and stays there for 480 samples, so its rise is the level over
// kAmplitude; its fall is the level over that of a tone that keeps sounding.
TEST(SquareSynth, A15msTickLasts15msToTheSample) {
  constexpr unsigned kDivisor = SquareSynth::kTimerHz / 50;
  const int start = 4800;
  const int stop = start + 15 * kRate / 1000;
  SquareSynth tick(kRate), steady(kRate);
  tick.schedule(start, kDivisor);
  tick.schedule(stop, 0);
  steady.schedule(start, kDivisor);
  std::vector<float> a = renderAll(tick, 8000), b = renderAll(steady, 8000);
  int firstNonZero = -1, riseHalf = -1, fallHalf = -1;
  for (int n = 0; n < 8000; ++n) {
    if (firstNonZero < 0 && a[n] != 0.0f) firstNonZero = n;
    if (riseHalf < 0 && a[n] >= 0.5 * SquareSynth::kAmplitude) riseHalf = n;
    if (n < start + 200 || std::fabs(b[n]) < 0.1) continue;
    if (fallHalf < 0 && a[n] / b[n] <= 0.5) fallHalf = n;
  }
  EXPECT_EQ(firstNonZero, start);
  ASSERT_GT(riseHalf, start);
  EXPECT_LT(riseHalf, start + 480);  // within the first high half-cycle
  EXPECT_EQ(fallHalf - riseHalf, stop - start);
  EXPECT_EQ(tick.sampleAtMicros(15000), 720);
  EXPECT_EQ(tick.sampleAtMicros(1010), 48);  // 48.48 rounds down
  EXPECT_EQ(tick.sampleAtMicros(1011), 49);  // 48.528 rounds up
}

TEST(SquareSynth, BlockSizeDoesNotChangeTheSamples) {
  auto schedule = [](SquareSynth& s) {
    s.schedule(10, 1193);
    s.schedule(3000, 2982);
    s.schedule(3500, 0);
    s.schedule(30000, 59);
    s.schedule(30001, 100);
    s.schedule(31000, 0);
  };
  SquareSynth whole(kRate);
  schedule(whole);
  std::vector<float> expected = renderAll(whole, 40000);
  for (int block : {1, 7, 512, 1024}) {
    SquareSynth pieces(kRate);
    schedule(pieces);
    std::vector<float> got(40000);
    for (int at = 0; at < 40000; at += block)
      pieces.render(got.data() + at, std::min(block, 40000 - at));
    ASSERT_EQ(got, expected) << "blocks of " << block;
  }
  EXPECT_TRUE(whole.quiet());
}

}  // namespace

// The look-ahead the window and the WAV export schedule behind is the one the
// generator really keeps: a change at the first schedulable sample lands.
TEST(SquareSynth, LookaheadConstantIsTheGeneratorsLead) {
  for (int rate : {8000, 44100, 48000, 192000}) {
    SquareSynth synth(rate);
    synth.schedule(0, 1193);
    std::vector<int16_t> out(100);
    synth.render(out.data(), static_cast<int>(out.size()));
    EXPECT_EQ(synth.earliestSchedulable() - synth.position(), SquareSynth::kLookaheadSamples)
        << rate << " Hz";
  }
}
