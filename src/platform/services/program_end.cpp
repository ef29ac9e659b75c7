// Program end, Ctrl+Break and quit requests; the installed platform; resetting the services.
#include "services/program_end.h"

#include "gfx/graphics.h"
#include "platform.h"
#include "services/command_line.h"
#include "services/keyboard.h"
#include "services/speaker.h"
#include "services/timing.h"

namespace {

struct PendingEnd {
  bool breakPending = false;
  bool quitPending = false;
  int quitExitCode = 0;
};

Platform* installedPlatform = nullptr;
PendingEnd pending;

}  // namespace

void installPlatform(Platform* platform) { installedPlatform = platform; }
bool platformInstalled() { return installedPlatform != nullptr; }
Platform& platform() { return *installedPlatform; }

void pushBreak() { pending.breakPending = true; }

void requestQuit(int exitCode) {
  if (pending.quitPending) return;
  pending.quitPending = true;
  pending.quitExitCode = exitCode;
}

void endProgram(int exitCode) { throw ProgramEnd{exitCode}; }

// Ctrl+Break ends the program at key tests and key reads, where the PC's
// keyboard service looks for it; the program's own shutdown does not run.
void actOnBreak() {
  if (pending.breakPending) {
    pending.breakPending = false;
    endProgram(255);
  }
}

// A quit request (the window closed, a signal) takes effect at key tests,
// key reads and delays, so that it acts at once even in the middle of an
// animation: the speaker is silenced and the screen closed first.
void actOnQuit() {
  if (pending.quitPending) {
    pending.quitPending = false;
    silence();
    restorecrtmode();
    endProgram(pending.quitExitCode);
  }
}

void resetServices() {
  pending = PendingEnd{};
  resetKeyboard();
  resetSpeaker();
  resetTiming();
  setCommandLine({});
}
