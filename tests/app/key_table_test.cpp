// The main loop's key table: colour, sound and clock keys, the panel keys,
// Esc and Ctrl+Break, and keys that command nothing.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app_fixture.h"
#include "card.h"
#include "palette_fixture.h"
#include "services/keyboard.h"
#include "services/speaker.h"
#include "support/panel_fixture.h"

namespace {

// Starts the program and runs its first pass, which draws the clock in full,
// so that the passes after it within the same second draw nothing.
void startAndSettle(HeadlessProgram& program) {
  startUp();
  ASSERT_TRUE(program.pressAndPass('x'));
}

TEST(KeyTable, ColourKeysLoadTheirPresetsByPaletteAlone) {
  struct Case {
    const char* keys;
    uint16_t paletteIndex;  // after the last key
    uint16_t shownPreset;   // what the palette shows
  };
  // clang-format off
  const Case cases[] = {
    // keys     index shown
    {"c",       7,    7},
    {"w",       0,    0},
    {"i",       15,   15},
    {"r",       7,    16},  // the flat fields set the index back to normal
    {"g",       7,    17},
    {"b",       7,    18},
    {"l",       8,    8},
    {"d",       6,    6},
    {"ll",      9,    9},
    {"lll",     9,    9},   // l at the lightest step changes nothing
    {"dddd",    3,    3},
    {"ddddd",   3,    3},   // d at the darkest step changes nothing
    {"wd",      9,    9},   // 0 - 1 wraps to 65535, above the ladder
    {"wl",      3,    3},
    {"il",      9,    9},
    {"id",      9,    9},
    {"rl",      8,    8},   // after a flat field the next key acts from normal
    {"rd",      6,    6},
    {"bc",      7,    7},
    {"dc",      7,    7},
    {"dW",      6,    6},   // capitals, digits and blanks command nothing
    {"l5",      8,    8},
    {"d ",      6,    6},
    {"wL",      0,    0},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("keys \"") + c.keys + "\"");
    const Colours expected = presetColours(c.shownPreset);
    HeadlessProgram program;
    startAndSettle(program);
    const Framebuffer before = framebuffer();
    for (const char* k = c.keys; *k; ++k) {
      const uint64_t writes = framebuffer().paletteGeneration;
      ASSERT_TRUE(program.pressAndPass(static_cast<uint8_t>(*k)));
      EXPECT_EQ(framebuffer().paletteGeneration - writes, 16u) << "one preset load per key read";
    }
    EXPECT_EQ(state.paletteIndex, c.paletteIndex);
    EXPECT_EQ(shownColours(framebuffer()), expected);
    EXPECT_EQ(framebuffer().pixelGeneration, before.pixelGeneration) << "no pixel is drawn";
    EXPECT_TRUE(framebuffer().pixels == before.pixels);
  }
}

TEST(KeyTable, PassWithoutAKeyLeavesThePaletteAlone) {
  HeadlessProgram program;
  startAndSettle(program);
  const uint64_t writes = framebuffer().paletteGeneration;
  for (int pass = 0; pass < 50; ++pass) ASSERT_TRUE(runMainLoopPass());
  EXPECT_EQ(framebuffer().paletteGeneration, writes);
  EXPECT_EQ(state.lastKey, 'x');
}

