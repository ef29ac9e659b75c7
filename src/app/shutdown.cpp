// Shutdown after Esc: silence, the text screen, exit code 0.
#include "miranox.h"
#include "gfx/graphics.h"
#include "services/speaker.h"
#include "services/program_end.h"

void shutDown() {
  silence();
  restorecrtmode();
  endProgram(0);
}
