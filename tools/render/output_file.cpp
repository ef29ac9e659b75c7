// Writing output files through a temporary file and a rename.
#include "output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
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

}  // namespace

bool writeOutputFile(const std::string& path, std::string_view bytes, std::string* error) {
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
