// Runs the program once: fresh state, start-up, main loop, shutdown.
#include "app/miranox.h"
#include "app/program_state.h"
#include "platform/graphics.h"
#include "platform/services.h"

int runMiranox(const std::vector<std::string>& args) {
  state = ProgramState{};
  resetGraphics();
  resetServices();
  setCommandLine(args);
  try {
    startUp();
    while (runMainLoopPass()) {
    }
    shutDown();
  } catch (const ProgramEnd& end) {
    return end.exitCode;
  }
}
