// The outputs of one run as a set: no file named twice, and all of them put in place or none.
#pragma once

#include <string>
#include <vector>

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
