// miranox-render's streamed outputs: Y4M frames and WAV samples on the program's timeline.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "media_reader.h"
#include "media_streams.h"
#include "support/files.h"
#include "support/json_reader.h"
#include "support/png_image.h"

namespace {

// Starts the render tool as a child process and checks its video, audio, log and messages against
// each other and against the program's timeline; one test drives MediaStreams directly instead. A
// test fills a ToolRun, Streams::run connects, feeds, signals and drains the child, and the
// Outcome comes back with its exit status, output and duration. Helper readers then turn the bytes
// into frames, samples, tones and keys, which are compared by converting milliseconds to frame or
// sample numbers. Times here come from the monotonic clock, so a change of the system's date does
// not disturb them.
int64_t nowMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000LL + now.tv_nsec / 1'000'000;
}

// How the tool's standard output is connected.
enum class Stdout { File, Pipe, ClosedPipe, Terminal };

// One start of the tool. The delays count from just before the fork. With the defaults standard
// input is empty and closed at once, no signal is sent and output is read as it comes.
struct ToolRun {
  explicit ToolRun(std::vector<std::string> arguments, Stdout connected = Stdout::File)
      : args(std::move(arguments)), out(connected) {}
  std::vector<std::string> args;
  Stdout out = Stdout::File;
  std::string input;  // written to standard input after inputAfterMs, which is then closed
  int inputAfterMs = 0;
  int signal = 0;  // sent after signalAfterMs when not 0
  int signalAfterMs = 0;
  int readAfterMs = 0;  // a pipe on standard output is read only from then on
  bool stderrTerminal = false;
};

// A status of 0 or more is the tool's own exit code, or 127 when it could not be executed. The
// initial -1 stays when the pipes or the terminal could not be made, and is also given for a child
// that died of a signal.
struct Outcome {
  int status = -1;  // -2: killed after hanging
  std::string out;  // standard output (a pipe's or a file's)
  std::string err;
  int64_t wallMs = 0;
};

