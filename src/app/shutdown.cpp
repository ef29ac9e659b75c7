// Shutdown after Esc: silence, the text screen, exit code 0.
#include "app/miranox.h"
#include "platform/graphics.h"
#include "platform/services.h"

void shutDown() {
  silence();
  restorecrtmode();
  endProgram(0);
}
