// A WAV reader that keeps a few milliseconds of sound, for tone onsets over any length of capture.
#include "wav_onsets.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <deque>

#include "audio/square_synth.h"

namespace {

// Level is the absolute sample value, so 0.01 applies alike to positive and negative swings.
constexpr double kSilenceLevel = 0.01;  // of full scale
// A threshold tied to the tone's own peak keeps the time found from shifting with loudness: a tone
// peaking at 0.5 is timed where it reaches 0.15, one peaking at 0.1 where it reaches 0.03.
constexpr double kOnsetFraction = 0.3;
constexpr double kPeakWindowSec = 0.005;
constexpr double kQuietBeforeSec = 0.3;
constexpr int kMinRate = 1000;
constexpr int kMaxRate = 768000;

// Reads forward only and never seeks, so a pipe serves as well as a file. The descriptor is
// borrowed and stays open.
class ByteStream {
 public:
  explicit ByteStream(int fd) : fd_(fd) {}
  // Reads up to `bytes`; returns how many were read (short at the end).
  std::size_t read(uint8_t* out, std::size_t bytes) {
    std::size_t done = 0;
    while (done < bytes) {
      const ssize_t got = ::read(fd_, out + done, bytes - done);
      // An interrupted read is tried again; any other error ends the loop just as the end of input
      // does, and the caller sees only a short count.
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      done += static_cast<std::size_t>(got);
    }
    return done;
  }
  bool skip(uint64_t bytes) {
    uint8_t scratch[4096];
    while (bytes > 0) {
      const std::size_t step = static_cast<std::size_t>(std::min<uint64_t>(bytes, sizeof scratch));
      if (read(scratch, step) != step) return false;
      bytes -= step;
    }
    return true;
  }

 private:
  int fd_;
};

// Bytes are widened before the shift, since a top byte of 128 or more shifted by 24 would not fit
// a signed int.
uint32_t le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

}  // namespace

// At 48000 Hz the window is 241 samples and the quiet needed 14400. The added 1 keeps the window
// from ever being empty.
OnsetFinder::OnsetFinder(int sampleRate, std::vector<double>* onsets)
    : rate_(sampleRate),
      window_(static_cast<int64_t>(kPeakWindowSec * sampleRate) + 1),
      quiet_(static_cast<int64_t>(kQuietBeforeSec * sampleRate)),
      onsets_(onsets) {}

void OnsetFinder::take(double sample) {
  const double level = std::abs(sample);
  // While a tone's window is filling, every level is held, quiet ones too, because the peak is not
  // known until the window is full.
  if (collecting_) {
    held_.push_back(level);
    if (static_cast<int64_t>(held_.size()) >= window_) finishOnset();
  } else if (level >= kSilenceLevel) {
    // Sound after a shorter quiet only restarts the count, so the zero crossings within a tone do
    // not start new ones. The count begins at 0, so a tone in the first 300 ms of the input is not
    // reported either.
    if (quietRun_ >= quiet_) {
      collecting_ = true;
      start_ = position_;
      held_.assign(1, level);
    }
    quietRun_ = 0;
  } else {
    ++quietRun_;
  }
  // Advanced last, so that start_ holds the zero-based index of the sample that set the window
  // off.
  ++position_;
}

void OnsetFinder::finish() {
  if (collecting_) finishOnset();
}

void OnsetFinder::finishOnset() {
  const double peak = *std::max_element(held_.begin(), held_.end());
  std::size_t first = 0;
  while (first < held_.size() && held_[first] < kOnsetFraction * peak) ++first;
  // Between the sample below and the one at the level, linearly.
  double at = static_cast<double>(start_ + static_cast<int64_t>(first));
  // With levels 0.1 then 0.4 around a threshold of 0.3, the onset moves back by 0.1 / 0.3, a third
  // of a sample. When the first held sample is already at the threshold there is nothing before it
  // to interpolate from.
  if (first > 0 && first < held_.size()) {
    const double a = held_[first - 1];
    const double b = held_[first];
    at -= (b - kOnsetFraction * peak) / std::max(b - a, 1e-12);
  }
  onsets_->push_back(at / rate_);
  collecting_ = false;
  // The quiet before the next tone is counted from the end of this window, not from its start.
  quietRun_ = 0;
  held_.clear();
}

