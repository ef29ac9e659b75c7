// Placeholder: being written.
#include "clock/clock.h"

void clockTick() {}
void drawClock() {}
void blankClockFields() {}
