// miranox-verify in a hostile environment: a report with nowhere to go, closed standard input,
// too little memory, a header that claims a huge frame. Each row sets up one fault and states
// what the tool must say and how it must end.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "support/files.h"

namespace {

#if defined(__SANITIZE_ADDRESS__)
// The address sanitizer reserves terabytes of address space: a limit on it
// cannot be tried.
constexpr bool kCanLimitAddressSpace = false;
#else
constexpr bool kCanLimitAddressSpace = true;
#endif

struct Launch {
  std::vector<std::string> args{};
  std::string stdinPath = "/dev/null";
  std::string stdoutPath{};  // empty: a file the test reads back
  unsigned closedFds = 0;    // standard descriptors closed in the child (1 << fd)
  long addressSpaceKb = -1;  // RLIMIT_AS, -1: none
};

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
  long peakKb = 0;  // the child's peak resident memory
};

class VerifyFaults : public ::testing::Test {
 protected:
  std::string path(const std::string& name) const { return scratch_.path(name); }

  Outcome run(const Launch& launch) const {
    const std::string outPath = launch.stdoutPath.empty() ? path("out") : launch.stdoutPath;
    const std::string errPath = path("err");
    const pid_t child = ::fork();
    if (child == 0) {
      ::chdir(scratch_.path().c_str());
      const int in = ::open(launch.stdinPath.c_str(), O_RDONLY);
      const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::dup2(in, 0);
      ::dup2(out, 1);
      ::dup2(err, 2);
      for (int fd = 0; fd <= 2; ++fd) {
        if ((launch.closedFds & (1u << fd)) != 0) ::close(fd);
      }
      if (launch.addressSpaceKb > 0) {
        const rlimit limit{static_cast<rlim_t>(launch.addressSpaceKb) << 10,
                           static_cast<rlim_t>(launch.addressSpaceKb) << 10};
        ::setrlimit(RLIMIT_AS, &limit);
      }
      std::vector<char*> argv{const_cast<char*>(MIRANOX_VERIFY_EXE)};
      for (const std::string& arg : launch.args) argv.push_back(const_cast<char*>(arg.c_str()));
      argv.push_back(nullptr);
      ::execv(MIRANOX_VERIFY_EXE, argv.data());
      ::_exit(127);
    }
    Outcome outcome;
    int status = 0;
    rusage usage{};
    ::wait4(child, &status, 0, &usage);
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    outcome.peakKb = usage.ru_maxrss;
    if (launch.stdoutPath.empty()) outcome.out = readFile(outPath);
    outcome.err = readFile(errPath);
    return outcome;
  }

  ScratchDir scratch_{"miranox-verify-faults"};
};

// A second of the card with the time signal, and its sound, made once.
const ScratchDir& capture() {
  static const ScratchDir dir("miranox-verify-faults-capture");
  static const int made =
      std::system(("cd '" + dir.path() +
                   "' && '" MIRANOX_RENDER_EXE
                   "' --start '2024-05-17 10:20:30' --seconds 1 --keys t --y4m c.y4m --wav c.wav")
                      .c_str());
  EXPECT_EQ(made, 0);
  return dir;
}

TEST_F(VerifyFaults, AReportThatIsLostIsAnError) {
  const std::string y4m = capture().path("c.y4m");
  const std::string wav = capture().path("c.wav");
  struct Case {
    const char* what;
    Launch launch;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"a full disk", {{y4m, wav}, "/dev/null", "/dev/full"}, "No space left on device"},
      {"a full disk, JSON", {{"--json", y4m, wav}, "/dev/null", "/dev/full"}, "No space left"},
      {"standard output closed", {{y4m, wav}, "/dev/null", "", 1u << 1}, "it is closed"},
      {"the help on a full disk", {{"--help"}, "/dev/null", "/dev/full"}, "No space left"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Outcome o = run(c.launch);
    EXPECT_EQ(o.status, 4) << o.err;
    EXPECT_NE(o.err.find("cannot write standard output"), std::string::npos) << o.err;
    EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
  }
  // The same report to a file that takes it: all of it, exit 0.
  const Outcome written = run({{y4m, wav}});
  EXPECT_EQ(written.status, 0) << written.err;
  EXPECT_NE(written.out.find("a/v offset"), std::string::npos) << written.out;
}

// The capture's WAV with `bytes` written over it at `at`, or cut to `at`
// when bytes is empty.
std::string changedWav(std::size_t at, const std::string& bytes) {
  std::string wav = readFile(capture().path("c.wav"));
  if (bytes.empty()) return wav.substr(0, at);
  return wav.replace(at, bytes.size(), bytes);
}

TEST_F(VerifyFaults, EachOddInputIsNamedForWhatItIs) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string wav;  // written as in.wav when not empty
    int status;
    const char* message;  // on standard error, or in the report
  };
  const std::string y4m = capture().path("c.y4m");
  const std::vector<Case> cases = {
      {"a WAV cut short of its declared data",
       {y4m, "in.wav"},
       changedWav(30000, ""),
       0,
       "warning: the WAV ends after 14978 of the 48000 samples its header declares"},
      {"a sample rate out of range",
       {y4m, "in.wav"},
       changedWav(24, {"\xf4\x01\0\0", 4}),
       2,
       "WAV sample rate of 500 Hz not taken: give 1000 to 768000 Hz"},
      {"no channels",
       {y4m, "in.wav"},
       changedWav(22, {"\0\0", 2}),
       2,
       "the WAV format declares no channels"},
      {"12-bit samples",
       {y4m, "in.wav"},
       changedWav(34, {"\x0c\0", 2}),
       2,
       "WAV sample format not taken (format 1, 12 bits)"},
      {"a bound in hexadecimal",
       {"--max-av-offset", "0x10", y4m},
       "",
       2,
       "bad --max-av-offset '0x10': give a decimal number"},
      {"a bound with an exponent",
       {"--max-cut=1e3", y4m},
       "",
       2,
       "bad --max-cut '1e3': give a decimal number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (!c.wav.empty()) std::ofstream(path("in.wav"), std::ios::binary) << c.wav;
    const Outcome o = run({c.args});
    EXPECT_EQ(o.status, c.status) << o.err;
    EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
  }
}

