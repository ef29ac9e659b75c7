// Streamed outputs: direct writes, or a temporary file renamed when complete.
#include "stream_file.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "stop_signals.h"

namespace {

constexpr int kPipeBytes = 1 << 20;
constexpr char kTempSuffix[] = ".tmpXXXXXX";
constexpr std::size_t kTempSuffixBytes = sizeof kTempSuffix - 1;

// The folder a file at path is in, and its name there.
std::pair<std::string, std::string> splitPath(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return {".", path};
  return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

// The mkstemp pattern for path: its name with the suffix, the name cut
// short where name and suffix together would pass the folder's limit.
std::string temporaryPattern(const std::string& path) {
  const auto [folder, name] = splitPath(path);
  long nameMax = ::pathconf(folder.c_str(), _PC_NAME_MAX);
  if (nameMax <= 0) nameMax = NAME_MAX;
  std::string base = name;
  const std::size_t room = static_cast<std::size_t>(nameMax) - kTempSuffixBytes;
  if (base.size() > room) base.resize(room);
  const std::string prefix = path.find('/') == std::string::npos ? "" : folder;
  return prefix + base + kTempSuffix;
}

}  // namespace

std::string linkTarget(const std::string& path) {
  std::string current = path;
  for (int depth = 0; depth < 40; ++depth) {
    struct stat info;
    if (::lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return current;
    std::vector<char> target(PATH_MAX + 1);
    const ssize_t length = ::readlink(current.c_str(), target.data(), PATH_MAX);
    if (length <= 0) return current;
    const std::string next(target.data(), static_cast<std::size_t>(length));
    // A relative target is relative to the link's own folder.
    const std::size_t slash = current.find_last_of('/');
    current =
        next[0] == '/' || slash == std::string::npos ? next : current.substr(0, slash + 1) + next;
  }
  return current;
}

StreamFile::~StreamFile() {
  if (ownsFd_ && fd_ >= 0) ::close(fd_);
  if (!tempPath_.empty()) ::unlink(tempPath_.c_str());
  forgetTemporaryFile(tempSlot_);
}

void StreamFile::fail(int errorNumber) {
  // A pipe's reader that closed it (`| head`, a player that was closed).
  if (errorNumber == EPIPE) {
    fail(std::string("the reader went away (") + std::strerror(EPIPE) + ")");
    return;
  }
  fail(std::string(std::strerror(errorNumber)));
}

void StreamFile::fail(const std::string& why) {
  if (!error_.empty()) return;
  const std::string name =
      path_ == kStandardOutput ? std::string("standard output") : "'" + path_ + "'";
  error_ = "cannot write " + name + ": " + why;
}

void StreamFile::queueWhenBlocked(std::size_t maxQueuedBytes) {
  if (!pipe_ || queueing_ || fd_ < 0) return;
  blockingFlags_ = ::fcntl(fd_, F_GETFL);
  if (blockingFlags_ < 0 || ::fcntl(fd_, F_SETFL, blockingFlags_ | O_NONBLOCK) != 0) return;
  queueing_ = true;
  maxQueuedBytes_ = maxQueuedBytes;
}

ssize_t StreamFile::writeSome(std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t count = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (count < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) break;
      fail(errno);
      return -1;
    }
    done += static_cast<std::size_t>(count);
    written_ += static_cast<uint64_t>(count);
  }
  return static_cast<ssize_t>(done);
}

bool StreamFile::flushQueued() {
  if (failed()) return false;
  if (queued_.size() == queuedHead_) return true;
  const ssize_t count = writeSome(std::string_view(queued_).substr(queuedHead_));
  if (count < 0) return false;
  queuedHead_ += static_cast<std::size_t>(count);
  if (queuedHead_ == queued_.size()) {
    queued_.clear();
    queuedHead_ = 0;
  } else if (queuedHead_ > queued_.size() / 2) {
    queued_.erase(0, queuedHead_);
    queuedHead_ = 0;
  }
  return true;
}