TEST(KeyTable, SoundKeysSwitchTheModeAndTheSpeaker) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* keys;
    SoundMode soundMode;
    unsigned playsHz;  // 0: silent
  };
  const std::vector<std::string> silent = {"A", "B", "x"};
  const std::vector<std::string> tone440 = {"A", "B", "x", "440"};
  const std::vector<std::string> tone440ClockOff = {"A", "B", "-", "440"};
  // clang-format off
  const Case cases[] = {
    {"s sounds the default 1000 Hz",      silent,          "s",  SoundMode::Tone,       1000},
    {"n silences",                        tone440,         "n",  SoundMode::Off,        0},
    {"s after n sounds again",            tone440,         "ns", SoundMode::Tone,       440},
    {"s while sounding keeps the tone",   tone440,         "s",  SoundMode::Tone,       440},
    {"t leaves a sounding tone on",       tone440ClockOff, "t",  SoundMode::TimeSignal, 440},
    {"t leaves silence silent",           silent,          "t",  SoundMode::TimeSignal, 0},
    {"s after t sounds at once",          silent,          "ts", SoundMode::Tone,       1000},
    {"n after t",                         tone440ClockOff, "tn", SoundMode::Off,        0},
    {"capital S commands nothing",        silent,          "S",  SoundMode::Off,        0},
    {"capital N commands nothing",        tone440,         "N",  SoundMode::Tone,       440},
    // A frequency the speaker cannot play from the command line: s takes
    // the mode and the speaker stays silent.
    {"s with 0 Hz",                       {"A", "B", "x", "loud"},  "s", SoundMode::Tone, 0},
    {"s with a negative value",           {"A", "B", "x", "-5"},    "s", SoundMode::Tone, 0},
    {"s beyond 16 bits",                  {"A", "B", "x", "70000"}, "s", SoundMode::Tone, 0},
    {"s with an infinite value",          {"A", "B", "x", "1e400"}, "s", SoundMode::Tone, 0},
    {"s with 20 Hz",                      {"A", "B", "x", "20"},    "s", SoundMode::Tone, 20},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HeadlessProgram program(c.args);
    startAndSettle(program);
    for (const char* k = c.keys; *k; ++k)
      ASSERT_TRUE(program.pressAndPass(static_cast<uint8_t>(*k)));
    EXPECT_EQ(state.soundMode, c.soundMode);
    EXPECT_EQ(speakerDivisor() == 0 ? 0u : program.playingHz(), c.playsHz);
  }
}

TEST(KeyTable, MinusAndPlusSwitchTheClock) {
  struct Case {
    const char* clockArgument;
    const char* keys;
    ClockMode afterKeys;  // at the end of the pass of the last key
    ClockMode afterPass;  // after one more pass
  };
  // clang-format off
  const Case cases[] = {
    {"x", "-",  ClockMode::Off,     ClockMode::Blanked},
    {"x", "-+", ClockMode::On,      ClockMode::On},
    {"-", "+",  ClockMode::On,      ClockMode::On},
    {"-", "-",  ClockMode::Off,     ClockMode::Blanked},
    {"x", "+",  ClockMode::On,      ClockMode::On},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.clockArgument) + " then \"" + c.keys + "\"");
    HeadlessProgram program({"A", "B", c.clockArgument});
    startAndSettle(program);
    for (const char* k = c.keys; *k; ++k)
      ASSERT_TRUE(program.pressAndPass(static_cast<uint8_t>(*k)));
    EXPECT_EQ(state.clockMode, c.afterKeys);
    const bool plusLast = std::string(c.keys).back() == '+';
    if (plusLast) {
      EXPECT_EQ(state.fullRedraw, 1);
    }
    ASSERT_TRUE(runMainLoopPass());
    EXPECT_EQ(state.clockMode, c.afterPass);
    if (plusLast) {
      EXPECT_EQ(state.fullRedraw, 0) << "the pass after repainted every field";
    }
  }
}

