// Headless runs of the whole program through runRender.
#include <gtest/gtest.h>

#include "key_script.h"
#include "render_run.h"
#include "time_arguments.h"

namespace {

// Runs the whole program inside the test process through runRender, with scripted keys and a fixed
// start time, and checks how it ends, what it logs and that runs do not affect each other.
// configFor builds the input of a run from program arguments, a key script and a stop time.
// describe flattens the resulting event log into one line of text, so that order and times can be
// compared in a single check.
RenderConfig configFor(std::vector<std::string> args, const std::string& keys,
                       int64_t stopAfterMs = 2000) {
  RenderConfig config;
  config.args = std::move(args);
  // EXPECT is used because the ASSERT macros return without a value and cannot stand in a function
  // that returns one.
  EXPECT_TRUE(parseStartTime("2024-05-17 10:20:30.40", &config.start));
  std::string error;
  EXPECT_TRUE(parseKeyScript(keys, &config.keys, &error)) << error;
  config.stopAfterMs = stopAfterMs;
  return config;
}

// An event becomes "ms:kind=value ", as in "300:key=110 ", and silence has no value. Microseconds
// are cut down to whole milliseconds, so smaller differences do not show.
std::string describe(const std::vector<LogEvent>& log) {
  std::string text;
  for (const LogEvent& event : log) {
    // Indexed by the number of the event's kind, so the names must stay in the order of the Kind
    // enumerators.
    static constexpr const char* kNames[] = {"tone", "silence", "key", "exit"};
    text += std::to_string(event.atMicros / 1000) + ":" + kNames[static_cast<int>(event.kind)];
    if (event.kind != LogEvent::Kind::Silence) text.append("=").append(std::to_string(event.value));
    text += " ";
  }
  return text;
}

// A run that reaches its stop time has no exit code and lasts exactly 2000 ms. One that ends by
// itself has a code, and its Exit event is the last in the log, at the moment the run ended.
TEST(RunRender, ExitCodesOfTheWaysARunEnds) {
  struct Case {
    const char* keys;
    bool screen;
    std::optional<int> exitCode;
  };
  const std::vector<Case> cases = {
      {"", true, std::nullopt},
      {"+0.5 <Esc>", true, 0},
      {"+0.5 <Break>", true, 255},
      {"", false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    RenderConfig config = configFor({}, c.keys);
    config.screenAvailable = c.screen;
    const RenderResult result = runRender(config);
    EXPECT_EQ(result.exitCode, c.exitCode);
    if (!c.exitCode) {
      EXPECT_EQ(result.elapsedMicros, 2000000);
      EXPECT_TRUE(result.log.empty() || result.log.back().kind != LogEvent::Kind::Exit);
    } else {
      // back() on an empty log would be undefined, hence the fatal check.
      ASSERT_FALSE(result.log.empty());
      EXPECT_EQ(result.log.back().kind, LogEvent::Kind::Exit);
      EXPECT_EQ(result.log.back().value, *c.exitCode);
      EXPECT_EQ(result.log.back().atMicros, result.elapsedMicros);
      EXPECT_LT(result.elapsedMicros, 2000000);
    }
  }
}

// All three keys arrive at 300 ms, so only the order of the entries shows that each effect follows
// its own key: n (110) silences, s (115) sounds again, Esc (27) silences and exits.
TEST(RunRender, LogKeepsTheOrderOfKeysAndTones) {
  const RenderResult result = runRender(configFor({"A", "B", "-", "440"}, "+0.3 n s <Esc>"));
  ASSERT_EQ(result.exitCode, 0);
  EXPECT_EQ(describe(result.log),
            "0:tone=440 300:key=110 300:silence 300:key=115 300:tone=440 300:key=27 "
            "300:silence 300:exit=0 ");
  ASSERT_EQ(result.speaker.size(), 4u);
  // Integer division gives 2711 here. A divisor of 0 stands for silence.
  EXPECT_EQ(result.speaker[0].divisor, 1193181u / 440);
  EXPECT_EQ(result.speaker[1].divisor, 0u);
  EXPECT_EQ(result.speaker[2].divisor, 1193181u / 440);
  EXPECT_EQ(result.speaker[3].divisor, 0u);
}

// F1 reaches the program as a 0 and then the scan code 0x3B, logged as two key events.
TEST(RunRender, ExtendedKeyIsReadAsTwoCodes) {
  const RenderResult result = runRender(configFor({"A", "B", "-"}, "+0.1 <F1>", 3000));
  std::vector<int> codes;
  for (const LogEvent& event : result.log) {
    if (event.kind == LogEvent::Kind::Key) codes.push_back(event.value);
  }
  ASSERT_GE(codes.size(), 2u);
  EXPECT_EQ(codes[0], 0);
  EXPECT_EQ(codes[1], 0x3B);
}

// State kept anywhere in the process between runs would make a repeat differ from the first.
TEST(RunRender, RepeatedRunsStartAfreshAndAgree) {
  const RenderConfig config = configFor({"SAME", "RUN", "", "1234"}, "l +0.2 d d");
  const RenderResult first = runRender(config);
  for (int run = 0; run < 25; ++run) {
    // A different run in between leaves nothing behind.
    runRender(configFor({"OTHER"}, "i r <Esc>", 500));
    const RenderResult again = runRender(config);
    ASSERT_EQ(again.exitCode, first.exitCode) << "run " << run;
    ASSERT_EQ(again.elapsedMicros, first.elapsedMicros) << "run " << run;
    ASSERT_TRUE(again.screen.pixels == first.screen.pixels) << "run " << run;
    ASSERT_TRUE(again.screen.entries == first.screen.entries) << "run " << run;
    ASSERT_EQ(describe(again.log), describe(first.log)) << "run " << run;
    ASSERT_EQ(again.state.paletteIndex, first.state.paletteIndex) << "run " << run;
    // An absolute check, where the others only compare with the first run.
    ASSERT_EQ(again.state.topText, "SAME");
  }
}

}  // namespace
