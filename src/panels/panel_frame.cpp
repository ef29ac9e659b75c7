// Placeholder: being written.
#include "panels/panels.h"

void openPanel() {}
void closePanel() {}
void showHelpPages() {}
void drawHelpPage(int) {}
void runFrequencyPanel() {}
void roundToneFrequency() {}
void runVideoSpeedPanel() {}
void showMakerCard() {}
