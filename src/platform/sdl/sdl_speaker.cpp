// The sound card as the PC speaker: a band-limited square scheduled by the monotonic clock.
#include "platform/sdl/sdl_speaker.h"

#include <time.h>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kWantedRate = 48000;
// Extra delay beyond one buffer and the synthesizer's look-ahead, so a change
// made just before a callback still lands at its exact sample.
constexpr double kSafetyMs = 5.0;
// How fast the stream-to-clock offset follows the device (per callback).
constexpr double kOffsetSmoothing = 1.0 / 64.0;

int64_t monotonicNowMicros() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

}  // namespace

SdlSpeaker::SdlSpeaker() {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return;
  subsystemOpen_ = true;
  SDL_AudioSpec wanted{};
  wanted.freq = kWantedRate;
  wanted.format = AUDIO_F32SYS;
  wanted.channels = 1;
  // 20 ms: within 512..1024 frames at the usual rates, and a whole number of
  // milliseconds, which drivers that pace themselves by millisecond sleeps
  // (SDL's disk writer) keep exactly.
  wanted.samples = static_cast<Uint16>(kWantedRate / 50);
  wanted.callback = &SdlSpeaker::fill;
  wanted.userdata = this;
  SDL_AudioSpec got{};
  device_ = SDL_OpenAudioDevice(nullptr, 0, &wanted, &got, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
  if (device_ == 0) return;
  if (got.freq != kWantedRate) {
    // The callback size follows the rate, so re-open with 20 ms at it.
    SDL_CloseAudioDevice(device_);
    wanted.freq = got.freq;
    wanted.samples = static_cast<Uint16>(std::clamp(got.freq / 50, 512, 1024));
    device_ = SDL_OpenAudioDevice(nullptr, 0, &wanted, &got, 0);
    if (device_ == 0) return;
  }
  synth_ = std::make_unique<SquareSynth>(got.freq);
  bufferFrames_ = got.samples;
  latencySamples_ = bufferFrames_ + 2 * 48 + 1 + static_cast<int64_t>(kSafetyMs * got.freq / 1000);
  offsetSamples_ = -static_cast<double>(synth_->sampleAtMicros(monotonicNowMicros()));
  SDL_PauseAudioDevice(device_, 0);
}

SdlSpeaker::~SdlSpeaker() {
  if (device_ != 0) {
    // Let a fall to silence that is still on its way reach the device, so
    // the sound does not stop with a click.
    int64_t waitUntil = monotonicNowMicros() + 250000;
    for (;;) {
      SDL_LockAudioDevice(device_);
      bool done = synth_->quiet() &&
                  synth_->position() > lastChangeSample_ + synth_->sampleRate() / 100 + 2 * bufferFrames_;
      SDL_UnlockAudioDevice(device_);
      if (done || monotonicNowMicros() > waitUntil) break;
      SDL_Delay(5);
    }
    SDL_CloseAudioDevice(device_);
  }
  if (subsystemOpen_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

int64_t SdlSpeaker::streamSampleAt(int64_t micros) const {
  return synth_->sampleAtMicros(micros) + std::llround(offsetSamples_) + latencySamples_;
}

void SdlSpeaker::set(unsigned divisor, int64_t nowMicros) {
  if (device_ == 0) return;
  SDL_LockAudioDevice(device_);
  int64_t at = std::max(streamSampleAt(nowMicros), synth_->earliestSchedulable());
  synth_->schedule(at, divisor);
  lastChangeSample_ = std::max(lastChangeSample_, at);
  SDL_UnlockAudioDevice(device_);
}

void SdlSpeaker::fill(void* self, Uint8* stream, int bytes) {
  auto* speaker = static_cast<SdlSpeaker*>(self);
  SquareSynth& synth = *speaker->synth_;
  double observed = static_cast<double>(synth.position() - synth.sampleAtMicros(monotonicNowMicros()));
  if (!speaker->offsetMeasured_) {
    speaker->offsetSamples_ = observed;
    speaker->offsetMeasured_ = true;
  } else {
    speaker->offsetSamples_ += (observed - speaker->offsetSamples_) * kOffsetSmoothing;
  }
  synth.render(reinterpret_cast<float*>(stream), bytes / static_cast<int>(sizeof(float)));
}
