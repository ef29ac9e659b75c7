// The sound card as the PC speaker: a band-limited square scheduled by the monotonic clock.
#pragma once

#include <SDL.h>

#include <array>
#include <cstdint>
#include <memory>

#include "audio/square_synth.h"

class SdlSpeaker {
 public:
  // Opens the audio device apart from video. Without a working device the
  // speaker stays silent and every call is harmless.
  SdlSpeaker();
  ~SdlSpeaker();
  SdlSpeaker(const SdlSpeaker&) = delete;
  SdlSpeaker& operator=(const SdlSpeaker&) = delete;

  // From the monotonic moment nowMicros on, the speaker plays divisor (0:
  // silence). The change is heard a constant latency later, so lengths and
  // spacings of tones are kept to the sample.
  void set(unsigned divisor, int64_t nowMicros);
  bool available() const { return device_ != 0; }

 private:
  // Opens the device and starts it; device_ stays 0 when none opens.
  void open();
  static void fill(void* self, Uint8* stream, int bytes);
  int64_t streamSampleAt(int64_t micros) const;

  SDL_AudioDeviceID device_ = 0;
  bool subsystemOpen_ = false;
  std::unique_ptr<SquareSynth> synth_;
  int bufferFrames_ = 0;
  int64_t latencySamples_ = 0;
  // The device clock: which output position the device takes at which
  // monotonic moment, from the last callbacks (the device pulls samples at
  // its own pace). position ~ fitPosition_ + fitRate_ * (clock - fitClock_),
  // with the clock counted in samples.
  static constexpr int kClockPoints = 64;
  struct ClockPoint {
    double clockSamples = 0;
    double position = 0;
  };
  void noteDevicePosition(int64_t position, int64_t nowMicros);
  std::array<ClockPoint, kClockPoints> clockPoints_{};
  int clockNext_ = 0;
  int clockCount_ = 0;
  double fitClock_ = 0;
  double fitPosition_ = 0;
  double fitRate_ = 1;
  // The last change: where it takes effect, when it was asked for, and
  // whether the speaker sounds after it.
  int64_t lastChangeSample_ = 0;
  int64_t lastChangeMicros_ = 0;
  bool sounding_ = false;
};
