// miranox-render in a hostile environment: closed standard descriptors, a flood of typed keys,
// stop signals at any moment, a full disk, a reader that stops reading, two outputs on one file.
// Each row sets up one fault and states what the tool must leave behind.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/files.h"

namespace {

constexpr const char* kStart = "2024-03-05 10:20:30";
constexpr std::size_t kFrameBytes = 6 + 3 * 640 * 480;  // "FRAME\n" and 4:4:4 planes
const std::string kY4mHeader = "YUV4MPEG2 W640 H480 F25:1 Ip A1:1 C444 XCOLORRANGE=LIMITED\n";

// How the tool is started: its arguments and what stands around it.
struct Launch {
  std::vector<std::string> args{};
  unsigned closedFds = 0;   // standard descriptors closed in the child (1 << fd)
  std::string input{};      // standard input's bytes (then its end)
  bool floodInput = false;  // standard input: "+1000 l" lines without end
  // Standard output as a pipe: read all along, or not read until
  // drainAfterMs (-1: never while the tool runs).
  bool outputStalls = false;
  int drainAfterMs = -1;
  long fileSizeLimit = -1;         // RLIMIT_FSIZE in bytes, -1: none
  std::vector<int> signalsAtMs{};  // the stop signal at each of these moments
  int signal = SIGINT;
  // The moments count from when the tool catches the signal, so that a slow
  // start on a busy machine does not turn "into the run" into "before main";
  // false: from the fork.
  bool signalsIntoTheRun = true;
  bool unprivileged = false;  // run as nobody when the tests run as root
  long addressSpaceKb = -1;   // RLIMIT_AS, -1: none
  // Each rename the tool makes is followed by this pause (0: none), and the
  // signals' moments count from when this file appears in the folder.
  int renamePauseMs = 0;
  std::string signalsAfterFile{};
};

#if defined(__SANITIZE_ADDRESS__)
// The address sanitizer reserves terabytes of address space: a limit on it
// cannot be tried.
constexpr bool kCanLimitAddressSpace = false;
#else
constexpr bool kCanLimitAddressSpace = true;
#endif

struct Outcome {
  int status = -1;                 // the exit status, or 128 + the signal that ended it
  std::string out;                 // standard output
  std::string err;                 // standard error
  std::size_t inputTaken = 0;      // bytes of a flood the tool took
  std::vector<std::string> files;  // what the scratch folder holds after
};

// Whether the process has a handler for the signal (the SigCgt mask of
// /proc/PID/status).
bool catches(pid_t pid, int signalNumber) {
  const std::string status = readFile("/proc/" + std::to_string(pid) + "/status");
  const std::size_t at = status.find("SigCgt:");
  if (at == std::string::npos) return false;
  const unsigned long long mask = std::strtoull(status.c_str() + at + 7, nullptr, 16);
  return (mask >> (signalNumber - 1) & 1u) != 0;
}

void drain(int fd, std::string* into) {
  char buffer[1 << 16];
  while (true) {
    const ssize_t count = ::read(fd, buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return;
    into->append(buffer, static_cast<std::size_t>(count));
  }
}

class RenderFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(scratch_.path().empty());
    ASSERT_FALSE(logs_.path().empty());
    dir_ = scratch_.path();
    // A flood's writer learns of the tool's end by a failed write.
    ::signal(SIGPIPE, SIG_IGN);
  }

  std::string path(const std::string& name) const { return scratch_.path(name); }
  std::vector<std::string> listDir() const { return scratch_.list(); }