// A scratch folder per test, removed with everything in it.
class Streams : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running without its folder.
  void SetUp() override { ASSERT_FALSE(scratch_.path().empty()); }

  std::string path(const std::string& name) const { return scratch_.path(name); }

  // Starts the child with the chosen connections, then loops: send input, send the signal, end a
  // hang, ask whether the child has exited, read what is waiting. The reading has to go on while
  // the child runs, because a full pipe would block it. Output to a file is read back only after
  // the child has ended, and both files are removed so the next run starts without them.
  Outcome run(const ToolRun& toolRun) const {
    const std::string outPath = path(".stdout");
    const std::string errPath = path(".stderr");
    int input[2];
    int output[2] = {-1, -1};
    int terminal = -1;
    int terminalChild = -1;
    if (::pipe(input) != 0) return {};
    if ((toolRun.out == Stdout::Pipe || toolRun.out == Stdout::ClosedPipe) && ::pipe(output) != 0)
      return {};
    // One pseudo-terminal serves both standard output and standard error when both are asked for.
    if ((toolRun.out == Stdout::Terminal || toolRun.stderrTerminal) &&
        ::openpty(&terminal, &terminalChild, nullptr, nullptr, nullptr) != 0) {
      return {};
    }
    // The read end is closed before the fork, so no process holds it and the child's first write
    // already fails with "Broken pipe".
    if (toolRun.out == Stdout::ClosedPipe) {
      ::close(output[0]);
      output[0] = -1;
    }
    const int64_t started = nowMs();
    const pid_t child = ::fork();
    if (child == 0) {
      ::dup2(input[0], 0);
      if (toolRun.out == Stdout::File) {
        ::dup2(::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 1);
      } else if (toolRun.out == Stdout::Terminal) {
        ::dup2(terminalChild, 1);
      } else {
        ::dup2(output[1], 1);
      }
      ::dup2(toolRun.stderrTerminal ? terminalChild
                                    : ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600),
             2);
      // Drops the inherited copies of the pipe and terminal ends. If the child kept its own copy
      // of input[1], its standard input would never come to an end.
      for (int fd = 3; fd < 64; ++fd) ::close(fd);
      std::vector<char*> argv;
      // execv wants non-const pointers but does not change the strings. They belong to toolRun and
      // stay valid up to the call, and the list must end with a null pointer.
      argv.push_back(const_cast<char*>(MIRANOX_RENDER_EXE));
      for (const std::string& arg : toolRun.args) argv.push_back(const_cast<char*>(arg.c_str()));
      argv.push_back(nullptr);
      ::execv(MIRANOX_RENDER_EXE, argv.data());
      ::_exit(127);
    }
    ::close(input[0]);
    // As long as the parent held a write end, the pipe would never report its end.
    if (output[1] >= 0) ::close(output[1]);
    if (terminalChild >= 0) ::close(terminalChild);
    Outcome outcome;
    bool inputSent = false;
    // Already true when there is no signal to send, which skips that step below.
    bool signalled = toolRun.signal == 0;
    int status = 0;
    bool exited = false;
    std::string fromTerminal;
    while (true) {
      const int64_t elapsed = nowMs() - started;
      // The input goes out in one write and is closed right after, so the tool sees the end of its
      // input there.
      if (!inputSent && elapsed >= toolRun.inputAfterMs) {
        if (!toolRun.input.empty() &&
            ::write(input[1], toolRun.input.data(), toolRun.input.size()) < 0)
          break;
        ::close(input[1]);
        inputSent = true;
      }
      if (!signalled && elapsed >= toolRun.signalAfterMs) {
        ::kill(child, toolRun.signal);
        signalled = true;
      }
      // The bound on a whole run, in ms. Tests that expect a run to end by itself rely on it to
      // fail instead of waiting forever.
      if (elapsed > 25'000 && !exited) {  // a hang: end it and say so
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        outcome.status = -2;
        break;
      }
      // Once the child has been collected, waitpid must not be called for it again, so the flag is
      // tested first. WNOHANG makes the call return at once while the child still runs.
      exited = exited || ::waitpid(child, &status, WNOHANG) == child;
      // Read what is there; once the child has gone, read to the end.
      const bool reading = exited || elapsed >= toolRun.readAfterMs;
      // poll skips negative descriptors and reports no events for them. That covers a closed pipe,
      // a missing terminal and a reader that is still holding back.
      pollfd readable[2] = {{reading ? output[0] : -1, POLLIN, 0}, {terminal, POLLIN, 0}};
      ::poll(readable, 2, exited ? 0 : 5);
      char buffer[65536];
      for (int i = 0; i < 2; ++i) {
        // Hang-up and error count as readable too, because only the read that follows shows the
        // end and lets the descriptor be closed.
        if (readable[i].fd < 0 || (readable[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0)
          continue;
        const ssize_t count = ::read(readable[i].fd, buffer, sizeof buffer);
        if (count > 0)
          (i == 0 ? outcome.out : fromTerminal).append(buffer, static_cast<std::size_t>(count));
        // A pipe ends with 0, while a terminal whose other side has gone ends with an error on
        // Linux. Both mean there is no more to come.
        if (count <= 0) {
          ::close(readable[i].fd);
          (i == 0 ? output[0] : terminal) = -1;
        }
      }
      // Exit alone is not enough, since output may still be waiting. The exit was noticed before
      // this poll, so a poll that finds no data proves that everything has been read; otherwise
      // another round follows.
      if (exited && (output[0] < 0 || (readable[0].revents & POLLIN) == 0) &&
          (terminal < 0 || (readable[1].revents & POLLIN) == 0)) {
        outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        break;
      }
    }
    outcome.wallMs = nowMs() - started;
    // Still open when the child ended before its input was due.
    if (!inputSent) ::close(input[1]);
    if (output[0] >= 0) ::close(output[0]);
    if (terminal >= 0) ::close(terminal);
    if (toolRun.out == Stdout::File) outcome.out = readFile(outPath);
    if (toolRun.out == Stdout::Terminal) outcome.out = fromTerminal;
    // A terminal mixes both streams, so with both connected to it err and out hold the same text.
    outcome.err = toolRun.stderrTerminal ? fromTerminal : readFile(errPath);
    ::unlink(outPath.c_str());
    ::unlink(errPath.c_str());
    return outcome;
  }

  Outcome run(const std::vector<std::string>& args) const { return run(ToolRun{args}); }

  // The frames are views into bytes, so the planes may be looked at only while that string lives.
  // The number of frames can be read without it. A parse error is reported and leaves the stream
  // empty.
  Y4mStream readY4m(const std::string& bytes) const {
    Y4mStream stream;
    const std::string problem = parseY4m(bytes, &stream);
    EXPECT_EQ(problem, "");
    return stream;
  }
  WavStream readWav(const std::string& bytes) const {
    WavStream wav;
    const std::string problem = parseWav(bytes, &wav);
    EXPECT_EQ(problem, "");
    return wav;
  }

  ScratchDir scratch_{"miranox-streams-test"};
};

// The speaker log of a --log file: {ms, hz} with hz 0 for silence.
struct Sound {
  double ms;
  int hz;
};
// Tones and silences in the order of the log, which has one JSON object per line. Lines that do
// not parse are skipped, as are events of other kinds. The reader keeps numbers as text, hence the
// conversions.
std::vector<Sound> readSounds(const std::string& text) {
  std::vector<Sound> sounds;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    JsonValue event;
    if (!JsonReader::parse(line, &event)) continue;
    const double ms = std::stod(event.find("ms")->text);
    if (const JsonValue* tone = event.find("tone")) sounds.push_back({ms, std::stoi(tone->text)});
    if (event.find("silence") != nullptr) sounds.push_back({ms, 0});
  }
  return sounds;
}

