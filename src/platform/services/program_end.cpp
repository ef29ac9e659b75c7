// Program end, Ctrl+Break and quit requests.
#include "services/program_end.h"

#include "platform.h"
#include "services/speaker.h"

namespace {

struct PendingEnd {
  bool breakPending = false;
  bool quitPending = false;
  int quitExitCode = 0;
};

PendingEnd pending;
void (*screenCloser)() = nullptr;

}  // namespace

void setQuitScreenCloser(void (*closeScreen)()) { screenCloser = closeScreen; }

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
    if (screenCloser != nullptr) screenCloser();
    endProgram(pending.quitExitCode);
  }
}

void resetProgramEnd() { pending = PendingEnd{}; }
