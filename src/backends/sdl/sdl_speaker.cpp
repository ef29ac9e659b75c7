// The sound card as the PC speaker: a band-limited square scheduled by the monotonic clock.
#include "sdl/sdl_speaker.h"

#include <dlfcn.h>

#include <algorithm>
#include <cmath>

#include "machine/machine_clock.h"
#include "platform.h"
#include "sdl/sdl_trace.h"

namespace {

constexpr int kWantedRate = 48000;
// Extra delay beyond one buffer and the synthesizer's look-ahead, so a change
// made just before a callback still lands at its exact sample.
constexpr double kSafetyMs = 5.0;
// How far a change that follows another while the speaker sounds may stray
// from the device clock when it keeps its spacing to that change: later by
// this much, earlier as long as the synthesizer can still place it exactly.
constexpr double kChainLateMs = 60.0;

int64_t monotonicNowMicros() { return systemMonotonicNanos() / 1000; }

// ALSA reports every step of failing to find a sound card on standard error
// (eight lines on a machine without one, on every start), although SDL gets
// the failure and the program runs silent by design. While the device
// opens, ALSA's error hook drops those reports; then ALSA's own printing is
// back. The hook is reached in the libasound that SDL uses; without ALSA
// this does nothing.
class QuietAlsaWhileOpening {
 public:
  QuietAlsaWhileOpening() {
    library_ = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
    if (library_ == nullptr) return;
    setHandler_ = reinterpret_cast<SetHandler>(dlsym(library_, "snd_lib_error_set_handler"));
    if (setHandler_ != nullptr) setHandler_(&ignore);
  }
  ~QuietAlsaWhileOpening() {
    if (setHandler_ != nullptr) setHandler_(nullptr);  // ALSA's default printer
    if (library_ != nullptr) dlclose(library_);
  }
  QuietAlsaWhileOpening(const QuietAlsaWhileOpening&) = delete;
  QuietAlsaWhileOpening& operator=(const QuietAlsaWhileOpening&) = delete;

 private:
  // snd_lib_error_handler_t and snd_lib_error_set_handler of <alsa/error.h>.
  using Handler = void (*)(const char* file, int line, const char* function, int error,
                           const char* format, ...);
  using SetHandler = int (*)(Handler);
  static void ignore(const char*, int, const char*, int, const char*, ...) {}

  void* library_ = nullptr;
  SetHandler setHandler_ = nullptr;
};

}  // namespace

SdlSpeaker::SdlSpeaker() {
  QuietAlsaWhileOpening quiet;
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return;
  subsystemOpen_ = true;
  open();
  if (device_ == 0) {
    // No device: nothing of the sound driver stays running.
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    subsystemOpen_ = false;
  }
}

void SdlSpeaker::open() {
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
  latencySamples_ = bufferFrames_ + 2 * SquareSynth::kLookaheadSamples + 1 +
                    static_cast<int64_t>(kSafetyMs * got.freq / 1000);
  // Until the first callback: the device starts at position 0 now.
  fitClock_ = static_cast<double>(synth_->sampleAtMicros(monotonicNowMicros()));
  SDL_PauseAudioDevice(device_, 0);
}