// The code of each key event in log order; the other events are passed over.
std::vector<int> keysRead(const std::string& text) {
  std::vector<int> keys;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    JsonValue event;
    if (JsonReader::parse(line, &event) && event.find("key") != nullptr)
      keys.push_back(std::stoi(event.find("key")->text));
  }
  return keys;
}

// The nearest sample to a moment: 600 ms at 48000 Hz is sample 28800.
int64_t sampleAt(double ms, int rate) { return std::llround(ms * rate / 1000.0); }

// A 1 s time-signal run starting at the half second before `second`, whose
// seconds field changes at 500 ms.
std::vector<std::string> timeSignalRun(const std::string& start) {
  return {"--start", start, "--seconds", "0.9", "--keys", "t"};
}

// Frame k is written when its time k / fps lies before the end of the run, so the count is length
// times rate, rounded up. Half a second at 25 fps is 12.5 and gives 13 frames, Esc at 0.25 s gives
// 7, and a run of 0 s gives a header without frames. The rate is reduced in the header, 50/2
// becoming 25:1.
TEST_F(Streams, HeaderAndFrameCountFollowTheRateAndTheRunLength) {
  struct Case {
    std::vector<std::string> options;
    const char* header;
    std::size_t frames;
  };
  constexpr const char* kTail444 = " Ip A1:1 C444 XCOLORRANGE=LIMITED";
  // clang-format off
  const std::vector<Case> cases = {
      {{"--seconds", "2"},                                                    "F25:1",     50},
      {{"--seconds", "1", "--fps", "30000/1001", "--chroma", "420", "--range", "full"},
                                                                              "F30000:1001", 30},
      {{"--seconds", "0.5", "--fps", "50/2"},                                 "F25:1",     13},
      {{"--seconds", "0.05", "--fps", "1000"},                                "F1000:1",   50},
      {{"--seconds", "0"},                                                    "F25:1",     0},
      {{"--seconds", "2", "--keys", "+0.25 <Esc>"},                           "F25:1",     7},
  };
  // clang-format on
  for (const Case& c : cases) {
    std::vector<std::string> args = {"--start", "2024-05-17 10:20:30.40", "--y4m", "-"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    std::string shown;
    for (const std::string& arg : args) shown += "[" + arg + "] ";
    SCOPED_TRACE(shown);
    const Outcome outcome = run(args);
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    const Y4mStream y4m = readY4m(outcome.out);
    // The one 4:2:0 case also asks for full range, so this flag selects both parts of the expected
    // header.
    const bool is420 = std::find(args.begin(), args.end(), "420") != args.end();
    const std::string expected = std::string("YUV4MPEG2 W640 H480 ") + c.header +
                                 (is420 ? " Ip A1:1 C420 XCOLORRANGE=FULL" : kTail444);
    EXPECT_EQ(outcome.out.substr(0, outcome.out.find('\n')), expected);
    EXPECT_EQ(y4m.frames.size(), c.frames);
  }
}

// Pixels of a decoded PNG whose Y'CbCr differs from frame k by more than one
// code value; *first names the first of them.
int framePixelsOffThePng(const std::vector<uint8_t>& rgb, const Y4mStream& y4m, std::size_t k,
                         bool full, std::string* first) {
  // Counts values plane by plane, so a pixel that is off in all three planes adds 3. The size is
  // fixed at 640x480, and the frame must be 4:4:4 because chroma is looked up at full resolution.
  int differing = 0;
  for (int y = 0; y < 480; ++y) {
    for (int x = 0; x < 640; ++x) {
      const uint8_t* p = &rgb[(y * 640 + x) * 3];
      const double r = p[0] / 255.0, g = p[1] / 255.0, b = p[2] / 255.0;
      // Luma weights of BT.601; 1.772 and 1.402 are 2 * (1 - 0.114) and 2 * (1 - 0.299), which
      // bring both colour differences to -0.5..0.5. White has luma 1 and gives 235, 128, 128 in
      // limited range and 255, 128, 128 in full range.
      const double luma = 0.299 * r + 0.587 * g + 0.114 * b;
      const double expected[3] = {full ? 255 * luma : 16 + 219 * luma,
                                  128 + (full ? 255 : 224) * (b - luma) / 1.772,
                                  128 + (full ? 255 : 224) * (r - luma) / 1.402};
      const int got[3] = {y4m.luma(k, x, y), y4m.chroma(k, 1, x, y), y4m.chroma(k, 2, x, y)};
      for (int plane = 0; plane < 3; ++plane) {
        // Full-range chroma can pass the top of a byte: pure blue works out at 128 + 127.5 =
        // 255.5, so the expected value is clamped. The counter is raised only for a value that is
        // off, and its old value of 0 marks the first one.
        if (std::abs(got[plane] - std::clamp(expected[plane], 0.0, 255.0)) > 1.0 &&
            differing++ == 0) {
          char text[48];
          std::snprintf(text, sizeof text, "(%d, %d) plane %d", x, y, plane);
          *first = text;
        }
      }
    }
  }
  return differing;
}

TEST_F(Streams, FrameIsThePngOfARunStoppedAtItsMoment) {
  // Both show the screen after all that happens at their moment. Drawing
  // happens on whole milliseconds only, so at 30 fps a frame whose time
  // falls between two shows the screen of a run stopped at the millisecond
  // before. At whole seconds the clock ticks: the frame and the PNG of that
  // second show the second that begins.
  struct Case {
    const char* start;
    const char* seconds;
    const char* fps;
    std::vector<int> frames;
  };
  const std::vector<Case> cases = {
      // Second 59 shown; second 0 drawn at 101 ms; two sweep steps; late in
      // the sweep; second 1 shown.
      {"2024-05-17 10:20:59.95", "1.25", "30", {1, 4, 7, 8, 13, 37}},
      // The ticks at 23:59:59, 00:00:00 and 00:00:01.
      {"2026-12-31 23:59:58", "3.5", "25", {25, 50, 75}},
  };
  for (const Case& c : cases) {
    for (const char* range : {"limited", "full"}) {
      const Outcome video = run({"--start", c.start, "--seconds", c.seconds, "--fps", c.fps,
                                 "--range", range, "--y4m", "-"});
      ASSERT_EQ(video.status, 0) << video.err;
      const Y4mStream y4m = readY4m(video.out);
      const bool full = std::string(range) == "full";
      const int fps = std::stoi(c.fps);
      std::string previousPng;
      for (const int k : c.frames) {
        SCOPED_TRACE(testing::Message() << c.start << " " << range << " frame " << k);
        // The last frame used is the last there is: 1.25 s at 30 fps is 37.5, which gives frames 0
        // to 37.
        ASSERT_LT(static_cast<std::size_t>(k), y4m.frames.size());
        const std::string png = path("at.png");
        // Integer division takes the whole millisecond at or before the frame: frame 4 at 30 fps
        // lies at 133.33 ms and gives 133.
        const int stopMs = 1000 * k / fps;
        char seconds[32];
        // The zeros in front matter: frame 1 stops at 33 ms, written "0.033", where "0.33" would
        // be ten times as late.
        std::snprintf(seconds, sizeof seconds, "%d.%03d", stopMs / 1000, stopMs % 1000);
        const Outcome still = run({"--start", c.start, "--seconds", seconds, "--png", png});
        ASSERT_EQ(still.status, 0) << still.err;
        const std::vector<uint8_t> rgb = decodePng(readFile(png)).rgb;
        // The comparison indexes the pixels without checking bounds, so the size has to be right
        // first.
        ASSERT_EQ(rgb.size(), 640u * 480 * 3);
        std::string first;
        EXPECT_EQ(framePixelsOffThePng(rgb, y4m, k, full, &first), 0)
            << "code values off by more than one, the first at " << first;
        const std::string thisPng = readFile(png);
        // If the screen stood still, the comparisons above would prove little, so neighbouring
        // moments must give different pictures.
        EXPECT_TRUE(thisPng != previousPng) << "the moments should show different screens";
        previousPng = thisPng;
      }
    }
  }
}

// Counts the pixels of a rectangle whose luma differs between two frames.
int lumaChanges(const Y4mStream& y4m, std::size_t a, std::size_t b, int x1, int y1, int x2,
                int y2) {
  // Both corners belong to the rectangle, and a differing pixel adds 1.
  int changed = 0;
  for (int y = y1; y <= y2; ++y) {
    for (int x = x1; x <= x2; ++x) changed += y4m.luma(a, x, y) != y4m.luma(b, x, y);
  }
  return changed;
}

// One run gives video, sound and log together, and all three must agree on when the new second is
// drawn and when its signal starts. At 50 fps a frame lasts 20 ms. The two starts differ in the
// signal's pitch and in whether a sweep follows it.
TEST_F(Streams, SecondsFieldAndTimeSignalAreInSyncAtSecondsZeroAndTen) {
  struct Case {
    const char* start;  // the field changes to the new second at 500 ms
    int signalHz;
    bool sweep;
  };
  const Case cases[] = {{"2024-05-17 10:20:59.50", 1000, true},
                        {"2024-05-17 10:21:09.50", 400, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start);
    std::vector<std::string> args = timeSignalRun(c.start);
    for (const char* option :
         {"--fps", "50", "--chroma", "420", "--y4m", "-", "--wav", "", "--log", ""}) {
      args.push_back(option);
    }
    // Fills the two empty places left in the list above: the value of --wav is third from the end
    // and that of --log is last.
    args[args.size() - 3] = path("a.wav");
    args.back() = path("a.log");
    const Outcome outcome = run(args);
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    const Y4mStream y4m = readY4m(outcome.out);
    // 0.9 s at 50 fps. The frame numbers below go up to 44, so this check is fatal.
    ASSERT_EQ(y4m.frames.size(), 45u);

    // Frame 25 is the one at 500 ms, the moment the clock draws: the second
    // field changes there, and stays until the next second.
    const auto secondsField = [&](std::size_t a, std::size_t b) {
      return lumaChanges(y4m, a, b, 490, 241, 522, 257);
    };
    EXPECT_EQ(secondsField(1, 24), 0);
    EXPECT_GT(secondsField(24, 25), 0);
    EXPECT_EQ(secondsField(25, 44), 0);

    // The sweep at second 0 starts once the 250 ms tone has ended, at 850 ms.
    const auto fourthBar = [&](std::size_t a, std::size_t b) {
      return lumaChanges(y4m, a, b, 394, 148, 467, 221);
    };
    // Frame 42 is at 840 ms and frame 43 at 860 ms, one on each side of the sweep's start. At
    // second 10 there is no sweep and the bar must stay as it was.
    EXPECT_EQ(fourthBar(0, 42), 0);
    EXPECT_EQ(fourthBar(42, 43) > 0, c.sweep);

    // The tone starts after the clock's 100 ms drawing wait, at 600 ms, and
    // the WAV's first sound after 500 ms lies on that very sample.
    const std::vector<Sound> sounds = readSounds(readFile(path("a.log")));
    // Sounds before 500 ms belong to the second before and are passed over.
    const auto tone =
        std::find_if(sounds.begin(), sounds.end(), [](const Sound& s) { return s.ms >= 500; });
    ASSERT_NE(tone, sounds.end());
    EXPECT_EQ(tone->ms, 600);
    EXPECT_EQ(tone->hz, c.signalHz);
    const WavStream wav = readWav(readFile(path("a.wav")));
    // 0.9 s at 48000 Hz.
    ASSERT_EQ(wav.samples.size(), 43200u);
    // Sample 24000 is the one at 500 ms.
    int64_t firstSound = 24000;
    while (firstSound < 43200 && wav.samples[firstSound] == 0) ++firstSound;
    // 600 ms times 48 samples, exactly: one sample early or late fails.
    EXPECT_EQ(firstSound, 28800);
  }
}

// The frequency of a square wave between two samples, from its rising zero
// crossings (interpolated between samples).
double measuredHz(const std::vector<int16_t>& samples, int64_t from, int64_t to, int rate) {
  // Divides the whole cycles between the first and the last crossing by the time between them. A
  // crossing from -300 to 100 at sample i is placed at i + 0.75, which makes the result finer than
  // the sample grid. Ten cycles over 480 samples at 48000 Hz give 1000 Hz. With fewer than two
  // crossings the result is 0.
  double first = -1;
  double last = -1;
  // The first crossing only opens the measurement, so it brings the count to 0.
  int cycles = -1;
  for (int64_t i = from; i + 1 < to; ++i) {
    if (samples[i] < 0 && samples[i + 1] >= 0) {
      const double at = i + static_cast<double>(-samples[i]) / (samples[i + 1] - samples[i]);
      if (first < 0) first = at;
      last = at;
      ++cycles;
    }
  }
  return cycles > 0 ? cycles * rate / (last - first) : 0.0;
}

// Takes the log as the reference and checks the header, the length, the edges, the silences and
// the pitch of the WAV against it. The timer can only divide its clock by whole numbers, so the
// pitch heard differs a little from the one logged.
TEST_F(Streams, WavPlaysTheSpeakerLogToTheSampleAtTheTimerPitch) {
  struct Case {
    std::vector<std::string> args;
    int rate;
  };
  const std::vector<Case> cases = {
      {{"--start", "2024-05-17 10:20:59.50", "--seconds", "1.7", "--keys", "t"}, 48000},
      {{"--start", "2024-05-17 10:21:09.50", "--seconds", "1.7", "--keys", "t"}, 48000},
      {{"--start", "2024-05-17 10:21:09.50", "--seconds", "0.4", "--keys", "+0.2 n", "--rate",
        "44100", "--", "A", "B", "+", "15000"},
       44100},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    // The output options go in front because the last case holds "--", after which the rest are
    // the program's own arguments.
    args.insert(args.begin(), {"--wav", path("a.wav"), "--log", path("a.log")});
    std::string shown;
    for (const std::string& arg : args) shown += "[" + arg + "] ";
    SCOPED_TRACE(shown);
    const Outcome outcome = run(args);
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    const WavStream wav = readWav(readFile(path("a.wav")));
    // Read from the arguments themselves, so the expected length follows the case; each case has
    // to give --seconds.
    const double seconds = std::stod(*(std::find(args.begin(), args.end(), "--seconds") + 1));
    // Rounded, since 1.7 and 0.4 have no exact binary form: 1.7 s at 48000 Hz is 81600 samples.
    const auto samples = static_cast<uint32_t>(std::llround(seconds * c.rate));
    EXPECT_EQ(wav.format, 1);
    EXPECT_EQ(wav.channels, 1);
    EXPECT_EQ(wav.bits, 16);
    EXPECT_EQ(wav.sampleRate, static_cast<uint32_t>(c.rate));
    EXPECT_EQ(wav.byteRate, static_cast<uint32_t>(2 * c.rate));
    EXPECT_EQ(wav.blockAlign, 2);
    EXPECT_EQ(wav.dataBytes, 2 * samples);
    // The RIFF size leaves out its first 8 bytes, so the 44-byte header counts as 36.
    EXPECT_EQ(wav.riffBytes, 36 + 2 * samples);
    ASSERT_EQ(wav.samples.size(), samples);

    const std::vector<Sound> sounds = readSounds(readFile(path("a.log")));
    ASSERT_GE(sounds.size(), 2u);
    const int64_t settle = sampleAt(4, c.rate);  // the 2 ms fall and the edges' ringing
    for (std::size_t i = 0; i < sounds.size(); ++i) {
      const Sound& s = sounds[i];
      SCOPED_TRACE(testing::Message() << "at " << s.ms << " ms: " << s.hz << " Hz");
      const int64_t at = sampleAt(s.ms, c.rate);
      // The last sound lasts until the end of the file.
      const int64_t next = i + 1 < sounds.size() ? sampleAt(sounds[i + 1].ms, c.rate) : samples;
      if (s.hz == 0) {
        // Silence: nothing after the fall, up to the next tone.
        int64_t loud = 0;
        for (int64_t n = at + settle; n < next; ++n) loud += wav.samples[n] != 0;
        EXPECT_EQ(loud, 0);
        continue;
      }
      // A tone has a sharp edge to check only after silence: the sample before it is 0 and its own
      // first sample is not. A tone that follows another tone has no zero in front.
      if (at > 0 && (i == 0 || sounds[i - 1].hz == 0)) {
        EXPECT_EQ(wav.samples[at - 1], 0);
        EXPECT_NE(wav.samples[at], 0);
      }
      // Shorter tones are not measured, as too little would be left of them once the first 4 ms
      // are taken off.
      if (next - at > sampleAt(10, c.rate)) {
        // Integer division, as a timer divisor is a whole number: 15000 Hz gives 79, and 1193181 /
        // 79 is 15103.6 Hz.
        const unsigned divisor = 1193181 / s.hz;
        // Measured after the edge has settled. The tolerance below is about 0.1 Hz near 1000 Hz,
        // less than the 0.15 Hz between the real and the requested pitch, and 0.05 Hz near 400 Hz,
        // where they are 0.12 Hz apart.
        const double hz = measuredHz(wav.samples, at + settle, next, c.rate);
        // Close enough to tell the timer's pitch from the one asked for
        // (1000 Hz sounds at 1000.15, 400 at 400.12, 15000 at 15103.6).
        EXPECT_NEAR(hz, 1193181.0 / divisor, std::max(0.05, hz * 1e-4)) << "asked for " << s.hz;
      }
    }
  }
}

TEST_F(Streams, SameOptionsGiveTheSameBytes) {
  // First index the run, second index video or audio.
  std::string outputs[2][2];
  for (auto& output : outputs) {
    std::vector<std::string> args = timeSignalRun("2024-05-17 10:20:59.50");
    for (const char* option : {"--chroma", "420", "--fps", "30000/1001", "--y4m", "-"})
      args.push_back(option);
    args.push_back("--wav");
    args.push_back(path("a.wav"));
    const Outcome outcome = run(args);
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    output[0] = outcome.out;
    // Read inside the loop because the second run writes to the same path.
    output[1] = readFile(path("a.wav"));
  }
  // Two empty results would be equal as well, so both must hold real content; 44 bytes is a WAV
  // header alone.
  EXPECT_GT(outputs[0][0].size(), 1'000'000u);
  EXPECT_TRUE(outputs[0][0] == outputs[1][0]) << "the video differs";
  EXPECT_GT(outputs[0][1].size(), 44u);
  EXPECT_TRUE(outputs[0][1] == outputs[1][1]) << "the audio differs";
}

// A failed write must end the run early with status 1 and name the output and the reason. A tool
// killed by the broken pipe's signal would show -1 instead. The realtime case has no --seconds, so
// there the failed write is what has to stop it. On Linux /dev/full opens normally and refuses
// every write for lack of space.
TEST_F(Streams, FailedWritesEndTheRunWithAMessage) {
  struct Case {
    std::vector<std::string> args;
    Stdout out;
    const char* message;
  };
  const std::vector<Case> cases = {
      {{"--seconds", "60", "--y4m", "-"},
       Stdout::ClosedPipe,
       "cannot write standard output: Broken pipe"},
      {{"--seconds", "60", "--wav", "-"},
       Stdout::ClosedPipe,
       "cannot write standard output: Broken pipe"},
      {{"--realtime", "--y4m", "-"},
       Stdout::ClosedPipe,
       "cannot write standard output: Broken pipe"},
      {{"--seconds", "60", "--y4m", "/dev/full"},
       Stdout::File,
       "cannot write '/dev/full': No space left"},
      {{"--y4m", "/nonexistent-dir/a.y4m"}, Stdout::File, "cannot write '/nonexistent-dir/a.y4m'"},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& arg : c.args) shown += "[" + arg + "] ";
    SCOPED_TRACE(shown);
    ToolRun toolRun{c.args, c.out};
    const Outcome outcome = run(toolRun);
    EXPECT_EQ(outcome.status, 1) << outcome.err;
    EXPECT_NE(outcome.err.find(c.message), std::string::npos) << outcome.err;
  }
}

