// Runs the program once: fresh state, start-up, main loop, shutdown.
#include "gfx/graphics.h"
#include "miranox.h"
#include "program_state.h"
#include "services/command_line.h"
#include "services/program_end.h"
#include "services/reset_services.h"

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
