// Cutting standard input into key lines and parsing each with the --keys syntax.
#include "key_lines.h"

#include <utility>

#include "key_script.h"

KeyLines::KeyLines(std::function<void(const std::vector<ScriptedKey>&)> type,
                   std::function<void(const std::string&)> report, std::size_t maxLineBytes)
    : type_(std::move(type)), report_(std::move(report)), maxLineBytes_(maxLineBytes) {}

void KeyLines::take(std::string_view bytes) {
  for (const char c : bytes) {
    if (c == '\n') {
      takeLine();
    } else if (line_.size() < maxLineBytes_) {
      line_ += c;
    } else {
      tooLong_ = true;
    }
  }
}

void KeyLines::end() {
  if (!line_.empty() || tooLong_) takeLine();
}

void KeyLines::takeLine() {
  ++lineNumber_;
  std::vector<ScriptedKey> keys;
  std::string error;
  if (tooLong_) {
    report_("key line " + std::to_string(lineNumber_) + " ignored: longer than " +
            std::to_string(maxLineBytes_) + " bytes");
  } else if (parseKeyScript(line_, &keys, &error)) {
    type_(keys);
  } else {
    if (const std::size_t at = error.find(" in --keys"); at != std::string::npos)
      error.erase(at, 10);
    report_("key line " + std::to_string(lineNumber_) + " ignored: " + error);
  }
  line_.clear();
  tooLong_ = false;
}
