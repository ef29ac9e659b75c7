// Key lines typed on a descriptor during a real-time run, read when it has input and typed through
// the backend.
#pragma once

#include <cstddef>

#include "headless/headless_platform.h"
#include "key_lines.h"

// In real time, at most this many keys typed on standard input wait for
// their moment (plus those of one line); meanwhile the input is not read.
constexpr std::size_t kMaxWaitingTypedKeys = 10000;

// The descriptor of typed key lines (-1: none): whether it is worth
// watching now, and reading what it holds into the backend's typed keys.
class TypedKeys {
 public:
  // headless is set by attach() before any read.
  explicit TypedKeys(int fd);

  void attach(HeadlessPlatform& headless) { headless_ = &headless; }
  int fd() const { return fd_; }
  // Open and with room among the waiting keys: the writer waits otherwise
  // instead of the run's memory growing.
  bool wantsInput() const;
  // Reads what the descriptor holds; at its end (or an error) no more lines
  // are read, a last one without its newline included.
  void read();

 private:
  int fd_;
  bool open_;
  HeadlessPlatform* headless_ = nullptr;
  KeyLines lines_;
};
