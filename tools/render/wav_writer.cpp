// WAV header and the speaker's samples, rendered behind the run.
#include "wav_writer.h"

#include <algorithm>

namespace {

// The lowest bytes go out least significant first and higher bits are dropped: 48000 (0xBB80) in 4
// bytes becomes 80 BB 00 00.
void putLittleEndian(std::string* out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out->push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

constexpr int kChunkSamples = 4096;

}  // namespace

std::string wavHeader(int sampleRate, uint64_t dataBytes) {
  dataBytes = std::min(dataBytes, kMaxWavDataBytes);
  std::string header;
  header.reserve(kWavHeaderBytes);
  header += "RIFF";
  // The RIFF size leaves out the tag and the size field itself: 1000 bytes of samples give 44 - 8
  // + 1000 = 1036.
  putLittleEndian(&header, kWavHeaderBytes - 8 + dataBytes, 4);
  header += "WAVEfmt ";
  putLittleEndian(&header, 16, 4);  // size of the format chunk
  putLittleEndian(&header, 1, 2);   // PCM
  putLittleEndian(&header, 1, 2);   // mono
  putLittleEndian(&header, static_cast<uint64_t>(sampleRate), 4);
  putLittleEndian(&header, static_cast<uint64_t>(sampleRate) * 2, 4);  // bytes a second
  putLittleEndian(&header, 2, 2);                                      // bytes a sample frame
  putLittleEndian(&header, 16, 2);                                     // bits a sample
  header += "data";
  putLittleEndian(&header, dataBytes, 4);
  return header;
}

SpeakerAudio::SpeakerAudio(int sampleRate, int minBlockSamples)
    : synth_(sampleRate),
      lookaheadSamples_(SquareSynth::kLookaheadSamples),
      minBlockSamples_(std::max(1, minBlockSamples)) {}

void SpeakerAudio::change(int64_t micros, unsigned divisor) {
  synth_.schedule(synth_.sampleAtMicros(micros), divisor);
}

// Stays the lookahead and one sample more behind micros, since a later change cannot alter samples
// already in out. Until minBlockSamples_ are due nothing is rendered, so short steps add up to one
// block.
void SpeakerAudio::renderUpTo(int64_t micros, std::vector<int16_t>* out) {
  const int64_t safe = synth_.sampleAtMicros(micros) - lookaheadSamples_ - 1;
  if (safe - synth_.position() >= minBlockSamples_) renderTo(safe, out);
}

// Holds no lookahead back, so the changes up to micros have to be scheduled before this call.
void SpeakerAudio::finish(int64_t micros, std::vector<int16_t>* out) {
  renderTo(synth_.sampleAtMicros(micros), out);
}

void SpeakerAudio::renderTo(int64_t sample, std::vector<int16_t>* out) {
  // With 10000 samples due the blocks are 4096, 4096 and 1808; the loop relies on render() moving
  // position() on.
  while (synth_.position() < sample) {
    const int count =
        static_cast<int>(std::min<int64_t>(kChunkSamples, sample - synth_.position()));
    const std::size_t at = out->size();
    out->resize(at + static_cast<std::size_t>(count));
    synth_.render(out->data() + at, count);
  }
}
