// The window program's own answers to `--help` and `--version`.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

// When the arguments (without the program name) are the single word
// "--help" or "--version", prints the help or the version on `out` and
// returns the exit status: 0, or 1 when `out` could not take it; otherwise returns nothing and the
// arguments are the card's: "--help" beside other words, or in any other spelling, stays a caption
// as the command line has always taken it. Call it before the screen opens, so that it answers
// without a display.
std::optional<int> answerHelpOrVersion(const std::vector<std::string>& args, std::FILE* out);
