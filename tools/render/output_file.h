// Writing the render tool's output files whole or not at all.
#pragma once

#include <string>
#include <string_view>

// The path that stands for standard output.
constexpr const char* kStandardOutput = "-";

// Whether path can take an output, checked before a run so that a typo does
// not cost the run: the folder exists and can be written (or the device or
// pipe path names can be), and path is no folder. Standard output passes.
// False with a message in *error.
bool checkOutputPath(const std::string& path, std::string* error);

// Writes bytes to path ("-": standard output) as a StreamFile does: through a
// temporary file in the same folder that is renamed over path once complete,
// so a failed write leaves no half-written file and an existing file stays
// as it was; a path that names something other than a regular file (a
// device such as /dev/null, a pipe) is written directly. False with a
// message in *error when the file cannot be written.
bool writeOutputFile(const std::string& path, std::string_view bytes, std::string* error);