TEST(KeyTable, PanelKeysOpenTheirPanels) {
  struct Case {
    const char* name;
    ScriptedKey key;
    Shown panel;
  };
  const Case cases[] = {
      {"f", typed(300, 'f'), Shown::Frequency},
      {"v", typed(300, 'v'), Shown::VideoSpeed},
      {"h", typed(300, 'h'), Shown::MakerCard},
      {"up", extended(300, kScanUp), Shown::Help},
      {"down", extended(300, kScanDown), Shown::Help},
      {"left", extended(300, kScanLeft), Shown::Help},
      {"right", extended(300, kScanRight), Shown::Help},
      {"page up", extended(300, kScanPageUp), Shown::Help},
      {"page down", extended(300, kScanPageDown), Shown::Help},
      {"home", extended(300, kScanHome), Shown::Help},
      {"end", extended(300, kScanEnd), Shown::Help},
      {"insert", extended(300, kScanInsert), Shown::Help},
      {"delete", extended(300, kScanDelete), Shown::Help},
      {"F1", extended(300, kScanF1), Shown::Help},
      {"F10", extended(300, kScanF1 + 9), Shown::Help},
      {"capital F", typed(300, 'F'), Shown::Nothing},
      {"capital H", typed(300, 'H'), Shown::Nothing},
      {"capital V", typed(300, 'V'), Shown::Nothing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ProgramResult result = runProgram({}, {c.key}, 2000);
    EXPECT_FALSE(result.exitCode.has_value());
    EXPECT_STREQ(shownName(panelShown(result.screen)), shownName(c.panel));
    if (c.panel == Shown::Help) {
      EXPECT_EQ(result.state.helpPage, 1) << "help opens on page 1";
    }
  }
}

// The program run to its end (or its stop after a minute) from a quiet start.
ProgramResult runToTheEnd(const std::vector<std::string>& args, std::vector<ScriptedKey> keys) {
  return runProgram(quietStart(), 60'000, std::move(keys), args);
}

TEST(KeyTable, EscSilencesRestoresTheTextScreenAndExitsZero) {
  for (const char* frequency : {"440", ""}) {
    SCOPED_TRACE(frequency);
    const ProgramResult run = runToTheEnd({"A", "B", "x", frequency}, {typed(700, '\x1b')});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_FALSE(run.screenOpen) << "the text screen is back";
    EXPECT_EQ(speakerDivisor(), 0u);
    if (*frequency != 0) {
      ASSERT_FALSE(run.speaker.empty());
      EXPECT_EQ(run.speaker.back().divisor, 0u);
      EXPECT_EQ(run.speaker.back().atMicros, 700'000);
    }
    EXPECT_EQ(run.elapsedMicros, 700'000);
  }
}

TEST(KeyTable, BreakEndsWithCode255WithoutTheShutdown) {
  struct Case {
    const char* name;
    std::vector<ScriptedKey> keys;
    int64_t endsAtMs;
  };
  ScriptedKey breakAt700{700, {}, true};
  ScriptedKey breakAt3000{3000, {}, true};
  const Case cases[] = {
      {"in the main loop", {breakAt700}, 700},
      // The maker card waits in a blocking key read.
      {"while the maker card waits", {typed(300, 'h'), breakAt3000}, 3000},
      // Keys typed after the break are never read.
      {"before other keys", {breakAt700, typed(800, 'n'), typed(900, '\x1b')}, 700},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ProgramResult run = runToTheEnd({"A", "B", "x", "440"}, c.keys);
    EXPECT_EQ(run.exitCode, 255);
    EXPECT_TRUE(run.screenOpen) << "the graphics screen stays as it is";
    ASSERT_FALSE(run.speaker.empty());
    EXPECT_EQ(run.speaker.back().requestedHz, 440u) << "the tone goes on";
    EXPECT_EQ(run.elapsedMicros, c.endsAtMs * 1000);
  }
}

TEST(KeyTable, KeysWithoutMeaningChangeNothing) {
  // Against a run without keys, stopped at the same moment: the same screen,
  // the same palette, the same state apart from the key and the clock timing.
  const ProgramResult quiet = runProgram({"A", "B", "x", "440"}, {}, 3500);
  std::vector<ScriptedKey> keys;
  int64_t at = 500;
  for (char c : std::string("WSNCFVHLDTIRGBX0123456789 !/=*~ajkmopquxyz"))
    keys.push_back(typed(at++, c));
  keys.push_back(typed(at++, '\r'));
  keys.push_back(typed(at++, '\t'));
  keys.push_back(typed(at++, '\b'));
  const ProgramResult typedAt = runProgram({"A", "B", "x", "440"}, keys, 3500);
  EXPECT_FALSE(typedAt.exitCode.has_value());
  EXPECT_TRUE(
      samePixels(typedAt.screen, quiet.screen, {0, 0, kScreenWidth - 1, kScreenHeight - 1}));
  EXPECT_EQ(shownColours(typedAt.screen), shownColours(quiet.screen));
  EXPECT_EQ(typedAt.state.paletteIndex, 7);
  EXPECT_EQ(typedAt.state.soundMode, SoundMode::Tone);
  EXPECT_EQ(typedAt.state.clockMode, ClockMode::On);
  EXPECT_DOUBLE_EQ(typedAt.state.toneFrequency, 440.0);
  ASSERT_EQ(typedAt.speaker.size(), 1u) << "the tone of the start only";
}

}  // namespace
