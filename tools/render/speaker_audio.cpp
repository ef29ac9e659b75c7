// The speaker's samples, rendered behind the run so every change lands on its sample.
#include "speaker_audio.h"

#include <algorithm>
#include <cmath>

namespace {

// Turns timed divisor changes into 16-bit samples appended to the caller's vector. change() only
// schedules; renderUpTo() renders what later changes can no longer alter, and finish() renders the
// held-back tail. Both go through renderTo(), which continues from the synthesizer's own position,
// so no sample is produced twice.
constexpr int kChunkSamples = 4096;
// The tone whose peak the level names: 1193181 / 1193 = 1000.15 Hz.
constexpr unsigned kReferenceDivisor = 1193;
constexpr int kReferenceMs = 50;

// The highest sample of the reference tone, as a fraction of full scale.
double referencePeak(int sampleRate) {
  SquareSynth synth(sampleRate);
  synth.schedule(0, kReferenceDivisor);
  std::vector<float> samples(static_cast<std::size_t>(sampleRate) * kReferenceMs / 1000);
  synth.render(samples.data(), static_cast<int>(samples.size()));
  double peak = 0.0;
  for (const float v : samples) peak = std::max(peak, static_cast<double>(std::fabs(v)));
  return peak;
}

}  // namespace

double defaultLevelDbfs(int sampleRate) { return 20.0 * std::log10(referencePeak(sampleRate)); }

SpeakerAudio::SpeakerAudio(int sampleRate, int minBlockSamples, std::optional<double> levelDbfs)
    : synth_(sampleRate),
      lookaheadSamples_(SquareSynth::kLookaheadSamples),
      minBlockSamples_(std::max(1, minBlockSamples)) {
  // A ratio of wanted to natural peak: at 48000 Hz, -6 dBFS is 0.501 and the natural peak about
  // 0.295, so the gain is about 1.70.
  if (levelDbfs) gain_ = std::pow(10.0, *levelDbfs / 20.0) / referencePeak(sampleRate);
}

void SpeakerAudio::change(int64_t micros, unsigned divisor) {
  synth_.schedule(synth_.sampleAtMicros(micros), divisor);
}

void SpeakerAudio::renderUpTo(int64_t micros, std::vector<int16_t>* out) {
  // Early in a run this is negative; the minimum block of at least 1 then keeps anything from
  // being rendered.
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
    // The old size is kept as an offset, since resize() may move the buffer.
    const std::size_t at = out->size();
    out->resize(at + static_cast<std::size_t>(count));
    if (!gain_) {
      synth_.render(out->data() + at, count);
      continue;
    }
    block_.resize(static_cast<std::size_t>(count));
    synth_.render(block_.data(), count);
    for (int i = 0; i < count; ++i) {
      // Clamped before the conversion, so a peak above full scale clips at 32767 instead of
      // overflowing int16_t.
      const double v = std::clamp(block_[static_cast<std::size_t>(i)] * *gain_, -1.0, 1.0);
      (*out)[at + static_cast<std::size_t>(i)] = static_cast<int16_t>(std::lround(v * 32767.0));
    }
  }
}
