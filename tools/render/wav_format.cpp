// The 44-byte header of a 16-bit PCM WAV, mono or stereo.
#include "wav_format.h"

#include <algorithm>

namespace {

void putLittleEndian(std::string* out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out->push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

}  // namespace

std::string wavHeader(int sampleRate, int channels, uint64_t dataBytes) {
  dataBytes = std::min(dataBytes, maxWavDataBytes(channels));
  const auto frameBytes = static_cast<uint64_t>(wavFrameBytes(channels));
  std::string header;
  header.reserve(kWavHeaderBytes);
  header += "RIFF";
  putLittleEndian(&header, kWavHeaderBytes - 8 + dataBytes, 4);
  header += "WAVEfmt ";
  putLittleEndian(&header, 16, 4);  // size of the format chunk
  putLittleEndian(&header, 1, 2);   // PCM
  putLittleEndian(&header, static_cast<uint64_t>(channels), 2);
  putLittleEndian(&header, static_cast<uint64_t>(sampleRate), 4);
  putLittleEndian(&header, static_cast<uint64_t>(sampleRate) * frameBytes, 4);  // bytes a second
  putLittleEndian(&header, frameBytes, 2);  // bytes a sample frame
  putLittleEndian(&header, 16, 2);          // bits a sample
  header += "data";
  putLittleEndian(&header, dataBytes, 4);
  return header;
}