  Outcome run(const Launch& launch) const {
    int inPipe[2] = {-1, -1};
    int outPipe[2] = {-1, -1};
    if (::pipe2(inPipe, O_CLOEXEC) != 0 || ::pipe2(outPipe, O_CLOEXEC) != 0) return {};
    const std::string errPath = logs_.path("stderr");
    const pid_t child = ::fork();
    if (child == 0) {
      ::chdir(dir_.c_str());
      const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::dup2(inPipe[0], 0);
      ::dup2(outPipe[1], 1);
      ::dup2(err, 2);
      for (int fd = 0; fd <= 2; ++fd) {
        if ((launch.closedFds & (1u << fd)) != 0) ::close(fd);
      }
      if (launch.fileSizeLimit >= 0) {
        const rlimit limit{static_cast<rlim_t>(launch.fileSizeLimit),
                           static_cast<rlim_t>(launch.fileSizeLimit)};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        ::signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails instead
      }
      ::signal(SIGPIPE, SIG_DFL);
      if (launch.addressSpaceKb > 0) {
        const rlimit limit{static_cast<rlim_t>(launch.addressSpaceKb) << 10,
                           static_cast<rlim_t>(launch.addressSpaceKb) << 10};
        ::setrlimit(RLIMIT_AS, &limit);
      }
      if (launch.renamePauseMs > 0) {
        ::setenv("LD_PRELOAD", MIRANOX_SLOW_RENAME, 1);
        ::setenv("MIRANOX_TEST_RENAME_PAUSE_MS", std::to_string(launch.renamePauseMs).c_str(), 1);
        // The sanitizer's runtime then no longer comes first, which is fine
        // for a library that only wraps rename().
        const char* asan = std::getenv("ASAN_OPTIONS");
        ::setenv("ASAN_OPTIONS",
                 (std::string(asan ? asan : "") + ":verify_asan_link_order=0").c_str(), 1);
      }
      if (launch.unprivileged && ::geteuid() == 0) {
        constexpr uid_t kNobody = 65534;
        if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
          ::_exit(126);
      }
      std::vector<char*> argv{const_cast<char*>(MIRANOX_RENDER_EXE)};
      for (const std::string& arg : launch.args) argv.push_back(const_cast<char*>(arg.c_str()));
      argv.push_back(nullptr);
      ::execv(MIRANOX_RENDER_EXE, argv.data());
      ::_exit(127);
    }
    ::close(inPipe[0]);
    ::close(outPipe[1]);

    Outcome outcome;
    std::atomic<bool> ended{false};
    std::thread feeder([&] {
      if (launch.floodInput) {
        std::string lines;
        while (lines.size() < (1 << 16)) lines += "+1000 l\n";
        while (true) {
          const ssize_t count = ::write(inPipe[1], lines.data(), lines.size());
          if (count <= 0) break;
          outcome.inputTaken += static_cast<std::size_t>(count);
        }
      } else if (!launch.input.empty()) {
        [[maybe_unused]] const ssize_t count =
            ::write(inPipe[1], launch.input.data(), launch.input.size());
      }
      ::close(inPipe[1]);
    });
    std::thread reader([&] {
      if (launch.outputStalls) {
        const auto start = std::chrono::steady_clock::now();
        while (!ended &&
               (launch.drainAfterMs < 0 || std::chrono::steady_clock::now() - start <
                                               std::chrono::milliseconds(launch.drainAfterMs))) {
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
      }
      drain(outPipe[0], &outcome.out);
      ::close(outPipe[0]);
    });
    if (!launch.signalsAfterFile.empty()) {
      const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (std::chrono::steady_clock::now() < giveUp) {
        const std::vector<std::string> files = listDir();
        if (std::find(files.begin(), files.end(), launch.signalsAfterFile) != files.end()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    } else if (launch.signalsIntoTheRun && !launch.signalsAtMs.empty()) {
      const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (!catches(child, launch.signal) && std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
    int lastMs = 0;
    for (const int atMs : launch.signalsAtMs) {
      std::this_thread::sleep_for(std::chrono::milliseconds(atMs - lastMs));
      lastMs = atMs;
      ::kill(child, launch.signal);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ended = true;
    reader.join();
    // A flood's writer blocked on a full pipe wakes with EPIPE now.
    feeder.join();
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    outcome.err = readFile(errPath);
    outcome.files = listDir();
    return outcome;
  }

  ScratchDir scratch_{"miranox-fault-test"};
  ScratchDir logs_{"miranox-fault-logs"};  // the tool's standard error, apart
  std::string dir_;
};

bool hasTemporaryFile(const std::vector<std::string>& files) {
  return std::any_of(files.begin(), files.end(), [](const std::string& name) {
    return name.find(".tmp") != std::string::npos;
  });
}

// A Y4M stream of whole frames only.
::testing::AssertionResult wholeFrames(const std::string& video, std::size_t atLeast) {
  if (video.compare(0, kY4mHeader.size(), kY4mHeader) != 0)
    return ::testing::AssertionFailure() << "no Y4M header";
  const std::size_t body = video.size() - kY4mHeader.size();
  if (body % kFrameBytes != 0)
    return ::testing::AssertionFailure() << "a cut frame: " << body % kFrameBytes << " bytes over";
  if (body / kFrameBytes < atLeast)
    return ::testing::AssertionFailure() << body / kFrameBytes << " frames";
  return ::testing::AssertionSuccess();
}

using Files = std::vector<std::string>;

struct Fault {
  const char* what;
  Launch launch;
  std::function<void(const Outcome&, const std::string& dir)> check;
};

TEST_F(RenderFaults, EachFaultLeavesTheOutputsWholeOrAbsent) {
  const std::vector<Fault> faults = {
      {"standard output closed: '-' is an error, not a write into the WAV",
       {.args = {"--start", kStart, "--seconds", "1", "--y4m", "-", "--wav", "cl.wav"},
        .closedFds = 1u << 1},
       [](const Outcome& o, const std::string&) {
         EXPECT_EQ(o.status, 1);
         EXPECT_NE(o.err.find("standard output"), std::string::npos) << o.err;
         EXPECT_EQ(o.files, Files{});
       }},
      {"standard error closed: messages do not land in the video",
       {{"--start", kStart, "--realtime", "--seconds", "0.2", "--y4m", "se.y4m"},
        1u << 2,
        "bad<\n"},
       [](const Outcome& o, const std::string& dir) {
         EXPECT_EQ(o.status, 0);
         EXPECT_EQ(o.files, Files{"se.y4m"});
         EXPECT_TRUE(wholeFrames(readFile(dir + "/se.y4m"), 5));
       }},
      {"standard input closed: a real-time run goes on without typed keys",
       {.args = {"--start", kStart, "--realtime", "--seconds", "0.2", "--state", "in.json"},
        .closedFds = 1u << 0},
       [](const Outcome& o, const std::string&) {
         EXPECT_EQ(o.status, 0) << o.err;
         EXPECT_EQ(o.files, Files{"in.json"});
       }},
      {"typed keys for later do not grow without limit: standard input waits",
       {{"--start", kStart, "--realtime", "--seconds", "1.5", "--y4m", "/dev/null"}, 0, "", true},
       [](const Outcome& o, const std::string&) {
         EXPECT_EQ(o.status, 0) << o.err;
         // 10000 keys of 8-byte lines, one read and the pipe's own buffer.
         EXPECT_LT(o.inputTaken, 1u << 20);
       }},
      {"a stop signal on a PNG-only run finishes the PNG",
       {.args = {"--start", kStart, "--seconds", "86400", "--png", "np.png"}, .signalsAtMs = {300}},
       [](const Outcome& o, const std::string& dir) {
         EXPECT_EQ(o.status, 0) << o.err;
         EXPECT_EQ(o.files, Files{"np.png"});
         EXPECT_EQ(readFile(dir + "/np.png").find("PNG"), 1u);
       }},
      {"SIGHUP stops a run as SIGINT does",
       {.args = {"--start", kStart, "--seconds", "86400", "--state", "hup.json"},
        .signalsAtMs = {300},
        .signal = SIGHUP},
       [](const Outcome& o, const std::string&) {
         EXPECT_EQ(o.status, 0) << o.err;
         EXPECT_EQ(o.files, Files{"hup.json"});
       }},
      {"a second signal ends the run at once, with no temporary file left",
       {.args = {"--start", kStart, "--seconds", "20", "--y4m", "-", "--wav", "two.wav", "--png",
                 "two.png"},
        .outputStalls = true,
        .signalsAtMs = {300, 400}},
       [](const Outcome& o, const std::string&) {
         EXPECT_EQ(o.status, 128 + SIGINT) << o.err;
         EXPECT_EQ(o.files, Files{});
       }},
      {"a full disk: no output is put in place, and the failing one is named",
       {.args = {"--start", kStart, "--seconds", "1", "--y4m", "a.y4m", "--wav", "b.wav", "--png",
                 "c.png", "--state", "d.json"},
        .fileSizeLimit = 2 << 20},
       [](const Outcome& o, const std::string&) {
         EXPECT_EQ(o.status, 1);
         EXPECT_NE(o.err.find("'a.y4m'"), std::string::npos) << o.err;
         EXPECT_EQ(o.err.find("'b.wav'"), std::string::npos) << o.err;
         EXPECT_NE(o.err.find("no output file was put in place"), std::string::npos) << o.err;
         EXPECT_EQ(o.files, Files{});
       }},
      {"two signals while the outputs are put in place: all of them are, none beside old ones",
       {.args = {"--start", kStart, "--seconds", "1", "--y4m", "r1.y4m", "--wav", "r2.wav", "--png",
                 "r3.png"},
        .signalsAtMs = {0, 20},
        .renamePauseMs = 300,
        .signalsAfterFile = "r1.y4m"},
       [](const Outcome& o, const std::string&) {
         // Held back together, the two come as one: a stop of a run already done.
         EXPECT_EQ(o.status, 0) << o.err;
         EXPECT_EQ(o.files, (Files{"r1.y4m", "r2.wav", "r3.png"}));
       }},
      {"SIGINT while blocked on a full pipe: the frame is finished, exit 0",
       {.args = {"--start", kStart, "--seconds", "20", "--y4m", "-", "--wav", "p.wav"},
        .outputStalls = true,
        .drainAfterMs = 600,
        .signalsAtMs = {300}},
       [](const Outcome& o, const std::string& dir) {
         EXPECT_EQ(o.status, 0) << o.err;
         EXPECT_TRUE(wholeFrames(o.out, 1));
         EXPECT_EQ(o.files, Files{"p.wav"});
         EXPECT_EQ(readFile(dir + "/p.wav").substr(0, 4), "RIFF");
       }},
      {"SIGINT and a reader that never drains: the run ends after a bounded wait",
       {.args = {"--start", kStart, "--seconds", "20", "--y4m", "-", "--wav", "n.wav"},
        .outputStalls = true,
        .signalsAtMs = {300}},
       [](const Outcome& o, const std::string&) {
         EXPECT_EQ(o.status, 1);
         EXPECT_NE(o.err.find("after the stop signal"), std::string::npos) << o.err;
         EXPECT_EQ(o.files, Files{});
       }},
  };
  for (const Fault& fault : faults) {
    SCOPED_TRACE(fault.what);
    const Outcome outcome = run(fault.launch);
    EXPECT_FALSE(hasTemporaryFile(outcome.files));
    fault.check(outcome, dir_);
    for (const std::string& name : listDir()) ::unlink(path(name).c_str());
  }
}

TEST_F(RenderFaults, OutOfMemoryIsAFailedRunWithNoTemporaryFile) {
  if (!kCanLimitAddressSpace) GTEST_SKIP() << "the address sanitizer cannot run in a limit";
  // An 8K frame is 100 MB as Y'CbCr. A PNG alone is made a row at a time
  // and fits, so it goes beside a Y4M here: its temporary file must go too.
  const std::vector<std::vector<std::string>> cases = {
      {"--png", "p.png", "--y4m", "v.y4m"},
      {"--y4m", "v.y4m", "--wav", "a.wav"},
  };
  for (const std::vector<std::string>& outputs : cases) {
    SCOPED_TRACE(outputs[1]);
    Launch launch{.args = {"--start", kStart, "--size", "7680x4320"}, .addressSpaceKb = 80000};
    launch.args.insert(launch.args.end(), outputs.begin(), outputs.end());
    const Outcome o = run(launch);
    EXPECT_EQ(o.status, 1) << o.err;
    EXPECT_NE(o.err.find("out of memory: no output file was put in place"), std::string::npos)
        << o.err;
    EXPECT_EQ(o.files, Files{});
  }
}

TEST_F(RenderFaults, SignalsInTheFirstMomentsLeaveNoTemporaryFile) {
  for (int i = 0; i < 40; ++i) {
    Launch launch{.args = {"--start", kStart, "--seconds", "2", "--fps", "1", "--y4m", "early.y4m",
                           "--png", "early.png"}};
    launch.signalsAtMs = {i % 8};
    launch.signalsIntoTheRun = false;
    const Outcome outcome = run(launch);
    ASSERT_FALSE(hasTemporaryFile(outcome.files)) << "signal at " << i % 8 << " ms";
    // Stopped before the handlers were there (before exec): no output; else
    // both, finished.
    if (outcome.status == 0) {
      EXPECT_EQ(outcome.files, (Files{"early.png", "early.y4m"}));
    }
    for (const std::string& name : listDir()) ::unlink(path(name).c_str());
  }
}

TEST_F(RenderFaults, TwoOutputsOnOneFileAreAUsageError) {
  const std::vector<std::vector<std::string>> cases = {
      {"--png", "same.out", "--state", "same.out"}, {"--y4m", "x", "--wav", "x"},
      {"--y4m", "-", "--wav", "/dev/stdout"},       {"--png", "a", "--log", "./a"},
      {"--state", "link", "--log", "target"},  // link -> target
      {"--y4m", "newf", "--wav", "dangling"},  // dangling -> newf, not made yet
  };
  ASSERT_EQ(::symlink("target", path("link").c_str()), 0);
  ASSERT_EQ(::symlink("newf", path("dangling").c_str()), 0);
  std::ofstream(path("target")) << "old";
  for (const std::vector<std::string>& args : cases) {
    SCOPED_TRACE(args[1] + " and " + args[3]);
    Launch launch{.args = {"--start", kStart, "--seconds", "0.1"}};
    launch.args.insert(launch.args.end(), args.begin(), args.end());
    const Outcome outcome = run(launch);
    EXPECT_EQ(outcome.status, 2);
    EXPECT_NE(outcome.err.find("both name"), std::string::npos) << outcome.err;
    EXPECT_EQ(outcome.files, (Files{"dangling", "link", "target"}));
  }
  EXPECT_EQ(readFile(path("target")), "old");
  // The null device takes any number of outputs.
  const Outcome discarded = run({.args = {"--start", kStart, "--seconds", "0.1", "--y4m",
                                          "/dev/null", "--wav", "/dev/null"}});
  EXPECT_EQ(discarded.status, 0) << discarded.err;
}

TEST_F(RenderFaults, ReplacingAFileIsLikeARedirect) {
  // A name at the folder's limit still takes an output: the temporary
  // name is kept within it.
  const std::string longName = std::string(251, 'n') + ".png";
  const Outcome longOne = run({.args = {"--start", kStart, "--seconds", "0.1", "--png", longName}});
  EXPECT_EQ(longOne.status, 0) << longOne.err;
  EXPECT_EQ(longOne.files, Files{longName});
  ::unlink(path(longName).c_str());

  // An output that is a symbolic link is written through it, as a shell
  // redirect does: the file it names is replaced, or made when the link
  // dangles, and the link stays.
  ASSERT_EQ(::mkdir(path("sub").c_str(), 0755), 0);
  std::ofstream(path("sub/old.json")) << "old";
  ASSERT_EQ(::symlink("sub/old.json", path("to-old.json").c_str()), 0);
  ASSERT_EQ(::symlink("sub/new.png", path("to-new.png").c_str()), 0);
  const Outcome through = run({.args = {"--start", kStart, "--seconds", "0.1", "--state",
                                        "to-old.json", "--png", "to-new.png"}});
  EXPECT_EQ(through.status, 0) << through.err;
  EXPECT_EQ(through.files, (Files{"sub", "to-new.png", "to-old.json"}));
  struct stat link;
  ASSERT_EQ(::lstat(path("to-old.json").c_str(), &link), 0);
  EXPECT_TRUE(S_ISLNK(link.st_mode));
  EXPECT_NE(readFile(path("sub/old.json")).find("\"lastKey\""), std::string::npos);
  EXPECT_EQ(readFile(path("sub/new.png")).find("PNG"), 1u);
  for (const char* name : {"to-old.json", "to-new.png", "sub/old.json", "sub/new.png"})
    ::unlink(path(name).c_str());
  ::rmdir(path("sub").c_str());

  // The replaced file's permissions stay.
  std::ofstream(path("kept.json")) << "old";
  ASSERT_EQ(::chmod(path("kept.json").c_str(), 0640), 0);
  EXPECT_EQ(run({.args = {"--start", kStart, "--seconds", "0.1", "--state", "kept.json"}}).status,
            0);
  struct stat info;
  ASSERT_EQ(::stat(path("kept.json").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  EXPECT_NE(readFile(path("kept.json")), "old");

  // A file the user could not write is refused, not replaced (the tool runs
  // as nobody where the tests run as root, who may write any file).
  {
    std::ofstream(path("locked.json")) << "old";
    ASSERT_EQ(::chmod(path("locked.json").c_str(), 0444), 0);
    ASSERT_EQ(::chmod(dir_.c_str(), 0777), 0);
    Launch launch{
        {"--start", kStart, "--seconds", "0.1", "--state", "locked.json", "--png", "p.png"}};
    launch.unprivileged = true;
    const Outcome locked = run(launch);
    EXPECT_EQ(locked.status, 1);
    EXPECT_NE(locked.err.find("cannot write 'locked.json': Permission denied"), std::string::npos)
        << locked.err;
    EXPECT_EQ(readFile(path("locked.json")), "old");
    EXPECT_EQ(locked.files, (Files{"kept.json", "locked.json"}));
  }
}

}  // namespace
