// The stop signals of a run (SIGINT, SIGTERM, SIGHUP) and the temporary files a second one removes.
#pragma once

#include <signal.h>

// How long the outputs may still take, after the first stop signal, to
// finish what they are writing (a frame a reader of a pipe has not taken
// yet); past that a blocked write gives up.
constexpr int kStopWaitSeconds = 5;

// Installs the handlers, before any output is opened. The first stop signal
// is only noted: the run stops where it stands and finishes its outputs. A
// second one removes the temporary files still registered and ends the
// process at once, with the status of the first signal. No SA_RESTART: a
// signal cuts a blocked write or wait short.
void watchStopSignals();
// Whether a stop signal came, and which.
bool stopSignalled();
int stopSignalNumber();
// Whether kStopWaitSeconds have passed since the first stop signal.
bool stopWaitRanOut();

// Holds the stop signals back while it lives (a temporary file made and
// registered in one step); they arrive when it ends.
class HoldStopSignals {
 public:
  HoldStopSignals();
  ~HoldStopSignals();
  HoldStopSignals(const HoldStopSignals&) = delete;
  HoldStopSignals& operator=(const HoldStopSignals&) = delete;

 private:
  sigset_t previous_;
};

// A temporary output file that a second stop signal removes; the path is
// copied. Returns a slot for forgetTemporaryFile(), or -1 when there is no
// room (then the file is not removed by a signal).
int registerTemporaryFile(const char* path);
void forgetTemporaryFile(int slot);
