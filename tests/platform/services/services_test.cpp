// Tests of the keyboard, speaker, delay, argument and program-end services
// against a small fake machine layer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "headless/headless_platform.h"
#include "platform.h"
#include "services/command_line.h"
#include "services/keyboard.h"
#include "services/program_end.h"
#include "services/reset_services.h"
#include "services/speaker.h"
#include "services/timing.h"

namespace {

// A machine whose clock only moves when the services make it: a sleep ends
// `overshootMicros` after its deadline, as a real sleep does, and a key test
// that finds nothing lets `idleMicros` pass.
class FakePlatform : public Platform {
 public:
  bool openScreen() override { return true; }
  void closeScreen() override { ++screenCloses; }
  int64_t monotonicMicros() override { return now; }
  void sleepUntil(int64_t deadlineMicros) override {
    ++sleeps;
    now = std::max(now, deadlineMicros) + overshootMicros;
  }
  void idle() override {
    ++idles;
    now += idleMicros;
  }
  void waitForInput() override {
    ++waits;
    // A read on an empty buffer with nothing to deliver would wait forever.
    if (!onWait) {
      ADD_FAILURE() << "blocking read with no input to come";
      throw ProgramEnd{-99};
    }
    onWait();
  }
  LocalDateTime localDateTime() override { return {}; }
  void setSpeaker(unsigned divisor, unsigned requestedHz) override {
    speaker.emplace_back(divisor, requestedHz);
  }

  int64_t now = 1'000'000;
  void showProgress() override { ++progressShown; }
  int64_t overshootMicros = 0;
  int progressShown = 0;
  int64_t idleMicros = 1000;
  int sleeps = 0;
  int idles = 0;
  int waits = 0;
  int screenCloses = 0;
  std::function<void()> onWait;
  std::vector<std::pair<unsigned, unsigned>> speaker;  // divisor, requested Hz
};

class ServicesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    installPlatform(&fake);
    resetServices();
  }
  void TearDown() override {
    resetServices();
    installPlatform(nullptr);
  }

  // The program's exit code when `action` ends it, -1 when it returns.
  static int exitCodeOf(const std::function<void()>& action) {
    try {
      action();
    } catch (const ProgramEnd& end) {
      return end.exitCode;
    }
    return -1;
  }

  FakePlatform fake;
};

Keystroke character(char c) { return Keystroke{static_cast<uint8_t>(c), 0}; }
Keystroke extended(uint8_t scanCode) { return Keystroke{0, scanCode}; }

// --- Keyboard -------------------------------------------------------------

TEST_F(ServicesTest, BufferHoldsFifteenKeystrokesAndDropsTheSixteenth) {
  const std::string typed = "abcdefghijklmnop";  // 16 keys
  for (char c : typed) pushKeystroke(character(c));
  std::string read;
  while (keyPressed()) read += static_cast<char>(readKey());
  EXPECT_EQ(read, typed.substr(0, 15));
}

TEST_F(ServicesTest, ExtendedKeyReadsAsZeroThenScanCodeAndIsOneKeystroke) {
  pushKeystroke(extended(kScanUp));
  for (int i = 0; i < 14; ++i) pushKeystroke(character('x'));
  pushKeystroke(character('!'));  // the 16th keystroke: dropped

  EXPECT_EQ(readKey(), 0);
  // The scan code waits on its own: the key test sees it without idling.
  const int idlesBefore = fake.idles;
  EXPECT_TRUE(keyPressed());
  EXPECT_EQ(fake.idles, idlesBefore);
  EXPECT_EQ(readKey(), kScanUp);

  int rest = 0;
  while (keyPressed()) {
    EXPECT_EQ(readKey(), 'x');
    ++rest;
  }
  EXPECT_EQ(rest, 14);
}

TEST_F(ServicesTest, ScanCodeStillPendingWhenTheBufferIsOtherwiseEmpty) {
  pushKeystroke(extended(kScanPageDown));
  ASSERT_EQ(readKey(), 0);
  EXPECT_TRUE(keyPressed());
  EXPECT_TRUE(keyPressed());  // testing does not consume it
  EXPECT_EQ(readKey(), kScanPageDown);
  EXPECT_FALSE(keyPressed());
}

TEST_F(ServicesTest, BufferFreesSlotsAsKeysAreRead) {
  for (int i = 0; i < 15; ++i) pushKeystroke(character(static_cast<char>('a' + i)));
  std::string read;
  for (int i = 0; i < 10; ++i) read += static_cast<char>(readKey());
  for (int i = 0; i < 12; ++i) pushKeystroke(character(static_cast<char>('A' + i)));  // 10 fit
  while (keyPressed()) read += static_cast<char>(readKey());
  EXPECT_EQ(read, "abcdefghijklmnoABCDEFGHIJ");
}

