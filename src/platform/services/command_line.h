// The argument service: the command tail split into words.
#pragma once

#include <string>
#include <vector>

// The command tail: the arguments joined with blanks and split again at every
// run of characters of code 32 and below, as a DOS command tail is split, so
// an argument never holds a blank (a "~" in a caption stands for one).
void setCommandLine(const std::vector<std::string>& args);
// The n-th argument (1-based); empty when absent.
std::string argument(int n);
