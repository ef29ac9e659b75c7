// The outputs of one run as a set: the standard descriptors under them, no file named twice, and
// all of them put in place or none.
#pragma once

#include <string>
#include <vector>

// Opens /dev/null on each of the standard descriptors 0, 1 and 2 that is
// closed, as daemons do, so that no output file is given that number (and
// standard error does not land in it). Returns the closed ones as a bit
// mask (1 << fd). Call it first thing.
unsigned openClosedStandardDescriptors();

// An output the user asked for: its option and path ("-": standard output).
struct RequestedOutput {
  std::string option;
  std::string path;
};

// When two outputs name the same file (the same resolved path, or the same
// device and inode where the file exists, standard output included), the
// usage message that says so; else empty. The null device may take any
// number of outputs.
std::string sameFileMessage(const std::vector<RequestedOutput>& outputs);
