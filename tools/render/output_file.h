// Writing the render tool's output files whole or not at all.
#pragma once

#include <string>
#include <string_view>

// Writes bytes to path through a temporary file in the same folder that is
// renamed over path once complete, so a failed write leaves no half-written
// file and an existing file stays as it was. A path that names something
// other than a regular file (a device such as /dev/null, a pipe) is written
// directly, since renaming over it would replace it. False with a message in
// *error when the file cannot be written.
bool writeOutputFile(const std::string& path, std::string_view bytes, std::string* error);
