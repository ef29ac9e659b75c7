// Readers of the render tool's Y4M and WAV streams for the tests, strict about their layout.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

// A YUV4MPEG2 stream: its header tokens and its frames' planes.
struct Y4mStream {
  std::vector<std::string> tokens;  // after "YUV4MPEG2", e.g. "W640", "C444"
  int width = 0;
  int height = 0;
  bool chroma420 = false;
  std::vector<std::string_view> frames;  // each frame's Y, Cb, Cr planes

  std::size_t lumaBytes() const { return static_cast<std::size_t>(width) * height; }
  std::size_t chromaBytes() const { return chroma420 ? lumaBytes() / 4 : lumaBytes(); }
  uint8_t luma(std::size_t frame, int x, int y) const {
    return static_cast<uint8_t>(frames[frame][static_cast<std::size_t>(y) * width + x]);
  }
  // Cb (plane 1) or Cr (plane 2) of a 4:4:4 frame at (x, y).
  uint8_t chroma(std::size_t frame, int plane, int x, int y) const {
    return static_cast<uint8_t>(frames[frame][lumaBytes() + (plane - 1) * chromaBytes() +
                                              static_cast<std::size_t>(y) * width + x]);
  }
};

// Parses bytes (kept alive by the caller); an empty string on success, else what is wrong.
inline std::string parseY4m(const std::string& bytes, Y4mStream* out) {
  const std::size_t end = bytes.find('\n');
  if (end == std::string::npos) return "no header line";
  const std::string header = bytes.substr(0, end);
  std::size_t pos = 0;
  std::vector<std::string> tokens;
  while (pos <= header.size()) {
    std::size_t next = header.find(' ', pos);
    if (next == std::string::npos) next = header.size();
    tokens.push_back(header.substr(pos, next - pos));
    pos = next + 1;
  }
  if (tokens.empty() || tokens[0] != "YUV4MPEG2") return "no YUV4MPEG2 signature";
  tokens.erase(tokens.begin());
  Y4mStream stream;
  stream.tokens = tokens;
  for (const std::string& token : tokens) {
    if (token.empty()) return "an empty header token";
    if (token[0] == 'W') stream.width = std::stoi(token.substr(1));
    if (token[0] == 'H') stream.height = std::stoi(token.substr(1));
    if (token[0] == 'C') stream.chroma420 = token == "C420";
  }
  if (stream.width <= 0 || stream.height <= 0) return "no size in the header";
  const std::size_t frameBytes = stream.lumaBytes() + 2 * stream.chromaBytes();
  pos = end + 1;
  while (pos < bytes.size()) {
    if (bytes.compare(pos, 6, "FRAME\n") != 0) return "no FRAME tag at byte " + std::to_string(pos);
    pos += 6;
    if (bytes.size() - pos < frameBytes) return "a frame cut short at byte " + std::to_string(pos);
    stream.frames.emplace_back(bytes.data() + pos, frameBytes);
    pos += frameBytes;
  }
  *out = std::move(stream);
  return "";
}

// A WAV file's header fields and its samples (16-bit mono expected).
struct WavStream {
  uint32_t riffBytes = 0;
  uint16_t format = 0;
  uint16_t channels = 0;
  uint32_t sampleRate = 0;
  uint32_t byteRate = 0;
  uint16_t blockAlign = 0;
  uint16_t bits = 0;
  uint32_t dataBytes = 0;        // as declared
  std::vector<int16_t> samples;  // every sample present, declared or not
};

inline std::string parseWav(const std::string& bytes, WavStream* out) {
  if (bytes.size() < 44) return "shorter than a WAV header";
  const auto u16 = [&](std::size_t at) {
    return static_cast<uint16_t>(static_cast<uint8_t>(bytes[at]) |
                                 static_cast<uint8_t>(bytes[at + 1]) << 8);
  };
  const auto u32 = [&](std::size_t at) {
    return static_cast<uint32_t>(u16(at) | u16(at + 2) << 16);
  };
  if (bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 8, "WAVEfmt ") != 0 || u32(16) != 16 ||
      bytes.compare(36, 4, "data") != 0) {
    return "not a plain PCM WAV header";
  }
  WavStream wav;
  wav.riffBytes = u32(4);
  wav.format = u16(20);
  wav.channels = u16(22);
  wav.sampleRate = u32(24);
  wav.byteRate = u32(28);
  wav.blockAlign = u16(32);
  wav.bits = u16(34);
  wav.dataBytes = u32(40);
  if ((bytes.size() - 44) % 2 != 0) return "an odd number of sample bytes";
  wav.samples.resize((bytes.size() - 44) / 2);
  for (std::size_t i = 0; i < wav.samples.size(); ++i)
    wav.samples[i] = static_cast<int16_t>(u16(44 + 2 * i));
  *out = std::move(wav);
  return "";
}
