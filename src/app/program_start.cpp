// The one start of every program that runs the card: its UTF-8 command line in, its exit code out.
#include <cstdio>

#include "miranox.h"

std::vector<std::string> programWords(const char* programName,
                                      const std::vector<std::string>& utf8Args) {
  ProgramArguments args = argumentsFromUtf8(utf8Args);
  for (const std::string& warning : args.warnings)
    std::fprintf(stderr, "%s: warning: %s\n", programName, warning.c_str());
  return std::move(args.words);
}

int startMiranox(const char* programName, const std::vector<std::string>& utf8Args) {
  return runMiranox(programWords(programName, utf8Args));
}
