// The speaker as 16-bit samples on the run's timeline, behind the run.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "audio/square_synth.h"
#include "speaker_level.h"

// The speaker's peak level (speaker_level.h: its range and how --level reads
// it): the highest sample of its band-limited square, the edges' overshoot
// included, as a 1 kHz tone plays it (lower pitches peak the same; above
// about 4 kHz the edges overlap and peak up to 0.7 dB higher, and at 0 dBFS
// those samples clip).
// The level the speaker plays at when none is asked for, in dBFS, at this
// sample rate (about -10.6 at 48000 Hz: a -12 dBFS square whose edges
// overshoot by 18 %).
double defaultLevelDbfs(int sampleRate);

// What the speaker played, as 16-bit samples: a SquareSynth fed with every
// speaker change at the sample of its time, and rendered behind the run so
// that every change can still be placed exactly on its sample.
class SpeakerAudio {
 public:
  // Samples are rendered in blocks of at least minBlockSamples (a smaller
  // block costs more calls, a larger one delays the sound more).
  // levelDbfs: the peak level (see above); nullopt keeps the synthesizer's
  // own level, sample for sample.
  SpeakerAudio(int sampleRate, int minBlockSamples, std::optional<double> levelDbfs = {});

  // The speaker plays divisor (0: silence) from `micros` on. Times never go
  // back, and none lies before the last renderUpTo.
  void change(int64_t micros, unsigned divisor);
  // Appends to *out the samples that can be final once the run has reached
  // `micros`: changes to come lie at or after it.
  void renderUpTo(int64_t micros, std::vector<int16_t>* out);
  // Appends every sample before the end of the run at `micros`.
  void finish(int64_t micros, std::vector<int16_t>* out);

  int64_t samplesRendered() const { return synth_.position(); }
  int64_t sampleAtMicros(int64_t micros) const { return synth_.sampleAtMicros(micros); }

 private:
  void renderTo(int64_t sample, std::vector<int16_t>* out);

  SquareSynth synth_;
  int64_t lookaheadSamples_;
  int minBlockSamples_;
  std::optional<double> gain_;  // applied to the synthesizer's samples
  std::vector<float> block_;    // one block of them, before the gain
};
