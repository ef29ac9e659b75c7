// Placeholder: being written.
#include "app/miranox.h"
#include "platform/services.h"

void startUp() {}
bool runMainLoopPass() { return false; }
void shutDown() { endProgram(0); }
