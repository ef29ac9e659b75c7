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

// The 44-byte header of a mono 16-bit PCM WAV holding dataBytes of samples
// (at most kMaxWavDataBytes): the plain PCM format that every reader takes.
std::string wavHeader(int sampleRate, uint64_t dataBytes);