SdlSpeaker::~SdlSpeaker() {
  if (device_ != 0) {
    // Let a fall to silence that is still on its way reach the device, so
    // the sound does not stop with a click.
    int64_t waitUntil = monotonicNowMicros() + 250000;
    for (;;) {
      SDL_LockAudioDevice(device_);
      bool done =
          synth_->quiet() &&
          synth_->position() > lastChangeSample_ + synth_->sampleRate() / 100 + 2 * bufferFrames_;
      SDL_UnlockAudioDevice(device_);
      if (done || monotonicNowMicros() > waitUntil) break;
      SDL_Delay(5);
    }
    SDL_CloseAudioDevice(device_);
  }
  if (subsystemOpen_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void SdlSpeaker::noteDevicePosition(int64_t position, int64_t nowMicros) {
  ClockPoint& point = clockPoints_[clockNext_];
  point.clockSamples = static_cast<double>(synth_->sampleAtMicros(nowMicros));
  point.position = static_cast<double>(position);
  clockNext_ = (clockNext_ + 1) % kClockPoints;
  clockCount_ = std::min(clockCount_ + 1, kClockPoints);
  // The least-squares line through the recent points: it follows a device
  // that runs a little fast or slow without lagging behind, and averages
  // out the jitter of the moments the callback runs.
  double meanClock = 0, meanPosition = 0;
  for (int i = 0; i < clockCount_; ++i) {
    meanClock += clockPoints_[i].clockSamples;
    meanPosition += clockPoints_[i].position;
  }
  meanClock /= clockCount_;
  meanPosition /= clockCount_;
  double sxy = 0, sxx = 0;
  for (int i = 0; i < clockCount_; ++i) {
    double dx = clockPoints_[i].clockSamples - meanClock;
    sxy += dx * (clockPoints_[i].position - meanPosition);
    sxx += dx * dx;
  }
  fitClock_ = meanClock;
  fitPosition_ = meanPosition;
  fitRate_ = (clockCount_ >= 8 && sxx > 0) ? std::clamp(sxy / sxx, 0.9, 1.1) : 1.0;
  if (clockCount_ < 8) {
    // Too few points for a rate yet: the latest one at the nominal rate.
    fitClock_ = point.clockSamples;
    fitPosition_ = point.position;
  }
}

int64_t SdlSpeaker::streamSampleAt(int64_t micros) const {
  double clock = static_cast<double>(synth_->sampleAtMicros(micros));
  return std::llround(fitPosition_ + fitRate_ * (clock - fitClock_)) + latencySamples_;
}

void SdlSpeaker::set(unsigned divisor, int64_t nowMicros) {
  if (device_ == 0) {
    traceEvent(nowMicros, "\"speaker\":%u,\"sample\":-1", divisor);
    return;
  }
  SDL_LockAudioDevice(device_);
  // A sound starts where the device clock puts the moment of the request.
  // A change while it sounds (a new pitch, the silence that ends it) keeps
  // its spacing to the previous change to the sample, so a tone lasts as
  // long as the program held it also on a device that takes its samples a
  // little slower or faster than the monotonic clock runs (SDL's disk writer
  // runs about 2% slow) -- as long as that stays within the bounds.
  int64_t at = streamSampleAt(nowMicros);
  if (sounding_) {
    int64_t chained = lastChangeSample_ + synth_->sampleAtMicros(nowMicros - lastChangeMicros_);
    int64_t late = static_cast<int64_t>(kChainLateMs * synth_->sampleRate() / 1000);
    if (chained >= synth_->earliestSchedulable() && chained <= at + late) at = chained;
  }
  // Changes take effect in the order they were asked for.
  at = std::max({at, lastChangeSample_, synth_->earliestSchedulable()});
  synth_->schedule(at, divisor);
  lastChangeSample_ = at;
  lastChangeMicros_ = nowMicros;
  sounding_ = divisor != 0;
  SDL_UnlockAudioDevice(device_);
  traceEvent(nowMicros, "\"speaker\":%u,\"sample\":%lld", divisor, static_cast<long long>(at));
}

void SdlSpeaker::fill(void* self, Uint8* stream, int bytes) {
  auto* speaker = static_cast<SdlSpeaker*>(self);
  SquareSynth& synth = *speaker->synth_;
  int64_t now = monotonicNowMicros();
  speaker->noteDevicePosition(synth.position(), now);
  int frames = bytes / static_cast<int>(sizeof(float));
  traceEvent(now, "\"audio\":%lld,\"frames\":%d", static_cast<long long>(synth.position()), frames);
  synth.render(reinterpret_cast<float*>(stream), frames);
}
