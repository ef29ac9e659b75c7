// The speaker's samples, rendered behind the run so every change lands on its sample.
#include "speaker_audio.h"

#include <algorithm>

namespace {

constexpr int kChunkSamples = 4096;

}  // namespace

SpeakerAudio::SpeakerAudio(int sampleRate, int minBlockSamples)
    : synth_(sampleRate),
      lookaheadSamples_(SquareSynth::kLookaheadSamples),
      minBlockSamples_(std::max(1, minBlockSamples)) {}

void SpeakerAudio::change(int64_t micros, unsigned divisor) {
  synth_.schedule(synth_.sampleAtMicros(micros), divisor);
}

void SpeakerAudio::renderUpTo(int64_t micros, std::vector<int16_t>* out) {
  const int64_t safe = synth_.sampleAtMicros(micros) - lookaheadSamples_ - 1;
  if (safe - synth_.position() >= minBlockSamples_) renderTo(safe, out);
}

void SpeakerAudio::finish(int64_t micros, std::vector<int16_t>* out) {
  renderTo(synth_.sampleAtMicros(micros), out);
}

void SpeakerAudio::renderTo(int64_t sample, std::vector<int16_t>* out) {
  while (synth_.position() < sample) {
    const int count =
        static_cast<int>(std::min<int64_t>(kChunkSamples, sample - synth_.position()));
    const std::size_t at = out->size();
    out->resize(at + static_cast<std::size_t>(count));
    synth_.render(out->data() + at, count);
  }
}
