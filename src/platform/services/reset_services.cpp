// Putting every service back to the state of a process that has just started.
#include "services/reset_services.h"

#include "services/command_line.h"
#include "services/keyboard.h"
#include "services/program_end.h"
#include "services/speaker.h"
#include "services/timing.h"

void resetServices() {
  resetProgramEnd();
  resetKeyboard();
  resetSpeaker();
  resetTiming();
  setCommandLine({});
}
