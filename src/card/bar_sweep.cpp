// Placeholder: being written.
#include "card/card.h"

void runBarSweep(int, int, int) {}
