// Standard descriptors made safe, and outputs that must not share a file.
#include "run_outputs.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>

#include "stream_file.h"

namespace {

// What an output names: the file it resolves to, and its device and inode
// when it exists.
struct OutputIdentity {
  std::string resolved;
  std::optional<std::pair<dev_t, ino_t>> node;
  bool nullDevice = false;
};

// Reduces different spellings of one file to the same text for sameFileMessage(). realpath() fails
// on a missing file, so only the folder is resolved then: if /data is a real folder without a.wav,
// /data/./a.wav becomes /data/a.wav. When the folder cannot be resolved either, the path comes
// back unchanged.
std::string resolvedPath(const std::string& path) {
  if (char* real = ::realpath(path.c_str(), nullptr)) {
    std::string result(real);
    std::free(real);
    return result;
  }
  // A file not made yet: its folder resolved, and its own name.
  const std::size_t slash = path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (char* real = ::realpath(folder.c_str(), nullptr)) {
    std::string result(real);
    std::free(real);
    return result + "/" + name;
  }
  return path;
}

OutputIdentity identify(const std::string& path) {
  OutputIdentity identity;
  struct stat info;
  // Standard output is looked up by descriptor, so a shell redirect into a file that another
  // option names is found by device and inode.
  const bool exists = path == kStandardOutput ? ::fstat(STDOUT_FILENO, &info) == 0
                                              : ::stat(path.c_str(), &info) == 0;
  identity.resolved = path == kStandardOutput ? "-" : resolvedPath(path);
  if (exists) {
    identity.node = std::pair{info.st_dev, info.st_ino};
    struct stat null;
    identity.nullDevice = S_ISCHR(info.st_mode) && ::stat("/dev/null", &null) == 0 &&
                          S_ISCHR(null.st_mode) && info.st_rdev == null.st_rdev;
  }
  return identity;
}

}  // namespace

// Goes upward from 0 because open() fills the lowest gap. With 0 and 2 closed on entry the result
// is 1 + 4 = 5.
unsigned openClosedStandardDescriptors() {
  unsigned closed = 0;
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    closed |= 1u << fd;
    // open() takes the lowest free number: this one, as those below are open.
    const int opened = ::open("/dev/null", O_RDWR);
    if (opened >= 0 && opened != fd) {
      ::dup2(opened, fd);
      ::close(opened);
    }
  }
  return closed;
}

std::string sameFileMessage(const std::vector<RequestedOutput>& outputs) {
  std::vector<OutputIdentity> identities;
  for (const RequestedOutput& output : outputs) identities.push_back(identify(output.path));
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    if (identities[i].nullDevice) continue;
    for (std::size_t j = 0; j < i; ++j) {
      // Paths match files still to be made; device and inode match hard links and redirects.
      // Testing node first keeps two missing files, both without one, from comparing equal.
      const bool same = identities[i].resolved == identities[j].resolved ||
                        (identities[i].node && identities[i].node == identities[j].node);
      if (!same) continue;
      return outputs[j].option + " and " + outputs[i].option + " both name '" + outputs[i].path +
             "'" + (outputs[j].path != outputs[i].path ? " ('" + outputs[j].path + "')" : "") +
             ": give each output a file of its own";
    }
  }
  return "";
}

// Two passes, so that a write or close error in any output is known before the first rename. The
// first pass goes on after a failure, so each output's own error is collected.
std::vector<std::string> publishAll(RunOutputs* outputs) {
  bool written = true;
  for (StreamFile* file : outputs->all()) {
    if (!file->close()) written = false;
  }
  int published = 0;
  if (written) {
    for (StreamFile* file : outputs->all()) {
      // Read before publish(), which clears the temporary path. Direct outputs have none and are
      // not counted.
      const bool renamed = !file->temporaryPath().empty();
      if (!file->publish()) {
        written = false;
        // Later outputs keep their temporary files until ~StreamFile() removes them.
        break;
      }
      if (renamed) ++published;
    }
  }
  std::vector<std::string> failures;
  if (written) return failures;
  for (StreamFile* file : outputs->all()) {
    if (file->failed()) failures.push_back(file->error());
  }
  failures.push_back(published == 0
                         ? "the run failed: no output file was put in place"
                         : "the run failed: only the outputs before that one were put in place");
  return failures;
}
