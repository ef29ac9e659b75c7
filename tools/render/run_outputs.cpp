// Standard descriptors made safe, and outputs that must not share a file.
#include "run_outputs.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>

#include "stop_signals.h"
#include "stream_file.h"

namespace {

// What an output names: the file it resolves to, and its device and inode
// when it exists.
struct OutputIdentity {
  std::string resolved;
  std::optional<std::pair<dev_t, ino_t>> node;
  bool nullDevice = false;
};

std::string resolvedPath(const std::string& path) {
  if (char* real = ::realpath(path.c_str(), nullptr)) {
    std::string result(real);
    std::free(real);
    return result;
  }
  // A file not made yet: its folder resolved, and its own name; for a
  // dangling symbolic link, those of the file it would make.
  const std::string target = linkTarget(path);
  const std::size_t slash = target.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : target.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  if (char* real = ::realpath(folder.c_str(), nullptr)) {
    std::string result(real);
    std::free(real);
    return result + "/" + name;
  }
  return target;
}

OutputIdentity identify(const std::string& path) {
  OutputIdentity identity;
  struct stat info;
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

std::string sameFileMessage(const std::vector<RequestedOutput>& outputs) {
  std::vector<OutputIdentity> identities;
  for (const RequestedOutput& output : outputs) identities.push_back(identify(output.path));
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    if (identities[i].nullDevice) continue;
    for (std::size_t j = 0; j < i; ++j) {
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

std::vector<std::string> publishAll(RunOutputs* outputs) {
  bool written = true;
  for (StreamFile* file : outputs->all()) {
    if (!file->close()) written = false;
  }
  int published = 0;
  int fileOutputs = 0;
  for (StreamFile* file : outputs->all()) {
    if (!file->temporaryPath().empty()) ++fileOutputs;
  }
  if (written) {
    // A stop signal waits until every output is in place: a second one
    // between two renames would leave new files beside old ones.
    const HoldStopSignals held;
    for (StreamFile* file : outputs->all()) {
      const bool renamed = !file->temporaryPath().empty();
      if (!file->publish()) {
        written = false;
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
  // Without a file among the outputs there is nothing that could have been
  // put in place: the outputs' own errors say it all.
  if (fileOutputs == 0) return failures;
  failures.push_back(published == 0
                         ? "the run failed: no output file was put in place"
                         : "the run failed: only the outputs before that one were put in place");
  return failures;
}
