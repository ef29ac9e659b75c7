// The WAV container of the audio output: limits and the 44-byte header.
#pragma once

#include <cstdint>
#include <string>

constexpr int kDefaultSampleRate = 48000;
constexpr int kMinSampleRate = 8000;
constexpr int kMaxSampleRate = 192000;
constexpr int kWavHeaderBytes = 44;
// The most sample bytes a WAV can declare: the RIFF size (36 + data) must
// fit in 32 bits, and the data holds whole 2-byte samples.
constexpr uint64_t kMaxWavDataBytes = 0xFFFFFFFFull - (kWavHeaderBytes - 8) - 1;
// Mono, or stereo with the same sound in both channels.
constexpr int kMaxWavChannels = 2;

// The bytes of one sample frame: a 16-bit sample for each channel.
constexpr int wavFrameBytes(int channels) { return 2 * channels; }
// The most sample bytes a WAV of `channels` can declare, in whole frames.
constexpr uint64_t maxWavDataBytes(int channels) {
  return kMaxWavDataBytes / wavFrameBytes(channels) * wavFrameBytes(channels);
}

// The 44-byte header of a 16-bit PCM WAV of `channels` holding dataBytes of
// samples (at most maxWavDataBytes): the plain PCM format that every reader
// takes.
std::string wavHeader(int sampleRate, int channels, uint64_t dataBytes);