TEST_F(ServicesTest, KeyTestNeverBlocksAndLetsTheMachineIdle) {
  EXPECT_FALSE(keyPressed());
  EXPECT_FALSE(keyPressed());
  EXPECT_EQ(fake.idles, 2);
  EXPECT_EQ(fake.waits, 0);
  pushKeystroke(character('a'));
  EXPECT_TRUE(keyPressed());
  EXPECT_EQ(fake.idles, 2);
}

TEST_F(ServicesTest, ReadWaitsForInput) {
  int deliveries = 0;
  fake.onWait = [&] {
    if (++deliveries == 3) pushKeystroke(character('q'));
  };
  EXPECT_EQ(readKey(), 'q');
  EXPECT_EQ(fake.waits, 3);
}

TEST_F(ServicesTest, BreakEndsWith255AtTheNextKeyTestOrRead) {
  tone(1000);
  pushKeystroke(character('a'));
  pushBreak();
  EXPECT_EQ(exitCodeOf([] { keyPressed(); }), 255);

  pushBreak();
  EXPECT_EQ(exitCodeOf([] { readKey(); }), 255);

  // A delay is the program's own busy wait: the break waits for the next
  // look at the keyboard.
  pushBreak();
  EXPECT_EQ(exitCodeOf([] {
              delayMs(8);
              delayMs(8);
              keyPressed();
            }),
            255);
  EXPECT_EQ(exitCodeOf([] { delayMs(8); }), -1) << "no break left over";

  // A break typed while a read waits ends that read.
  fake.onWait = [] { pushBreak(); };
  EXPECT_EQ(exitCodeOf([] {
              while (keyPressed()) readKey();
              readKey();
            }),
            255);
  // Without the program's own shutdown: the tone goes on.
  EXPECT_EQ(speakerDivisor(), 1193u);
  EXPECT_EQ(fake.speaker.size(), 1u);
}

TEST_F(ServicesTest, QuitRequestSilencesAndEndsWithItsCode) {
  tone(440);
  requestQuit(0);
  requestQuit(7);  // the first request stands
  EXPECT_EQ(exitCodeOf([] { delayMs(10); }), 0);
  EXPECT_EQ(speakerDivisor(), 0u);
  ASSERT_FALSE(fake.speaker.empty());
  EXPECT_EQ(fake.speaker.back(), std::make_pair(0u, 0u));
  // Taken once: the program is not ended a second time.
  EXPECT_EQ(exitCodeOf([] { keyPressed(); }), -1);
}

TEST_F(ServicesTest, EndProgramThrowsItsCode) {
  EXPECT_EQ(exitCodeOf([] { endProgram(3); }), 3);
}

// --- Speaker --------------------------------------------------------------

TEST_F(ServicesTest, ToneDivisorsAndIgnoredLowTones) {
  struct Row {
    unsigned hz;
    unsigned divisor;  // 0: the speaker stays as it was (silent here)
  };
  // clang-format off
  constexpr Row kRows[] = {
    {0,     0},
    {1,     0},
    {18,    0},
    {19,    62799},
    {20,    59659},
    {440,   2711},
    {1000,  1193},
    {20000, 59},
    {65535, 18},
  };
  // clang-format on
  for (const Row& row : kRows) {
    silence();
    tone(row.hz);
    EXPECT_EQ(speakerDivisor(), row.divisor) << row.hz << " Hz";
  }
}

TEST_F(ServicesTest, LowToneLeavesAPlayingToneAlone) {
  tone(1000);
  tone(18);
  tone(0);
  EXPECT_EQ(speakerDivisor(), 1193u);
  ASSERT_EQ(fake.speaker.size(), 1u);
  EXPECT_EQ(fake.speaker[0], std::make_pair(1193u, 1000u));
}

TEST_F(ServicesTest, SpeakerIsToldOnlyOfChanges) {
  tone(1000);
  tone(1000);
  silence();
  silence();
  tone(440);
  const std::vector<std::pair<unsigned, unsigned>> expected = {{1193, 1000}, {0, 0}, {2711, 440}};
  EXPECT_EQ(fake.speaker, expected);
}

// --- Delays ---------------------------------------------------------------

TEST_F(ServicesTest, PacedDelaysDoNotDrift) {
  fake.overshootMicros = 100;
  const int64_t start = fake.now;
  for (int i = 0; i < 148; ++i) delayMs(8);
  const int64_t elapsed = fake.now - start;
  EXPECT_GE(elapsed, 1'184'000);
  EXPECT_LE(elapsed, 1'184'000 + 100);  // one overshoot at most
}

