// The window program's sound through SDL's disk audio driver, its ends by key and signal, and no
// display.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "window_fixture.h"

namespace {

using namespace std::chrono_literals;

constexpr int kRate = 48000;
// 440 Hz through the PC divisor: 1193181 / 2711.
constexpr double k440Hz = 1193181.0 / 2711;

// The disk driver writes the mixed output as it goes: 32-bit float, mono.
std::vector<float> readSamples(const std::string& path) {
  std::string bytes = readFile(path);
  std::vector<float> samples(bytes.size() / sizeof(float));
  std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
  return samples;
}

struct Sound {
  std::size_t first = 0;  // first and last sample above the threshold
  std::size_t last = 0;
  double hz = 0;  // from the rising zero crossings between them
  double rmsDb = -200;
  double tailPeak = 0;  // the largest sample of the last 20 ms
};

Sound analyse(const std::vector<float>& x) {
  Sound s;
  bool any = false;
  for (std::size_t n = 0; n < x.size(); ++n) {
    if (std::fabs(x[n]) < 0.05f) continue;
    if (!any) s.first = n;
    s.last = n;
    any = true;
  }
  if (!any) return s;
  // Leave out the rise and fall.
  std::size_t begin = s.first + kRate / 100, end = s.last - kRate / 100;
  double firstCrossing = -1, lastCrossing = -1, sum = 0;
  int crossings = 0;
  for (std::size_t n = begin + 1; n < end; ++n) {
    sum += double(x[n]) * x[n];
    if (x[n - 1] < 0 && x[n] >= 0) {
      double at = (n - 1) + x[n - 1] / (x[n - 1] - x[n]);
      if (firstCrossing < 0) firstCrossing = at;
      lastCrossing = at;
      ++crossings;
    }
  }
  if (crossings > 1) s.hz = (crossings - 1) * kRate / (lastCrossing - firstCrossing);
  if (end > begin + 1) s.rmsDb = 10 * std::log10(sum / static_cast<double>(end - begin - 1));
  for (std::size_t n = x.size() > kRate / 50 ? x.size() - kRate / 50 : 0; n < x.size(); ++n) {
    s.tailPeak = std::max(s.tailPeak, double(std::fabs(x[n])));
  }
  return s;
}

struct EndCase {
  const char* name;
  int signalNumber;  // 0: Esc
  int exitCode;
};

class WindowSound : public ::testing::TestWithParam<EndCase> {};

// The tone of the fourth argument reaches the sound card at 1193181 / 2711 Hz
// and about -12 dBFS. Esc, SIGTERM and SIGINT each end the program with its
// own code, the speaker silenced: the output ends in silence, not mid-tone.
TEST_P(WindowSound, ToneAtThePcPitchAndSilenceAtTheEnd) {
  SKIP_WITHOUT_WINDOW_TOOLS();
  const EndCase c = GetParam();
  ScratchDir dir;
  XServer x;
  ASSERT_TRUE(x.start(640, 480));
  Program program(MIRANOX_WINDOW_EXE, {"SOUND", "TEST", "-", "440"},
                  {{"DISPLAY", x.display()},
                   {"SDL_AUDIODRIVER", "disk"},
                   {"SDL_DISKAUDIOFILE", dir.path("audio.raw")}},
                  dir.path("stderr"));
  ASSERT_EQ(x.run("timeout 10 xdotool search --sync --name '^MIRANOX$' >/dev/null 2>&1"), 0);
  std::this_thread::sleep_for(1s);
  if (c.signalNumber == 0) {
    ASSERT_TRUE(x.typeKeys("Escape"));
  } else {
    program.signal(c.signalNumber);
  }
  EXPECT_EQ(program.waitExit(5s), c.exitCode) << readFile(dir.path("stderr"));

  std::vector<float> samples = readSamples(dir.path("audio.raw"));
  Sound sound = analyse(samples);
  ASSERT_GT(sound.last, sound.first + kRate / 2)
      << "less than half a second of tone in " << samples.size() << " samples";
  EXPECT_NEAR(sound.hz, k440Hz, k440Hz * 1e-4);
  EXPECT_NEAR(sound.rmsDb, -12.0, 0.5);
  EXPECT_EQ(sound.tailPeak, 0.0) << "the output ends while the tone sounds";
}

INSTANTIATE_TEST_SUITE_P(Ends, WindowSound,
                         ::testing::Values(EndCase{"Esc", 0, 0}, EndCase{"SIGTERM", SIGTERM, 143},
                                           EndCase{"SIGINT", SIGINT, 130}),
                         [](const auto& info) { return std::string(info.param.name); });

// SDL's dummy video driver, when the user names it, runs the card with no
// picture: the tone plays, and a signal ends it with its code and silence.
TEST(WindowDummyVideo, NamedDummyDriverRunsTheCardWithoutAPicture) {
  ScratchDir dir;
  Program program(MIRANOX_WINDOW_EXE, {"NO", "PICTURE", "-", "440"},
                  {{"SDL_VIDEODRIVER", "dummy"},
                   {"SDL_AUDIODRIVER", "disk"},
                   {"SDL_DISKAUDIOFILE", dir.path("audio.raw")}},
                  dir.path("stderr"));
  ASSERT_TRUE(program.started());
  EXPECT_FALSE(program.waitExit(1500ms).has_value()) << readFile(dir.path("stderr"));
  program.signal(SIGTERM);
  EXPECT_EQ(program.waitExit(5s), 143) << readFile(dir.path("stderr"));
  Sound sound = analyse(readSamples(dir.path("audio.raw")));
  EXPECT_GT(sound.last, sound.first + kRate / 2) << "the tone plays";
  EXPECT_NEAR(sound.hz, k440Hz, k440Hz * 1e-4);
  EXPECT_EQ(sound.tailPeak, 0.0) << "the output ends while the tone sounds";
}

// The speaker changes in a MIRANOX_TRACE file.
struct SpeakerChange {
  long long us;      // monotonic time of the request
  unsigned divisor;  // 0 for silence
  long long sample;  // output sample it was scheduled at
};

std::vector<SpeakerChange> speakerChanges(const std::string& path) {
  std::vector<SpeakerChange> changes;
  std::istringstream lines(readFile(path));
  std::string line;
  while (std::getline(lines, line)) {
    long long us = 0, sample = 0;
    unsigned divisor = 0;
    if (std::sscanf(line.c_str(), "{\"us\":%lld,\"speaker\":%u,\"sample\":%lld}", &us, &divisor,
                    &sample) == 3) {
      changes.push_back({us, divisor, sample});
    }
  }
  return changes;
}

// A sound lasts in the sound card's output as long as the program held it,
// to the millisecond, also on SDL's disk writer, which takes its samples a
// few percent slower than the clock runs. The sweep tones of a panel opening
// in time-signal mode (a change every 8 ms, then silence) are one sound of
// 1176 ms; the request times come from the program's own trace.
TEST(WindowSound, APanelSweepLastsAsLongAsRequested) {
  SKIP_WITHOUT_WINDOW_TOOLS();
  ScratchDir dir;
  XServer x;
  ASSERT_TRUE(x.start(640, 480));
  Program program(MIRANOX_WINDOW_EXE, {"SWEEP", "TONES", "-"},
                  {{"DISPLAY", x.display()},
                   {"SDL_AUDIODRIVER", "disk"},
                   {"SDL_DISKAUDIOFILE", dir.path("audio.raw")},
                   {"MIRANOX_TRACE", dir.path("trace.jsonl")}},
                  dir.path("stderr"));
  ASSERT_TRUE(x.typeKeys("t h"));
  std::this_thread::sleep_for(2s);
  ASSERT_TRUE(x.typeKeys("Escape"));
  EXPECT_EQ(program.waitExit(8s), 0) << readFile(dir.path("stderr"));

  auto changes = speakerChanges(dir.path("trace.jsonl"));
  ASSERT_GE(changes.size(), 2u);
  ASSERT_NE(changes[0].divisor, 0u);
  std::size_t end = 1;
  while (end < changes.size() && changes[end].divisor != 0) ++end;
  ASSERT_LT(end, changes.size()) << "no silence after the opening";
  double requestedMs = (changes[end].us - changes[0].us) / 1000.0;
  double scheduledMs = (changes[end].sample - changes[0].sample) * 1000.0 / kRate;
  // That is the opening (a loaded machine may run its delays late).
  ASSERT_NEAR(requestedMs, 1176, 150);

  // The first sound in the output is the opening: the level crosses half
  // the square's height the same time after the start and after the stop.
  std::vector<float> samples = readSamples(dir.path("audio.raw"));
  std::size_t first = 0;
  while (first < samples.size() && std::fabs(samples[first]) < 0.125f) ++first;
  std::size_t last = first;
  for (std::size_t n = first; n < samples.size() && n - last < kRate / 200; ++n) {
    if (std::fabs(samples[n]) >= 0.125f) last = n;
  }
  ASSERT_LT(first, samples.size()) << "no sound in the output";
  double heardMs = (last - first + 1) * 1000.0 / kRate;
  // The card plays exactly what was scheduled on it; the schedule keeps the
  // requested spacing unless the machine fell so far behind that a change
  // could no longer be placed at its time (a loaded machine, a sanitizer).
  EXPECT_NEAR(heardMs, scheduledMs, 1.0) << "requested " << requestedMs << " ms";
  EXPECT_NEAR(scheduledMs, requestedMs, 60.0) << "heard " << heardMs << " ms";
}

// Without a display the first drawing call reports the missing graphics and
// ends the program with 1; the tone that the fourth argument had started is
// silenced first. Also when no video driver is named and SDL would fall back
// to one that shows nothing.
TEST(WindowNoDisplay, GraphicsNotInitializedAndExitOne) {
  for (const char* driver : {"x11", ""}) {
    SCOPED_TRACE(*driver ? "SDL_VIDEODRIVER=x11" : "no SDL_VIDEODRIVER");
    ScratchDir dir;
    std::map<std::string, std::string> env = {{"SDL_AUDIODRIVER", "disk"},
                                              {"SDL_DISKAUDIOFILE", dir.path("audio.raw")}};
    if (*driver) env["SDL_VIDEODRIVER"] = driver;
    Program program(MIRANOX_WINDOW_EXE, {"NO", "DISPLAY", "-", "440"}, env, dir.path("stderr"));
    ASSERT_TRUE(program.started());
    EXPECT_EQ(program.waitExit(10s), 1);
    // SDL's disk driver announces itself on standard error first.
    const std::string message = "BGI Error: Graphics not initialized (use InitGraph)\n";
    std::string err = readFile(dir.path("stderr"));
    ASSERT_GE(err.size(), message.size()) << err;
    EXPECT_EQ(err.substr(err.size() - message.size()), message) << err;
    Sound sound = analyse(readSamples(dir.path("audio.raw")));
    EXPECT_EQ(sound.tailPeak, 0.0) << "the output ends while the tone sounds";
  }
}

}  // namespace
