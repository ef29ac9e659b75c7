// One headless run of the program: virtual time, scripted keys, recorded output.
#include "render_run.h"

#include "miranox.h"
#include "platform.h"

namespace {

// Puts the speaker changes and the key reads into one log in the order they
// happened; at a shared time, the recorded counts say which came first.
LogEvent speakerEvent(const SpeakerChange& change) {
  if (change.divisor == 0) return {LogEvent::Kind::Silence, change.atMicros, 0};
  return {LogEvent::Kind::Tone, change.atMicros, static_cast<int>(change.requestedHz)};
}

std::vector<LogEvent> mergeLog(const HeadlessPlatform& headless) {
  const std::vector<SpeakerChange>& speaker = headless.speakerLog();
  std::vector<LogEvent> log;
  log.reserve(speaker.size() + headless.keyReads().size() + 1);
  std::size_t nextSpeaker = 0;
  const auto takeSpeakerUpTo = [&](std::size_t end) {
    for (; nextSpeaker < end; ++nextSpeaker) {
      log.push_back(speakerEvent(speaker[nextSpeaker]));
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
  RenderObserver* observer = config.observer;
  if (observer) {
    observer->started(headless);
    headless.onAdvance = [observer](int64_t from, int64_t to) { observer->advance(from, to); };
  }
  const std::function<void(const LogEvent&)>& onLogEvent = config.onLogEvent;
  if (observer || onLogEvent) {
    headless.onSpeaker = [observer, &onLogEvent](const SpeakerChange& change) {
      if (onLogEvent) onLogEvent(speakerEvent(change));
      if (observer) observer->speakerChanged(change);
    };
  }
  if (onLogEvent) {
    // Beside a hook the observer set when it started (a hub's screen).
    headless.onKeyRead = [&onLogEvent,
                          earlier = std::move(headless.onKeyRead)](const KeyRead& read) {
      onLogEvent({LogEvent::Kind::Key, read.atMicros, read.code});
      if (earlier) earlier(read);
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
  result.lastKeyRead = headless.lastKeyRead();
  result.log = mergeLog(headless);
  if (result.exitCode) {
    const LogEvent exit{LogEvent::Kind::Exit, result.elapsedMicros, *result.exitCode};
    if (config.eventLog == EventLog::Keep) result.log.push_back(exit);
    if (onLogEvent) onLogEvent(exit);
  }
  result.screenOpen = headless.screenOpen();
  result.speaker = headless.speakerLog();
  result.keyReads = headless.keyReads();
  return result;
}