TEST_F(ServicesTest, DelayAfterAPauseStartsAfresh) {
  fake.overshootMicros = 100;
  delayMs(8);
  fake.now += 50'000;  // the program worked for 50 ms
  const int64_t before = fake.now;
  delayMs(8);
  EXPECT_GE(fake.now - before, 8'000);
  EXPECT_LE(fake.now - before, 8'100);
}

// A sweep at full speed still shows its steps: a delay of 0 does not wait,
// but lets the window present what was drawn.
TEST_F(ServicesTest, ZeroDelayDoesNotSleepButShowsProgress) {
  const int64_t before = fake.now;
  delayMs(0);
  EXPECT_EQ(fake.sleeps, 0);
  EXPECT_EQ(fake.now, before);
  EXPECT_EQ(fake.progressShown, 1);
}

// A key test between chained delays costs the window a short idle sleep and
// the headless clock 1 ms; a delay that follows within a few milliseconds of
// the previous deadline continues from that deadline, so a run of steps keeps
// its nominal pace (a sweep of 42 steps of 8 ms lasts 336 ms, not 378 ms).
TEST_F(ServicesTest, ChainedDelaysKeepTheirNominalPace) {
  HeadlessPlatform headless(LocalDateTime{}, {}, 60'000);
  installPlatform(&headless);
  for (int i = 0; i < 10; ++i) {
    delayMs(8);
    EXPECT_FALSE(keyPressed());
  }
  EXPECT_EQ(headless.nowMicros(), 10 * 8'000 + 1'000) << "only the last key test shows";

  // On a machine whose sleeps overshoot, the overshoot is taken back too.
  installPlatform(&fake);
  resetServices();
  fake.overshootMicros = 100;
  const int64_t start = fake.now;
  for (int i = 0; i < 148; ++i) {
    delayMs(8);
    keyPressed();
  }
  const int64_t elapsed = fake.now - start;
  EXPECT_GE(elapsed, 148 * 8'000);
  EXPECT_LE(elapsed, 148 * 8'000 + 1'100) << "one overshoot and the last key test";
}

// --- Arguments ------------------------------------------------------------

struct ArgumentCase {
  const char* name;
  std::vector<std::string> argv;
  std::vector<std::string> arguments;
};

TEST(Arguments, SplitAtRunsOfControlCharactersAndBlanks) {
  const std::vector<ArgumentCase> cases = {
      {"none", {}, {}},
      {"four", {"VGA-TV", "NEDERLAND~0", "-", "4000"}, {"VGA-TV", "NEDERLAND~0", "-", "4000"}},
      {"blank inside one element", {"A B", "C"}, {"A", "B", "C"}},
      {"tabs and control characters",
       {"A\tB",
        "C\x01\x1f"
        "D",
        "E\rF\n"},
       {"A", "B", "C", "D", "E", "F"}},
      {"runs of separators", {"  A   ", "", " \t ", "B"}, {"A", "B"}},
      {"quotation marks are ordinary", {"\"A B\""}, {"\"A", "B\""}},
      {"empty elements only", {"", ""}, {}},
      {"high bytes are characters", {"\xe9t\xe9 \x7f"}, {"\xe9t\xe9", "\x7f"}},
      {"more than four", {"1", "2", "3", "4", "5", "6"}, {"1", "2", "3", "4", "5", "6"}},
  };
  for (const ArgumentCase& c : cases) {
    setCommandLine(c.argv);
    for (std::size_t i = 0; i < c.arguments.size(); ++i) {
      EXPECT_EQ(argument(static_cast<int>(i) + 1), c.arguments[i])
          << c.name << ", argument " << i + 1;
    }
    EXPECT_EQ(argument(static_cast<int>(c.arguments.size()) + 1), "") << c.name;
    EXPECT_EQ(argument(0), "") << c.name;
    EXPECT_EQ(argument(-1), "") << c.name;
  }
}

TEST(Arguments, AbsentArgumentsAreEmpty) {
  setCommandLine({"TOP", "BOTTOM"});
  EXPECT_EQ(argument(3), "");
  EXPECT_EQ(argument(4), "");
  EXPECT_EQ(argument(5), "");
  setCommandLine({});
  EXPECT_EQ(argument(1), "");
}

TEST(Arguments, ANewCommandLineReplacesTheOld) {
  setCommandLine({"A", "B", "C", "D"});
  setCommandLine({"X"});
  EXPECT_EQ(argument(1), "X");
  EXPECT_EQ(argument(2), "");
}

}  // namespace
