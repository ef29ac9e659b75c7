// The sound card as the PC speaker: a band-limited square scheduled by the monotonic clock.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <memory>

#include "platform/square_synth.h"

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
  static void fill(void* self, Uint8* stream, int bytes);
  int64_t streamSampleAt(int64_t micros) const;

  SDL_AudioDeviceID device_ = 0;
  bool subsystemOpen_ = false;
  std::unique_ptr<SquareSynth> synth_;
  int bufferFrames_ = 0;
  int64_t latencySamples_ = 0;
  // Stream position minus the nominal sample count of the monotonic clock,
  // smoothed over the callbacks (the device pulls at its own pace).
  double offsetSamples_ = 0.0;
  bool offsetMeasured_ = false;
  int64_t lastChangeSample_ = 0;
};
