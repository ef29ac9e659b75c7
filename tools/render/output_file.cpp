// Writing output files through a temporary file and a rename.
#include "output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <vector>

namespace {

bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

std::string describe(const std::string& path, int error) {
  return "cannot write '" + path + "': " + std::strerror(error);
}

bool writeDirectly(const std::string& path, std::string_view bytes, std::string* error) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0) {
    *error = describe(path, errno);
    return false;
  }
  const bool ok = writeAll(fd, bytes);
  const int writeError = errno;
  if (::close(fd) != 0 && ok) {
    *error = describe(path, errno);
    return false;
  }
  if (!ok) *error = describe(path, writeError);
  return ok;
}

// The folder a new file at path goes into.
std::string folderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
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
  if (::stat(path.c_str(), &existing) == 0) {
    if (S_ISDIR(existing.st_mode)) {
      failure = EISDIR;
    } else if (!S_ISREG(existing.st_mode)) {
      if (::access(path.c_str(), W_OK) != 0) failure = errno;
    } else if (::access(folderOf(path).c_str(), W_OK | X_OK) != 0) {
      failure = errno;  // the temporary file goes next to it
    }
  } else if (errno != ENOENT) {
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
  if (path == kStandardOutput) {
    if (writeAll(STDOUT_FILENO, bytes)) return true;
    *error = std::string("cannot write standard output: ") + std::strerror(errno);
    return false;
  }
  if (path.empty()) {
    *error = "cannot write '': no file name";
    return false;
  }
  struct stat existing;
  const bool exists = ::stat(path.c_str(), &existing) == 0;
  if (exists && !S_ISREG(existing.st_mode)) {
    if (S_ISDIR(existing.st_mode)) {
      *error = describe(path, EISDIR);
      return false;
    }
    return writeDirectly(path, bytes, error);
  }

  std::vector<char> temp(path.begin(), path.end());
  static constexpr char kSuffix[] = ".tmpXXXXXX";
  temp.insert(temp.end(), kSuffix, kSuffix + sizeof kSuffix);  // with the final NUL
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) {
    *error = describe(path, errno);
    return false;
  }
  // mkstemp makes the file private; give it the mode of the file it
  // replaces, or the one any new file would get.
  mode_t mode = existing.st_mode & 07777;
  if (!exists) {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  ::fchmod(fd, mode);

  bool ok = writeAll(fd, bytes);
  int failure = ok ? 0 : errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    failure = errno;
  }
  if (ok && ::rename(temp.data(), path.c_str()) != 0) {
    ok = false;
    failure = errno;
  }
  if (!ok) {
    ::unlink(temp.data());
    *error = describe(path, failure);
  }
  return ok;
}
