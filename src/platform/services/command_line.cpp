// The command tail, split into words at every run of blanks and control characters.
#include "services/command_line.h"

namespace {

std::vector<std::string> arguments;

bool isSeparator(char c) { return static_cast<unsigned char>(c) <= 32; }

}  // namespace

void setCommandLine(const std::vector<std::string>& args) {
  arguments.clear();
  std::string tail;
  for (const std::string& arg : args) {
    tail += ' ';
    tail += arg;
  }
  std::size_t i = 0;
  while (i < tail.size()) {
    while (i < tail.size() && isSeparator(tail[i])) ++i;
    const std::size_t begin = i;
    while (i < tail.size() && !isSeparator(tail[i])) ++i;
    if (i > begin) arguments.push_back(tail.substr(begin, i - begin));
  }
}

std::string argument(int n) {
  if (n < 1 || static_cast<std::size_t>(n) > arguments.size()) return {};
  return arguments[n - 1];
}
