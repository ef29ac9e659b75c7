// The program as a whole: start-up, main loop and shutdown.
#pragma once

#include <string>
#include <vector>

// Runs the program with the given command-line arguments (without the
// program name) on the installed platform and returns its exit code: 0 after
// Esc, 1 when the graphics screen cannot be opened, 255 after Ctrl+Break.
// Starts from a fresh ProgramState, framebuffer and services every time.
int runMiranox(const std::vector<std::string>& args);

// Start-up: fills the ProgramState from defaults and the command line, opens
// the screen and shows the finished card.
void startUp();
// One pass of the main loop: the clock, then at most one key through the key
// table. Returns false when the loop is to end (Esc).
bool runMainLoopPass();
// Shutdown after Esc: silence, text screen, exit code 0.
[[noreturn]] void shutDown();
