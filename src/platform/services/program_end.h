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

// Puts every service back to the state of a process that has just started:
// empty keyboard buffer, silent speaker, no pending break or quit, no
// arguments. The installed platform stays.
void resetServices();

// Used by the services themselves: a pending Ctrl+Break ends the program
// with code 255 (key tests and key reads look for it); a pending quit
// silences the speaker, closes the screen and ends with its code (key tests,
// key reads and delays look for it).
void actOnBreak();
void actOnQuit();