TEST_F(Streams, RealtimeRunGoesOnWhileAReaderHoldsBackUpToABound) {
  // Nobody reads the video: the run keeps time, keeping frames in memory,
  // until 100 MiB (about 4.5 s of 4:4:4 frames) wait; then it ends.
  ToolRun toolRun{{"--realtime", "--seconds", "20", "--y4m", "-"}, Stdout::Pipe};
  // Later than the 25 s at which run() gives up, so the pipe is read only once the child has gone.
  toolRun.readAfterMs = 30'000;
  const Outcome outcome = run(toolRun);
  EXPECT_EQ(outcome.status, 1);
  EXPECT_NE(
      outcome.err.find("cannot write standard output: the reader fell more than 100 MiB behind"),
      std::string::npos)
      << outcome.err;
  // 100 MiB holds about 113 frames of 640 * 480 * 3 bytes, or 4.5 s at 25 fps. The window around
  // it is wide for slow machines but ends before the 20 s asked for.
  EXPECT_GT(outcome.wallMs, 3000);
  EXPECT_LT(outcome.wallMs, 15000);
}

TEST_F(Streams, AWavAtItsLargestSizeEndsTheRunThereWithoutPassingItsHeader) {
  // The real limit is 12 h 25 min at 48000 Hz; the same rule at 50 ms.
  StreamFile wav;
  std::string error;
  ASSERT_TRUE(wav.open(path("full.wav"), &error)) << error;
  StreamOptions options;
  // 2400 samples of 2 bytes.
  options.wavLimitBytes = 4800;
  MediaStreams streams(options, nullptr, &wav);
  RenderConfig config;
  config.stopAfterMs = 1000;
  // The run reports to this object through a plain pointer, so streams has to outlive runRender.
  config.observer = &streams;
  const RenderResult result = runRender(config);
  // Far less than the 1000 ms asked for: reaching the limit ends the run itself and does not
  // merely drop the sound that follows.
  EXPECT_LT(result.elapsedMicros, 100'000);
  // The order counts: finish completes the sound up to the end of the run, commit completes the
  // file, and only then is it read.
  ASSERT_TRUE(streams.finish(result.elapsedMicros));
  ASSERT_TRUE(wav.commit()) << wav.error();
  const std::string bytes = readFile(path("full.wav"));
  EXPECT_EQ(bytes.size(), 44u + 4800u);
  EXPECT_EQ(readWav(bytes).dataBytes, 4800u);
}

TEST_F(Streams, WavSizesOfAFileAndOfAStreamWhenTheProgramEndsFirst) {
  // Esc at 250 ms of a 2 s run: a file is patched to the 250 ms it holds; a
  // pipe declares the 2 s asked for and carries the 250 ms.
  const std::vector<std::string> args = {
      "--start", "2024-05-17 10:20:30.40", "--seconds", "2", "--keys", "+0.25 <Esc>", "--wav"};
  std::vector<std::string> toFile = args;
  toFile.push_back(path("a.wav"));
  ASSERT_EQ(run(toFile).status, 0);
  const WavStream file = readWav(readFile(path("a.wav")));
  // 250 ms at 48000 Hz is 12000 samples of 2 bytes.
  EXPECT_EQ(file.dataBytes, 24000u);
  EXPECT_EQ(file.samples.size(), 12000u);

  std::vector<std::string> toPipe = args;
  toPipe.push_back("-");
  const Outcome piped = run(ToolRun{toPipe, Stdout::Pipe});
  ASSERT_EQ(piped.status, 0) << piped.err;
  const WavStream stream = readWav(piped.out);
  // 2 s at 96000 bytes a second. parseWav takes the samples that are present whatever the header
  // declares, so the shorter content can still be counted.
  EXPECT_EQ(stream.dataBytes, 192000u);
  EXPECT_EQ(stream.riffBytes, 36u + 192000);
  EXPECT_EQ(stream.samples.size(), 12000u);
  EXPECT_EQ(stream.samples, file.samples);
}

TEST_F(Streams, RealtimePacesTheFramesAndTakesKeyLinesFromStandardInput) {
  // "t" switches to the time signal: a line at 150 ms of a 0.8 s run.
  ToolRun toolRun{{"--realtime", "--start", "2024-05-17 10:20:30.40", "--seconds", "0.8", "--y4m",
                   "-", "--log", path("a.log")},
                  Stdout::Pipe};
  toolRun.input = "t\n";
  toolRun.inputAfterMs = 150;
  const Outcome outcome = run(toolRun);
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.err, "");
  // 0.8 s at 25 fps.
  EXPECT_EQ(readY4m(outcome.out).frames.size(), 20u);
  // The last frame, number 19, is due at 19 * 40 = 760 ms, so a paced run cannot finish sooner.
  // The upper bound only catches a run that stalls.
  EXPECT_GE(outcome.wallMs, 760);
  EXPECT_LT(outcome.wallMs, 5000);
  EXPECT_EQ(keysRead(readFile(path("a.log"))), std::vector<int>{'t'});
  const std::vector<Sound> sounds = readSounds(readFile(path("a.log")));
  ASSERT_FALSE(sounds.empty());
  // The run starts at 30.40, so second 31 begins at 600 ms and its tone follows 100 ms later.
  EXPECT_EQ(sounds.front().ms, 700) << "the tick of second 31 after its drawing wait";
}

