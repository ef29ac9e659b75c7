// Key lines typed on standard input during a real-time run, cut into lines and parsed.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "headless/headless_platform.h"

// Takes the bytes of standard input as they arrive and hands each complete
// line, parsed with the --keys syntax, to `type`; a line that does not parse
// goes to `report` as "key line N ignored: WHY", and so does a line longer
// than kMaxKeyLineBytes (only that much of it is kept meanwhile).
class KeyLines {
 public:
  static constexpr std::size_t kMaxKeyLineBytes = 16 * 1024;

  // maxLineBytes: the longest line taken (a test may make it short).
  KeyLines(std::function<void(const std::vector<ScriptedKey>&)> type,
           std::function<void(const std::string&)> report,
           std::size_t maxLineBytes = kMaxKeyLineBytes);

  void take(std::string_view bytes);
  // The end of the input: a last line without its newline counts too.
  void end();

 private:
  void takeLine();

  std::function<void(const std::vector<ScriptedKey>&)> type_;
  std::function<void(const std::string&)> report_;
  std::string line_;
  std::size_t maxLineBytes_;
  bool tooLong_ = false;
  int lineNumber_ = 0;
};
