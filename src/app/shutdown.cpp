// Shutdown after Esc: silence, the text screen, exit code 0.
#include "gfx/graphics.h"
#include "miranox.h"
#include "services/program_end.h"
#include "services/speaker.h"

void shutDown() {
  silence();
  restorecrtmode();
  endProgram(0);
}
