// Cutting standard input into key lines and parsing each with the --keys syntax.
#include "key_lines.h"

#include <algorithm>
#include <utility>

#include "key_script.h"

// Gathers input that arrives in arbitrary pieces into lines, then parses each line and passes it
// to one of two callbacks. take fills line_ across calls and runs takeLine at every newline; end
// does so for an unfinished last line.
KeyLines::KeyLines(std::function<void(const std::vector<ScriptedKey>&)> type,
                   std::function<void(const std::string&)> report, std::size_t maxLineBytes)
    : type_(std::move(type)), report_(std::move(report)), maxLineBytes_(maxLineBytes) {}

void KeyLines::take(std::string_view bytes) {
  while (!bytes.empty()) {
    const std::size_t end = bytes.find('\n');
    const std::string_view part = bytes.substr(0, end);
    const std::size_t room = maxLineBytes_ - std::min(line_.size(), maxLineBytes_);
    line_.append(part.substr(0, room));
    // Only the overflow is dropped; a line of exactly maxLineBytes_ is still good.
    if (part.size() > room) tooLong_ = true;
    if (end == std::string_view::npos) return;
    takeLine();
    bytes.remove_prefix(end + 1);
  }
}

void KeyLines::end() {
  if (!line_.empty() || tooLong_) takeLine();
}

void KeyLines::takeLine() {
  // Ignored and blank lines count too, so the number matches the input.
  ++lineNumber_;
  std::vector<ScriptedKey> keys;
  std::string error;
  if (tooLong_) {
    report_("key line " + std::to_string(lineNumber_) + " ignored: longer than " +
            std::to_string(maxLineBytes_) + " bytes");
  } else if (parseKeyScript(line_, &keys, &error)) {
    type_(keys);
  } else {
    // Cuts the 10 characters of " in --keys", as these keys did not come from that option.
    if (const std::size_t at = error.find(" in --keys"); at != std::string::npos)
      error.erase(at, 10);
    report_("key line " + std::to_string(lineNumber_) + " ignored: " + error);
  }
  line_.clear();
  tooLong_ = false;
}
