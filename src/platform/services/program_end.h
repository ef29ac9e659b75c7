// Ending the program: by its own request, by Ctrl+Break, or by a quit that a
// backend asks for (a closed window, a signal).
#pragma once

// Ends the program with exitCode. Unwinds to the runner (runMiranox), which
// returns the code; nothing after the call runs.
[[noreturn]] void endProgram(int exitCode);
// Thrown by endProgram; caught only by the runner.
struct ProgramEnd {
  int exitCode;
};

// No pending break or quit (part of resetServices).
void resetProgramEnd();

// What a quit does to the screen before the program ends. The graphics
// layer, which sits above the services, sets it when it opens the screen.
void setQuitScreenCloser(void (*closeScreen)());

// Used by the services themselves: a pending Ctrl+Break ends the program
// with code 255 (key tests and key reads look for it); a pending quit
// silences the speaker, closes the screen and ends with its code (key tests,
// key reads and delays look for it).
void actOnBreak();
void actOnQuit();
