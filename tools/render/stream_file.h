// An output written while the run goes on: a file, a device, a pipe or standard output.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

// The path that stands for standard output.
constexpr const char* kStandardOutput = "-";

// The file a path names once its symbolic links are followed, as open()
// follows them: the path itself when it is no link; for a link whose target
// does not exist yet (a dangling link), the target it would create. At most
// 40 links deep, like the kernel.
std::string linkTarget(const std::string& path);

// A regular file is written under a temporary name in its folder and renamed
// over the path by publish(), so a run that fails leaves no half-written file
// and an existing file stays as it was; anything else (standard output for
// "-", a pipe, /dev/null) is written directly. An existing file is replaced
// only when it could be written (as a shell redirect would refuse it), and
// the new one keeps its permissions. A path that is a symbolic link is
// written through it, as a shell redirect does: the file it points to is
// replaced (or made), and the link stays. The temporary file is registered with
// the stop signals, so a second signal removes it. A write that fails (a closed pipe, a full disk)
// is reported once and every later write is skipped; SIGPIPE must be ignored by the caller.
class StreamFile {
 public:
  StreamFile() = default;
  ~StreamFile();  // removes the temporary file when commit() was not reached
  StreamFile(const StreamFile&) = delete;
  StreamFile& operator=(const StreamFile&) = delete;

  // Opens path (kStandardOutput: standard output); false with a message in
  // *error.
  bool open(const std::string& path, std::string* error);
  // Appends bytes; false once a write has failed.
  bool write(std::string_view bytes);
  // Whether handPages() hands pages to the output rather than copying: a
  // pipe written without queueing.
  bool canHandPages() const { return pipe_ && !queueing_ && !spliceFailed_; }
  // Appends bytes as write() does, but into a pipe hands it the pages that
  // hold them (vmsplice) instead of copying them: the reader then reads
  // that very memory, so the caller must never write to it again (only
  // unmap it). Anything else is written as write() writes it.
  bool handPages(std::string_view bytes);
  // A write cut short by a signal fails, with `why` as the reason, when
  // giveUp() returns true, and carries on otherwise.
  void setGiveUp(bool (*giveUp)(), std::string why) {
    giveUp_ = giveUp;
    giveUpWhy_ = std::move(why);
  }
  // For a pipe: writes no longer wait for the reader. What it has not taken
  // yet is kept in memory, up to maxQueuedBytes (beyond that the write
  // fails), and goes out through flushQueued() and commit(). A run paced by
  // the wall clock uses this, so that a reader busy with one output (or one
  // that reads the others first) does not hold up the run. Nothing changes
  // for other kinds of output.
  void queueWhenBlocked(std::size_t maxQueuedBytes);
  // Writes what is queued as far as the reader takes it without waiting;
  // false once a write has failed.
  bool flushQueued();
  // The descriptor to wait on (POLLOUT) while bytes are queued, else -1.
  int queuedFd() const { return queued_.size() > queuedHead_ ? fd_ : -1; }

  // Whether bytes at the start can be rewritten later (a regular file).
  bool canRewriteStart() const { return seekable_; }
  // Rewrites bytes at offset 0; only when canRewriteStart().
  bool rewriteStart(std::string_view bytes);
  // Finishes the output: writes what is queued, flushes a file that will
  // replace an existing one to the disk, and closes it. False, with the message in error(), when
  // any step failed.
  bool close();
  // Renames the closed temporary file over the path; nothing to do for a
  // direct output. False, with the message in error(), when it failed.
  bool publish();
  // close() and publish().
  bool commit() { return close() && publish(); }
  // The temporary file the output is written to; empty when direct.
  const std::string& temporaryPath() const { return tempPath_; }
  // The path as the user gave it.
  const std::string& path() const { return path_; }

  // Marks the output failed, with `why` as the reason: it is not put in place.
  void abandon(const std::string& why) { fail(why); }
  bool failed() const { return !error_.empty(); }
  const std::string& error() const { return error_; }
  uint64_t bytesWritten() const { return written_; }

 private:
  void fail(int errorNumber);
  void fail(const std::string& why);
  // Writes without waiting; the number of bytes taken, or -1 on a failure.
  ssize_t writeSome(std::string_view bytes);
  // Writes (or with splice, hands over) every byte, waiting for the reader.
  bool writeAll(std::string_view bytes, bool splice);

  std::string path_;
  std::string target_;    // path_ with its symbolic links followed
  std::string tempPath_;  // empty when writing directly
  int tempSlot_ = -1;     // its registration with the stop signals
  bool closed_ = false;
  int fd_ = -1;
  bool ownsFd_ = false;
  bool seekable_ = false;
  bool pipe_ = false;
  bool spliceFailed_ = false;  // the pipe took no pages: copy instead
  bool queueing_ = false;
  int blockingFlags_ = 0;  // the descriptor's flags before queueing
  std::size_t maxQueuedBytes_ = 0;
  std::string queued_;
  std::size_t queuedHead_ = 0;  // bytes of queued_ already written
  uint64_t written_ = 0;
  bool (*giveUp_)() = nullptr;
  std::string giveUpWhy_;
  std::string error_;
};
