// The PC speaker as a band-limited square wave, rendered sample by sample.
//
// The speaker plays 1193181 / divisor Hz; divisor 0 is silence. Changes are
// scheduled at sample positions and take effect exactly there: a tone starts
// rising at its sample, a frequency change keeps the phase, silence starts a
// fall. Rises and falls are raised-cosine ramps of kRampMs, so a tone
// scheduled from sample a to sample b is at half amplitude exactly b - a
// samples apart, and its first non-zero sample is a. Edges are band-limited
// steps from a windowed-sinc table, centred on their exact time (the table's
// look-ahead is taken inside the synthesizer, so output sample n is the
// speaker at sample time n). No other filter is applied: the passband is flat
// up to 20 kHz at 48 kHz and there is no DC blocker.
//
// Portable and deterministic: the same schedule gives the same samples.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "platform.h"  // kTimerHz

class SquareSynth {
 public:
  static constexpr unsigned kTimerHz = ::kTimerHz;
  // Peak level of the square, about -12 dBFS.
  static constexpr double kAmplitude = 0.25;
  static constexpr double kRampMs = 2.0;
  // Half the length of the band-limited step, in samples.
  static constexpr int kHalfTaps = 48;
  // How far the generator runs ahead of the output: a change can be placed
  // no earlier than this many samples after the next sample render() writes.
  // The window's sound and the WAV export both schedule behind it.
  static constexpr int kLookaheadSamples = kHalfTaps;

  explicit SquareSynth(int sampleRate);

  int sampleRate() const { return sampleRate_; }
  // The sample position that `micros` after sample 0 falls on (nearest).
  int64_t sampleAtMicros(int64_t micros) const;

  // From sample `atSample` on, the speaker plays divisor (0: silence).
  // Changes may be scheduled in any order; one at a sample already rendered
  // (or inside the look-ahead) takes effect as soon as it still can.
  void schedule(int64_t atSample, unsigned divisor);

  // Renders the next `frames` samples.
  void render(float* out, int frames);
  void render(int16_t* out, int frames);

  // The position of the next sample render() writes.
  int64_t position() const { return outputPos_; }
  // The earliest sample a change scheduled now can still take effect at.
  int64_t earliestSchedulable() const { return generatorPos_; }
  // True when nothing sounds and no change is waiting.
  bool quiet() const;

 private:
  struct Change {
    int64_t atSample;
    unsigned divisor;
  };

  float nextSample();
  void generate();  // advances the generator by one sample
  void applyChange(unsigned divisor);
  void addStep(double fractionAfter, double height);
  bool silentAndFlushed() const;

  int sampleRate_;
  int rampSamples_;
  std::deque<Change> changes_;

  // The generator runs kHalfTaps samples ahead of the output.
  int64_t generatorPos_ = 0;
  int64_t outputPos_ = 0;
  int64_t lastActive_ = INT64_MIN / 2;  // last sample that sounded or took an edge
  double phase_ = 0.0;                  // 0..1, high in the first half
  double increment_ = 0.0;              // cycles per sample; 0 while silent
  unsigned divisor_ = 0;
  bool rising_ = false;
  int rampStep_ = 0;             // 0 silent .. rampSamples_ full level
  double rampPos_ = 0.0;         // rampStep_ / rampSamples_
  std::vector<double> pending_;  // ring of output sums, indexed by sample
};