TEST_F(VerifyFaults, AMonochromeCaptureIsNamedAndItsChromaNotMeasured) {
  const std::string y4m = readFile(capture().path("c.y4m"));
  // The capture's luma planes under a Cmono header.
  const std::string header = y4m.substr(0, y4m.find('\n') + 1);
  std::string mono = "YUV4MPEG2 W640 H480 F25:1 Ip A1:1 Cmono XCOLORRANGE=LIMITED\n";
  const std::size_t frameBytes = 6 + 3 * 640 * 480;
  for (std::size_t at = header.size(); at + frameBytes <= y4m.size(); at += frameBytes)
    mono += y4m.substr(at, 6 + 640 * 480);
  std::ofstream(path("mono.y4m"), std::ios::binary) << mono;
  const Outcome o = run({{"mono.y4m"}});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_NE(o.out.find("Cmono (monochrome: no chroma)"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("unmeasured  a monochrome capture"), std::string::npos) << o.out;
}

TEST_F(VerifyFaults, StandardInputClosedIsNamed) {
  const Outcome o = run({.args = {"-"}, .closedFds = 1u << 0});
  EXPECT_EQ(o.status, 2);
  EXPECT_NE(o.err.find("cannot read standard input: it is closed"), std::string::npos) << o.err;
}

TEST_F(VerifyFaults, AHeaderAloneClaimsNoFrameOfMemory) {
  // Frames past 8K are refused outright; up to it, the planes grow with the
  // bytes that come, so a header and a few bytes stay small.
  std::ofstream(path("huge.y4m")) << "YUV4MPEG2 W16384 H16384 F25:1 C444\nFRAME\n";
  std::ofstream(path("8k.y4m")) << "YUV4MPEG2 W8192 H4320 F25:1 C444\nFRAME\n0123456789";
  const Outcome huge = run({{"huge.y4m"}});
  EXPECT_EQ(huge.status, 2);
  EXPECT_NE(huge.err.find("width of 16384 is past the largest taken, 8192"), std::string::npos)
      << huge.err;
  const Outcome cut = run({{"8k.y4m"}});
  EXPECT_EQ(cut.status, 3) << cut.err;
  EXPECT_NE(cut.err.find("ends inside frame 0"), std::string::npos) << cut.err;
  // One frame of these planes is 106 MB; the run holds what a second of
  // 640x480 holds, beside the program and its libraries, and little more.
  const Outcome small = run({{capture().path("c.y4m")}});
  EXPECT_EQ(small.status, 0) << small.err;
  EXPECT_LT(cut.peakKb, small.peakKb + 20 * 1024);
}

TEST_F(VerifyFaults, OutOfMemoryIsAMessageAndAStatus) {
  if (!kCanLimitAddressSpace) GTEST_SKIP() << "the address sanitizer cannot run in a limit";
  // The largest frame taken, 8192x8192 in 4:4:4 (201 MB), does not fit in
  // 300 MB of address space beside the program and the libraries it loads
  // (FFmpeg's and the codecs': about 200 MB of mappings).
  const std::string header = "YUV4MPEG2 W8192 H8192 F25:1 C444\nFRAME\n";
  std::ofstream(path("8k.y4m")) << header << std::string(8192 * 8192 * 3, '\x80');
  const Outcome o = run({.args = {"8k.y4m"}, .addressSpaceKb = 300000});
  EXPECT_EQ(o.status, 4) << o.err;
  EXPECT_NE(o.err.find("out of memory"), std::string::npos) << o.err;
  // A header past 8K in a tight limit: refused before any frame's memory.
  std::ofstream(path("huge.y4m")) << "YUV4MPEG2 W16384 H16384 F25:1 C444\nFRAME\n";
  const Outcome huge = run({.args = {"huge.y4m"}, .addressSpaceKb = 300000});
  EXPECT_EQ(huge.status, 2) << huge.err;
}

TEST_F(VerifyFaults, TheCardIsFoundAtEveryScaleTheRenderToolMakes) {
  // One frame each, piped as a user would; 7680x4320 holds the card at 9.
  const std::vector<std::pair<std::string, const char*>> cases = {
      {"--scale 5", "5.000 x 5.000"}, {"--scale 6", "6.000 x 6.000"},
      {"--scale 7", "7.000 x 7.000"}, {"--scale 8", "8.000 x 8.000"},
      {"--scale 9", "9.000 x 9.000"}, {"--size 7680x4320", "9.000 x 9.000"},
  };
  for (const auto& [option, scale] : cases) {
    SCOPED_TRACE(option);
    const std::string report = path("report");
    const std::string command = std::string("'") + MIRANOX_RENDER_EXE +
                                "' --start '2024-05-17 10:20:30' --seconds 0.04 " + option +
                                " --y4m - | '" + MIRANOX_VERIFY_EXE + "' - >'" + report + "' 2>&1";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    const std::string text = readFile(report);
    EXPECT_EQ(WEXITSTATUS(status), 0) << text;
    EXPECT_NE(text.find(scale), std::string::npos) << text;
  }
}

}  // namespace
