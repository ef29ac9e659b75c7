// The program as a whole: start-up, main loop and shutdown.
#pragma once

#include <string>
#include <vector>

// Runs the program with the given command-line arguments (without the
// program name, in code page 437) on the installed platform and returns its exit code: 0 after
// Esc, 1 when the graphics screen cannot be opened, 255 after Ctrl+Break.
// Starts from a fresh ProgramState, framebuffer and services every time.
int runMiranox(const std::vector<std::string>& args);

// The program's arguments from a command line in UTF-8, the machine's
// character set, turned into code page 437, the program's own: one character
// each, so that a caption is counted and cut in characters. A character that
// the caption fonts cannot draw, and a byte that is not UTF-8, becomes '?',
// and each distinct one is named once in the warnings.
struct ProgramArguments {
  std::vector<std::string> words;
  std::vector<std::string> warnings;
};
ProgramArguments argumentsFromUtf8(const std::vector<std::string>& args);

// The one start of every program that runs the card: the machine's command
// line in UTF-8 (the window's arguments, the page's address, the render
// tool's words) turned into the program's words by argumentsFromUtf8, each
// warning written to stderr as "<programName>: warning: ...", then
// runMiranox on the installed platform. Returns its exit code.
int startMiranox(const char* programName, const std::vector<std::string>& utf8Args);
// The program's words from a UTF-8 command line, its warnings written to
// stderr as startMiranox writes them: for a run that installs its own
// platform (the render tool's headless run).
std::vector<std::string> programWords(const char* programName,
                                      const std::vector<std::string>& utf8Args);
// Fills each empty word before the last given one with the program's own
// default at that position (the captions "VGA-TV" and "NEDERLAND~0", a clock
// that runs), for a front end whose parameters can leave one out (the page's
// ?bottom=... without ?top).
std::vector<std::string> withDefaultWords(std::vector<std::string> words);

// Start-up: fills the ProgramState from defaults and the command line, opens
// the screen and shows the finished card.
void startUp();
// One pass of the main loop: the clock, then at most one key through the key
// table. Returns false when the loop is to end (Esc).
bool runMainLoopPass();
// Shutdown after Esc: silence, text screen, exit code 0.
[[noreturn]] void shutDown();