// Walks the chunks in stream order and returns at the first data chunk. *out should come in fresh:
// samples is added to, and the lag is taken off every onset in the list.
bool readWavOnsets(int fd, WavOnsets* out, std::string* error) {
  ByteStream in(fd);
  uint8_t header[12];
  if (in.read(header, 12) != 12 || std::memcmp(header, "RIFF", 4) != 0 ||
      std::memcmp(header + 8, "WAVE", 4) != 0) {
    *error = "not a WAV file (no RIFF/WAVE header)";
    return false;
  }
  int format = 0;
  int bits = 0;
  uint32_t declaredRate = 0;
  bool haveFormat = false;
  for (;;) {
    uint8_t chunk[8];
    if (in.read(chunk, 8) != 8) {
      *error = "the WAV file has no data chunk";
      return false;
    }
    const uint32_t size = le32(chunk + 4);
    if (std::memcmp(chunk, "fmt ", 4) == 0) {
      uint8_t fmt[40] = {};
      // The upper bound keeps the read inside fmt; the lower one makes sure the fields up to the
      // bit depth at offset 14 are there.
      if (size < 16 || size > sizeof fmt || in.read(fmt, size) != size) {
        *error = "the WAV format chunk is malformed";
        return false;
      }
      format = le16(fmt);
      out->channels = le16(fmt + 2);
      declaredRate = le32(fmt + 4);
      // Capped so that a huge declared rate cannot turn negative in the int; declaredRate keeps
      // the real figure for the message below.
      out->sampleRate = static_cast<int>(std::min<uint32_t>(declaredRate, INT32_MAX));
      bits = le16(fmt + 14);
      // WAVE_FORMAT_EXTENSIBLE names the real format in its sub-format.
      if (format == 0xFFFE && size >= 26) format = le16(fmt + 24);
      // Chunks are padded to an even length. If the pad byte is missing, the next chunk header
      // read fails and reports it.
      if (size % 2 == 1) in.skip(1);
      haveFormat = true;
      continue;
    }
    if (std::memcmp(chunk, "data", 4) != 0) {
      if (!in.skip(size + (size % 2))) {
        *error = "the WAV file ends inside a chunk";
        return false;
      }
      continue;
    }
    if (!haveFormat) {
      *error = "the WAV data comes before its format";
      return false;
    }
    const bool integer = format == 1 && (bits == 8 || bits == 16 || bits == 24 || bits == 32);
    const bool floating = format == 3 && bits == 32;
    if (!integer && !floating) {
      *error = "WAV sample format not taken (format " + std::to_string(format) + ", " +
               std::to_string(bits) + " bits): give PCM of 8, 16, 24 or 32 bits or 32-bit float";
      return false;
    }
    // Must come before frameBytes is used as a divisor, which no channels would make 0.
    if (out->channels < 1) {
      *error = "the WAV format declares no channels";
      return false;
    }
    if (out->sampleRate < kMinRate || out->sampleRate > kMaxRate) {
      *error = "WAV sample rate of " + std::to_string(declaredRate) + " Hz not taken: give " +
               std::to_string(kMinRate) + " to " + std::to_string(kMaxRate) + " Hz";
      return false;
    }
    // A size of 0 or all ones: written to a pipe, the data runs to the end.
    const uint64_t declared = (size == 0 || size == 0xFFFFFFFFu) ? UINT64_MAX : size;
    const std::size_t frameBytes = static_cast<std::size_t>(bits / 8) * out->channels;
    OnsetFinder finder(out->sampleRate, &out->onsetsSec);
    // About 64 KiB of whole sample frames at a time, whatever the channels.
    std::vector<uint8_t> block(frameBytes * std::max<std::size_t>(1, 65536 / frameBytes));
    uint64_t left = declared;
    for (;;) {
      // Whole sample frames only: a data size that is not a multiple of the
      // frame size leaves its last bytes unread.
      const std::size_t want = static_cast<std::size_t>(std::min<uint64_t>(left, block.size()));
      // With 4-byte frames and 10 bytes declared, 8 are asked for first; the 2 left then round
      // down to 0 and end the loop.
      const std::size_t ask = want - want % frameBytes;
      if (ask == 0) break;
      const std::size_t got = in.read(block.data(), ask);
      const std::size_t frames = got / frameBytes;
      for (std::size_t f = 0; f < frames; ++f) {
        const uint8_t* s = block.data() + f * frameBytes;
        double v = 0;
        if (floating) {
          float x;
          std::memcpy(&x, s, 4);
          v = x;
        } else if (bits == 8) {
          // 8-bit samples are unsigned with silence at 128, so 0 becomes -1 and 255 about 0.992.
          v = (s[0] - 128) / 128.0;
        } else if (bits == 16) {
          v = static_cast<int16_t>(le16(s)) / 32768.0;
        } else if (bits == 24) {
          // The three bytes go into the top of the word so that their sign bit lands in bit 31;
          // bytes 00 00 40 give 0x40000000, which scales to 0.5.
          const int32_t x = static_cast<int32_t>(static_cast<uint32_t>(s[0]) << 8 |
                                                 static_cast<uint32_t>(s[1]) << 16 |
                                                 static_cast<uint32_t>(s[2]) << 24);
          v = x / 2147483648.0;
        } else {
          v = static_cast<int32_t>(le32(s)) / 2147483648.0;
        }
        finder.take(v);
      }
      out->samples += static_cast<int64_t>(frames);
      // For an undeclared size left stays at its maximum, and only a short read ends the loop.
      if (declared != UINT64_MAX) left -= got;
      if (got < ask || left == 0) break;
    }
    if (declared != UINT64_MAX) out->declaredSamples = static_cast<int64_t>(declared / frameBytes);
    // Has to precede the lag loop, as it may add a last onset that needs the same correction.
    finder.finish();
    const double lag = onsetLagSec(out->sampleRate);
    for (double& onset : out->onsetsSec) onset -= lag;
    return true;
  }
}

// Measures the lag instead of computing it: renders one second holding a single tone at a known
// sample, runs the same OnsetFinder over it and returns the difference.
double onsetLagSec(int sampleRate) {
  // Late enough that the 300 ms of quiet the finder asks for has passed before the tone.
  constexpr double kToneAtSec = 0.5;
  SquareSynth synth(sampleRate);
  const int64_t start = static_cast<int64_t>(kToneAtSec * sampleRate);
  synth.schedule(start, SquareSynth::kTimerHz / 400);
  // A fiftieth of a second, 20 ms, outlasts the 5 ms peak window.
  synth.schedule(start + sampleRate / 50, 0);
  std::vector<float> samples(static_cast<std::size_t>(sampleRate));
  synth.render(samples.data(), static_cast<int>(samples.size()));
  std::vector<double> onsets;
  OnsetFinder finder(sampleRate, &onsets);
  for (const float s : samples) finder.take(s);
  finder.finish();
  return onsets.empty() ? 0.0 : onsets.front() - static_cast<double>(start) / sampleRate;
}
