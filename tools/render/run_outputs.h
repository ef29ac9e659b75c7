// The outputs of one run as a set: the standard descriptors under them, no file named twice, and
// all of them put in place or none.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "stream_file.h"

// Opens /dev/null on each of the standard descriptors 0, 1 and 2 that is
// closed, as daemons do, so that no output file is given that number (and
// standard error does not land in it). Returns the closed ones as a bit
// mask (1 << fd). Call it first thing.
unsigned openClosedStandardDescriptors();

// An output the user asked for: its option and path ("-": standard output).
struct RequestedOutput {
  std::string option;
  std::string path;
};

// When two outputs name the same file (the same resolved path, or the same
// device and inode where the file exists, standard output included), the
// usage message that says so; else empty. The null device may take any
// number of outputs.
std::string sameFileMessage(const std::vector<RequestedOutput>& outputs);

// The outputs of the run in the order they are written: the streams first,
// then what is made from the end of the run.
struct RunOutputs {
  std::optional<StreamFile> y4m;
  std::optional<StreamFile> wav;
  std::optional<StreamFile> png;
  std::optional<StreamFile> state;
  std::optional<StreamFile> log;

  std::vector<StreamFile*> all() {
    std::vector<StreamFile*> files;
    for (std::optional<StreamFile>* file : {&y4m, &wav, &png, &state, &log}) {
      if (*file) files.push_back(&**file);
    }
    return files;
  }
};

// Closes every output and then puts them in place in order, all of them or,
// when one fails, none (those before it in order when the failure comes
// while putting them in place). Returns nothing when all are in place, else
// the messages to report: each failed output's error, then the run's.
std::vector<std::string> publishAll(RunOutputs* outputs);
