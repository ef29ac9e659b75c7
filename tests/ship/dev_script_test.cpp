// `./dev` from any folder: it builds in its clone and runs the program in the caller's folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/files.h"

namespace {

namespace fs = std::filesystem;

void writeScript(const fs::path& path, const std::string& body) {
  std::ofstream(path) << "#!/bin/sh\n" << body;
  ::chmod(path.c_str(), 0755);
}

// A copy of ./dev in a clone of its own whose built programs and cmake are
// stand-ins: each program writes the folder it runs in and its arguments.
// It is called from another folder with a relative path, as a user would.
TEST(DevScript, RunsTheProgramInTheCallersFolderWithRelativePathsAsGiven) {
  ScratchDir scratch("miranox-dev-test");
  ASSERT_FALSE(scratch.path().empty());
  const fs::path clone = fs::path(scratch.path()) / "clone";
  const fs::path tools = fs::path(scratch.path()) / "tools";
  const fs::path caller = fs::path(scratch.path()) / "work" / "here";
  fs::create_directories(clone / "build" / "release");
  fs::create_directories(tools);
  fs::create_directories(caller);
  fs::copy_file(fs::path(MIRANOX_SOURCE_DIR) / "dev", clone / "dev");
  writeScript(tools / "cmake", "exit 0\n");
  for (const char* program : {"miranox", "miranox-render", "miranox-verify"}) {
    writeScript(clone / "build" / "release" / program,
                std::string("printf '%s %s' \"$PWD\" \"") + program + " $*\" > ran.txt\n");
  }
  struct Case {
    const char* command;
    const char* ran;
  };
  for (const Case& c : {Case{"run A B", "miranox A B"},
                        Case{"render --png out.png", "miranox-render --png out.png"},
                        Case{"verify capture.y4m", "miranox-verify capture.y4m"}}) {
    fs::remove(caller / "ran.txt");
    const std::string line = "cd " + shellQuote(caller.string()) +
                             " && PATH=" + shellQuote(tools.string()) +
                             ":\"$PATH\" ../../clone/dev " + c.command + " >/dev/null 2>&1";
    const int status = std::system(line.c_str());
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.command;
    EXPECT_EQ(readFile((caller / "ran.txt").string()), caller.string() + " " + c.ran) << c.command;
    EXPECT_FALSE(fs::exists(clone / "ran.txt")) << c.command;
  }
}

}  // namespace
