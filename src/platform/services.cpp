// Keyboard buffer, speaker, paced delays, clock, arguments and program end.
#include "platform/services.h"

#include <array>
#include <cstdio>

#include "platform/graphics.h"
#include "platform/platform.h"

namespace {

// The PC's keyboard buffer holds 15 keystrokes; an extended key is one.
constexpr std::size_t kKeyBufferSize = 15;
constexpr unsigned kTimerHz = 1193181;
// A delay that starts within this long after the previous one's deadline
// continues from that deadline, so the sleeps' overshoot does not add up.
constexpr int64_t kDelayChainMicros = 8000;

struct Services {
  Platform* platform = nullptr;
  std::array<Keystroke, kKeyBufferSize> keys{};
  std::size_t keyHead = 0;
  std::size_t keyCount = 0;
  bool scanCodePending = false;
  uint8_t pendingScanCode = 0;
  bool breakPending = false;
  bool quitPending = false;
  int quitExitCode = 0;
  unsigned divisor = 0;
  bool haveDeadline = false;
  int64_t lastDeadlineMicros = 0;
  std::vector<std::string> arguments;
};

Services services;

bool isSeparator(char c) { return static_cast<unsigned char>(c) <= 32; }

// Ctrl+Break ends the program at key tests and key reads, where the PC's
// keyboard service looks for it; the program's own shutdown does not run.
void actOnBreak() {
  if (services.breakPending) {
    services.breakPending = false;
    endProgram(255);
  }
}

// A quit request (the window closed, a signal) takes effect at key tests,
// key reads and delays, so that it acts at once even in the middle of an
// animation: the speaker is silenced and the screen closed first.
void actOnQuit() {
  if (services.quitPending) {
    services.quitPending = false;
    silence();
    restorecrtmode();
    endProgram(services.quitExitCode);
  }
}

void actOnPendingEnd() {
  actOnBreak();
  actOnQuit();
}

bool keyAvailable() { return services.scanCodePending || services.keyCount > 0; }

}  // namespace

void installPlatform(Platform* platform) { services.platform = platform; }

Platform& platform() { return *services.platform; }

void pushKeystroke(Keystroke key) {
  if (services.keyCount == kKeyBufferSize) return;
  services.keys[(services.keyHead + services.keyCount) % kKeyBufferSize] = key;
  ++services.keyCount;
}

void pushBreak() { services.breakPending = true; }

void requestQuit(int exitCode) {
  if (services.quitPending) return;
  services.quitPending = true;
  services.quitExitCode = exitCode;
}

bool keyPressed() {
  actOnPendingEnd();
  if (keyAvailable()) return true;
  platform().idle();
  actOnPendingEnd();
  return keyAvailable();
}

uint8_t readKey() {
  actOnPendingEnd();
  while (!keyAvailable()) {
    platform().waitForInput();
    actOnPendingEnd();
  }
  uint8_t code;
  if (services.scanCodePending) {
    services.scanCodePending = false;
    code = services.pendingScanCode;
  } else {
    Keystroke key = services.keys[services.keyHead];
    services.keyHead = (services.keyHead + 1) % kKeyBufferSize;
    --services.keyCount;
    code = key.character;
    if (code == 0) {
      services.scanCodePending = true;
      services.pendingScanCode = key.scanCode;
    }
  }
  platform().noteKeyRead(code);
  return code;
}

void tone(unsigned hz) {
  if (hz <= 18 || hz > 0xFFFF) return;
  unsigned divisor = kTimerHz / hz;
  if (divisor == services.divisor) return;
  services.divisor = divisor;
  platform().setSpeaker(divisor, hz);
}

void silence() {
  if (services.divisor == 0) return;
  services.divisor = 0;
  if (services.platform) platform().setSpeaker(0, 0);
}

unsigned speakerDivisor() { return services.divisor; }

void delayMs(unsigned ms) {
  actOnQuit();
  if (ms == 0) {
    platform().showProgress();
    return;
  }
  int64_t now = platform().monotonicMicros();
  int64_t start = now;
  if (services.haveDeadline && now >= services.lastDeadlineMicros &&
      now - services.lastDeadlineMicros <= kDelayChainMicros) {
    start = services.lastDeadlineMicros;
  }
  int64_t deadline = start + static_cast<int64_t>(ms) * 1000;
  services.haveDeadline = true;
  services.lastDeadlineMicros = deadline;
  if (deadline > now) platform().sleepUntil(deadline);
  actOnQuit();
}

TimeOfDay readTime() {
  LocalDateTime now = platform().localDateTime();
  return {static_cast<uint16_t>(now.hour), static_cast<uint16_t>(now.minute),
          static_cast<uint16_t>(now.second), static_cast<uint16_t>(now.hundredths)};
}

CalendarDate readDate() {
  LocalDateTime now = platform().localDateTime();
  return {static_cast<uint16_t>(now.year), static_cast<uint16_t>(now.month),
          static_cast<uint16_t>(now.day), static_cast<uint16_t>(now.dayOfWeek)};
}

void endProgram(int exitCode) { throw ProgramEnd{exitCode}; }

void setCommandLine(const std::vector<std::string>& args) {
  services.arguments.clear();
  std::string tail;
  for (const std::string& arg : args) {
    tail += ' ';
    tail += arg;
  }
  std::size_t i = 0;
  while (i < tail.size()) {
    while (i < tail.size() && isSeparator(tail[i])) ++i;
    std::size_t begin = i;
    while (i < tail.size() && !isSeparator(tail[i])) ++i;
    if (i > begin) services.arguments.push_back(tail.substr(begin, i - begin));
  }
}

std::string argument(int n) {
  if (n < 1 || static_cast<std::size_t>(n) > services.arguments.size()) return {};
  return services.arguments[n - 1];
}

void resetServices() {
  Platform* platform = services.platform;
  services = Services{};
  services.platform = platform;
}