// The run has no length, so the Esc line is what ends it. The bad line before it is reported and
// skipped, and the log shows 27 as the only key.
TEST_F(Streams, EscLineEndsARealtimeRunAndBadLinesAreReported) {
  ToolRun toolRun{{"--realtime", "--log", path("a.log"), "--y4m", path("a.y4m")}, Stdout::File};
  toolRun.input = "xy\n<Esc>\n";
  toolRun.inputAfterMs = 300;
  const Outcome outcome = run(toolRun);
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_NE(outcome.err.find("key line 1 ignored: bad key 'xy'"), std::string::npos) << outcome.err;
  EXPECT_LT(outcome.wallMs, 5000);
  EXPECT_EQ(keysRead(readFile(path("a.log"))), std::vector<int>{27});
}

// Without --seconds the run goes on until the signal, which must count as a normal end: status 0
// and both outputs readable to their last frame and sample.
TEST_F(Streams, SignalStopsARealtimeRunWithItsOutputsComplete) {
  for (const int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal);
    ToolRun toolRun{{"--realtime", "--y4m", path("a.y4m"), "--wav", "-"}, Stdout::Pipe};
    toolRun.signal = signal;
    toolRun.signalAfterMs = 800;
    const Outcome outcome = run(toolRun);
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    const Y4mStream y4m = readY4m(readFile(path("a.y4m")));
    const WavStream wav = readWav(outcome.out);
    // The RIFF size is 36 more than this, 0xFFFFFFFE, and so still fits its 32-bit field. The
    // value is also even, as 2-byte samples need.
    EXPECT_EQ(wav.dataBytes, 0xFFFFFFFFu - 37) << "the largest size: the length was not known";
    // 800 ms would give about 20 frames; half of that allows for a slow start.
    ASSERT_GE(y4m.frames.size(), 10u);
    // Both end at the same moment, within one frame.
    EXPECT_NEAR(wav.samples.size() / 48000.0, y4m.frames.size() / 25.0, 0.04);
  }
}

