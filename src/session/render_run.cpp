// One headless run of the program: virtual time, scripted keys, recorded output.
#include "render_run.h"

#include "miranox.h"
#include "platform.h"

namespace {

// Puts the speaker changes and the key reads into one log in the order they
// happened; at a shared time, the recorded counts say which came first.
std::vector<LogEvent> mergeLog(const HeadlessPlatform& headless) {
  const std::vector<SpeakerChange>& speaker = headless.speakerLog();
  std::vector<LogEvent> log;
  log.reserve(speaker.size() + headless.keyReads().size() + 1);
  std::size_t nextSpeaker = 0;
  const auto takeSpeakerUpTo = [&](std::size_t end) {
    for (; nextSpeaker < end; ++nextSpeaker) {
      const SpeakerChange& change = speaker[nextSpeaker];
      if (change.divisor == 0) {
        log.push_back({LogEvent::Kind::Silence, change.atMicros, 0});
      } else {
        log.push_back(
            {LogEvent::Kind::Tone, change.atMicros, static_cast<int>(change.requestedHz)});
      }
    }
  };
  for (const KeyRead& read : headless.keyReads()) {
    takeSpeakerUpTo(read.speakerChangesBefore);
    log.push_back({LogEvent::Kind::Key, read.atMicros, read.code});
  }
  takeSpeakerUpTo(speaker.size());
  return log;
}

// Installs a platform for one run and takes it away again however the run
// ends: the platform lives on the caller's stack frame.
struct InstalledPlatform {
  explicit InstalledPlatform(Platform* platform) { installPlatform(platform); }
  ~InstalledPlatform() { installPlatform(nullptr); }
  InstalledPlatform(const InstalledPlatform&) = delete;
  InstalledPlatform& operator=(const InstalledPlatform&) = delete;
};

}  // namespace

RenderResult runRender(const RenderConfig& config) {
  HeadlessPlatform headless(config.start, config.keys, config.stopAfterMs);
  headless.setScreenAvailable(config.screenAvailable);
  headless.setEventLog(config.eventLog);
  headless.setPacing(config.pacing);
  if (RenderObserver* observer = config.observer) {
    observer->started(headless);
    headless.onAdvance = [observer](int64_t from, int64_t to) { observer->advance(from, to); };
    headless.onSpeaker = [observer](const SpeakerChange& change) {
      observer->speakerChanged(change);
    };
  }
  InstalledPlatform installed(&headless);

  RenderResult result;
  try {
    result.exitCode = runMiranox(config.args);
  } catch (const RunStopped&) {
    result.exitCode.reset();
  }

  result.elapsedMicros = headless.nowMicros();
  result.screen = framebuffer();
  result.state = state;
  result.log = mergeLog(headless);
  if (result.exitCode) {
    result.log.push_back({LogEvent::Kind::Exit, result.elapsedMicros, *result.exitCode});
  }
  result.screenOpen = headless.screenOpen();
  result.speaker = headless.speakerLog();
  result.keyReads = headless.keyReads();
  return result;
}
