// Checking output paths before a run, and whole output files written through a StreamFile.
#include "output_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "stream_file.h"

namespace {

std::string describe(const std::string& path, int error) {
  return "cannot write '" + path + "': " + std::strerror(error);
}

// The folder a new file at path goes into.
std::string folderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  // A bare name such as out.png lands in the current folder.
  if (slash == std::string::npos) return ".";
  // For /out.png the cut at 0 would leave an empty path, so the root is named outright.
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

bool checkOutputPath(const std::string& path, std::string* error) {
  if (path == kStandardOutput) return true;
  if (path.empty()) {
    *error = "cannot write '': no file name";
    return false;
  }
  struct stat existing;
  int failure = 0;
  // stat follows links, so a link to a folder is refused like the folder itself.
  if (::stat(path.c_str(), &existing) == 0) {
    if (S_ISDIR(existing.st_mode)) {
      failure = EISDIR;
    } else if (!S_ISREG(existing.st_mode)) {
      // A device or pipe is written in place, so its own permission counts, not its folder's.
      if (::access(path.c_str(), W_OK) != 0) failure = errno;
    } else if (::access(folderOf(path).c_str(), W_OK | X_OK) != 0) {
      failure = errno;  // the temporary file goes next to it
    }
  } else if (errno != ENOENT) {
    // ENOENT may also mean a missing folder, which the branch below finds out with its own stat;
    // other errors, such as EACCES along the path, are final.
    failure = errno;
  } else {
    const std::string folder = folderOf(path);
    struct stat info;
    if (::stat(folder.c_str(), &info) != 0) {
      failure = errno;
    } else if (!S_ISDIR(info.st_mode)) {
      failure = ENOTDIR;
    } else if (::access(folder.c_str(), W_OK | X_OK) != 0) {
      failure = errno;
    }
  }
  if (failure == 0) return true;
  *error = describe(path, failure);
  return false;
}

bool writeOutputFile(const std::string& path, std::string_view bytes, std::string* error) {
  StreamFile file;
  if (!file.open(path, error)) return false;
  file.write(bytes);
  // The result hangs on commit(), not on what write() returned.
  if (file.commit()) return true;
  *error = file.error();
  return false;
}