// Three runs separate the two conditions: a terminal without realtime shows progress, while a
// terminal with realtime and a file without it both stay empty.
TEST_F(Streams, ProgressOnlyOnATerminalAndNotInRealtime) {
  ToolRun terminal{{"--seconds", "1", "--y4m", "/dev/null"}, Stdout::File};
  terminal.stderrTerminal = true;
  const Outcome shown = run(terminal);
  ASSERT_EQ(shown.status, 0);
  EXPECT_NE(shown.err.find("1 s of 1 s"), std::string::npos) << shown.err;
  EXPECT_NE(shown.err.find("frames/s"), std::string::npos) << shown.err;

  // The same ToolRun again, so standard error is still a terminal.
  terminal.args = {"--realtime", "--seconds", "0.1", "--y4m", "/dev/null"};
  EXPECT_EQ(run(terminal).err, "");
  EXPECT_EQ(run({"--seconds", "1", "--y4m", "/dev/null"}).err, "");
}

// Bad options give status 2, which tells them apart from the 1 of a run that failed while writing.
// The last case is refused for its size: 100000 s at 96000 bytes a second is 9.6 billion bytes,
// more than the 32-bit sizes of a WAV header can hold.
TEST_F(Streams, BadStreamOptions) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  const std::vector<Case> cases = {
      {{"--fps", "0"}, "bad --fps '0'"},
      {{"--fps", "1001"}, "bad --fps"},
      {{"--chroma", "422"}, "bad --chroma '422'"},
      {{"--range", "tv"}, "bad --range 'tv'"},
      {{"--rate", "7999"}, "bad --rate '7999'"},
      {{"--rate", "48k"}, "bad --rate"},
      {{"--realtime=yes"}, "takes no value"},
      {{"--y4m", "-", "--wav", "-"}, "cannot both be '-'"},
      {{"--wav", "a.wav", "--seconds", "100000"}, "--seconds too long for --wav"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    const Outcome outcome = run(c.args);
    EXPECT_EQ(outcome.status, 2);
    EXPECT_NE(outcome.err.find(c.message), std::string::npos) << outcome.err;
  }
}

}  // namespace