bool StreamFile::open(const std::string& path, std::string* error) {
  path_ = path;
  if (path.empty()) {
    *error = "cannot write '': no file name";
    return false;
  }
  struct stat info;
  if (path == kStandardOutput) {
    fd_ = STDOUT_FILENO;
    pipe_ = ::fstat(fd_, &info) == 0 && S_ISFIFO(info.st_mode);
    // A pipe that holds a whole frame lets a frame go out in one write, so
    // it leaves on time even while the reader is still busy with the last.
    if (pipe_) ::fcntl(fd_, F_SETPIPE_SZ, kPipeBytes);
    // Only a regular file at its start, without O_APPEND (under which
    // pwrite appends), can have its start rewritten.
    const int flags = ::fcntl(fd_, F_GETFL);
    seekable_ = ::fstat(fd_, &info) == 0 && S_ISREG(info.st_mode) && flags >= 0 &&
                (flags & O_APPEND) == 0 && ::lseek(fd_, 0, SEEK_CUR) == 0;
    return true;
  }
  // Through a symbolic link to the file it names, as a shell redirect.
  target_ = linkTarget(path);
  const bool exists = ::stat(target_.c_str(), &info) == 0;
  if (exists && S_ISDIR(info.st_mode)) {
    *error = "cannot write '" + path + "': " + std::strerror(EISDIR);
    return false;
  }
  if (exists && !S_ISREG(info.st_mode)) {
    fd_ = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd_ < 0) {
      *error = "cannot write '" + path + "': " + std::strerror(errno);
      return false;
    }
    ownsFd_ = true;
    pipe_ = S_ISFIFO(info.st_mode);
    if (pipe_) ::fcntl(fd_, F_SETPIPE_SZ, kPipeBytes);
    return true;
  }
  // A file the user could not write is not replaced behind its back.
  if (exists && ::access(path.c_str(), W_OK) != 0) {
    *error = "cannot write '" + path + "': " + std::strerror(errno);
    return false;
  }
  const std::string pattern = temporaryPattern(target_);
  std::vector<char> temp(pattern.begin(), pattern.end());
  temp.push_back('\0');
  {
    // Made and registered before a second stop signal can remove it.
    const HoldStopSignals held;
    fd_ = ::mkstemp(temp.data());
    if (fd_ < 0) {
      *error = "cannot write '" + path + "': " + std::strerror(errno);
      return false;
    }
    tempSlot_ = registerTemporaryFile(temp.data());
  }
  ownsFd_ = true;
  tempPath_ = temp.data();
  // mkstemp makes the file private; give it the permissions of the file it
  // replaces (without set-user or set-group ID), or the ones any new file
  // would get.
  mode_t mode = info.st_mode & 0777;
  if (!exists) {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  ::fchmod(fd_, mode);
  seekable_ = true;
  return true;
}

bool StreamFile::write(std::string_view bytes) {
  if (failed() || fd_ < 0) return false;
  if (queueing_) {
    if (!flushQueued()) return false;
    if (queued_.size() == queuedHead_) {
      const ssize_t count = writeSome(bytes);
      if (count < 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(count));
    }
    if (queued_.size() - queuedHead_ + bytes.size() > maxQueuedBytes_) {
      fail("the reader fell more than " + std::to_string(maxQueuedBytes_ >> 20) + " MiB behind");
      return false;
    }
    queued_.append(bytes);
    return true;
  }
  return writeAll(bytes, false);
}

bool StreamFile::handPages(std::string_view bytes) {
  if (failed() || fd_ < 0) return false;
  if (!canHandPages()) return write(bytes);
  return writeAll(bytes, true);
}

bool StreamFile::writeAll(std::string_view bytes, bool splice) {
  while (!bytes.empty()) {
    ssize_t count;
    if (splice) {
      iovec pages{const_cast<char*>(bytes.data()), bytes.size()};
      count = ::vmsplice(fd_, &pages, 1, 0);
      // A kernel or a pipe that takes no pages: copied as any write.
      if (count < 0 && (errno == EINVAL || errno == ENOSYS)) {
        spliceFailed_ = true;
        splice = false;
        continue;
      }
    } else {
      count = ::write(fd_, bytes.data(), bytes.size());
    }
    if (count < 0) {
      if (errno == EINTR && (giveUp_ == nullptr || !giveUp_())) continue;
      if (errno == EINTR) {
        fail(giveUpWhy_);
      } else {
        fail(errno);
      }
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(count));
    written_ += static_cast<uint64_t>(count);
    // A blocked write that a signal cut short returns what it managed.
    if (!bytes.empty() && giveUp_ != nullptr && giveUp_()) {
      fail(giveUpWhy_);
      return false;
    }
  }
  return true;
}

bool StreamFile::rewriteStart(std::string_view bytes) {
  if (failed() || !seekable_) return false;
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t count =
        ::pwrite(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    if (count < 0) {
      if (errno == EINTR) continue;
      fail(errno);
      return false;
    }
    done += static_cast<std::size_t>(count);
  }
  return true;
}

bool StreamFile::close() {
  if (closed_) return !failed();
  closed_ = true;
  if (queueing_) {
    // The rest goes out waiting for the reader, as any write would.
    queueing_ = false;
    ::fcntl(fd_, F_SETFL, blockingFlags_);
    const std::string rest = queued_.substr(queuedHead_);
    queued_.clear();
    queuedHead_ = 0;
    write(rest);
  }
  // On the disk before the rename, so a crash cannot leave an empty file
  // in the place of the old one. A new file replaces nothing: it is not
  // waited for (the wait, several milliseconds on a disk, would be most of
  // a short run).
  struct stat existing;
  if (!tempPath_.empty() && !failed() && ::stat(path_.c_str(), &existing) == 0 &&
      ::fsync(fd_) != 0) {
    fail(errno);
  }
  if (ownsFd_ && fd_ >= 0) {
    if (::close(fd_) != 0) fail(errno);
    fd_ = -1;
    ownsFd_ = false;
  }
  return !failed();
}

bool StreamFile::publish() {
  if (!closed_) close();
  if (!tempPath_.empty()) {
    if (!failed() && ::rename(tempPath_.c_str(), target_.c_str()) != 0) fail(errno);
    if (failed()) ::unlink(tempPath_.c_str());
    tempPath_.clear();
    forgetTemporaryFile(tempSlot_);
    tempSlot_ = -1;
  }
  return !failed();
}
