// Stop signals noted for the run; a second one cleans up and ends the process.
#include "stop_signals.h"

#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace {

// Keeps the state shared between the signal handlers and the run: the first stop signal, the
// expired wait and a fixed table of temporary paths. Handlers only set flags the run polls, until
// a second stop signal unlinks the registered files and ends the process. Fixed storage lets the
// handler read paths without allocating or locking.
volatile sig_atomic_t stopSignal = 0;
volatile sig_atomic_t waitRanOut = 0;

// Written only while the slot is not in use, so the handler never reads a
// path that is being changed.
constexpr int kSlots = 8;
struct TemporarySlot {
  volatile sig_atomic_t inUse = 0;
  char path[PATH_MAX];
};
TemporarySlot slots[kSlots];

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

void noteStopSignal(int signalNumber) {
  if (stopSignal == 0) {
    stopSignal = signalNumber;
    alarm(kStopWaitSeconds);
    return;
  }
  // Only async-signal-safe calls from here on.
  for (TemporarySlot& slot : slots) {
    if (slot.inUse) unlink(slot.path);
  }
  const int first = stopSignal;
  // A signal is blocked while its handler runs, so raise() would stay pending without the
  // unblocking. With the default action restored it ends the process as killed by that signal;
  // _exit() is the fallback, 130 for SIGINT (128 + 2).
  signal(first, SIG_DFL);
  sigset_t unblock;
  sigemptyset(&unblock);
  sigaddset(&unblock, first);
  sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
  raise(first);
  _exit(128 + first);
}

void noteWaitRanOut(int /*signalNumber*/) { waitRanOut = 1; }

}  // namespace

void watchStopSignals() {
  struct sigaction action {};
  action.sa_handler = noteStopSignal;
  sigemptyset(&action.sa_mask);
  // Each stop signal blocks all three during the handler, so a second one cannot interrupt the
  // first's bookkeeping.
  for (const int signalNumber : kStopSignals) sigaddset(&action.sa_mask, signalNumber);
  action.sa_flags = 0;
  for (const int signalNumber : kStopSignals) sigaction(signalNumber, &action, nullptr);
  struct sigaction alarmAction {};
  alarmAction.sa_handler = noteWaitRanOut;
  sigemptyset(&alarmAction.sa_mask);
  sigaction(SIGALRM, &alarmAction, nullptr);
}

bool stopSignalled() { return stopSignal != 0; }
int stopSignalNumber() { return stopSignal; }
bool stopWaitRanOut() { return waitRanOut != 0; }

HoldStopSignals::HoldStopSignals() {
  sigset_t held;
  sigemptyset(&held);
  for (const int signalNumber : kStopSignals) sigaddset(&held, signalNumber);
  sigprocmask(SIG_BLOCK, &held, &previous_);
}

HoldStopSignals::~HoldStopSignals() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }

int registerTemporaryFile(const char* path) {
  const std::size_t length = std::strlen(path);
  if (length >= PATH_MAX) return -1;
  for (int i = 0; i < kSlots; ++i) {
    if (slots[i].inUse) continue;
    std::memcpy(slots[i].path, path, length + 1);
    // Keeps the compiler from setting inUse before the path is fully copied, as a handler may run
    // between the two.
    std::atomic_signal_fence(std::memory_order_seq_cst);
    slots[i].inUse = 1;
    return i;
  }
  return -1;
}

void forgetTemporaryFile(int slot) {
  // Accepts the -1 of a failed registration and does nothing, so callers need not check.
  if (slot >= 0 && slot < kSlots) slots[slot].inUse = 0;
}
