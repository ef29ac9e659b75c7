// An output written while the run goes on: a file, a device, a pipe or standard output.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// A regular file is written under a temporary name in its folder and renamed
// over the path by commit(), so a run that fails leaves no half-written file;
// anything else (standard output for "-", a pipe, /dev/null) is written
// directly. A write that fails (a closed pipe, a full disk) is reported once
// and every later write is skipped; SIGPIPE must be ignored by the caller.
class StreamFile {
 public:
  StreamFile() = default;
  ~StreamFile();  // removes the temporary file when commit() was not reached
  StreamFile(const StreamFile&) = delete;
  StreamFile& operator=(const StreamFile&) = delete;

  // Opens path ("-": standard output); false with a message in *error.
  bool open(const std::string& path, std::string* error);
  // Appends bytes; false once a write has failed.
  bool write(std::string_view bytes);
  // Whether bytes at the start can be rewritten later (a regular file).
  bool canRewriteStart() const { return seekable_; }
  // Rewrites bytes at offset 0; only when canRewriteStart().
  bool rewriteStart(std::string_view bytes);
  // Finishes the output: closes it and renames a temporary file over the
  // path. False, with the message in error(), when any step failed.
  bool commit();

  bool failed() const { return !error_.empty(); }
  const std::string& error() const { return error_; }
  uint64_t bytesWritten() const { return written_; }

 private:
  void fail(int errorNumber);

  std::string path_;
  std::string tempPath_;  // empty when writing directly
  int fd_ = -1;
  bool ownsFd_ = false;
  bool seekable_ = false;
  uint64_t written_ = 0;
  std::string error_;
};
