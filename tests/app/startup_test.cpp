// Start-up: the command line into the ProgramState, the tone, the first picture.
#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <string>
#include <vector>

#include "app_fixture.h"
#include "card.h"

namespace {

// One row of the table: the words after the program name and the state that startUp must leave.
// The parsed frequency and the sounding one are separate fields because they can differ: "20.5" is
// stored as 20.5 but plays 21 Hz, and "50000" is stored although nothing plays.
struct CommandLineCase {
  const char* name;
  std::vector<std::string> args;
  std::string topText;
  std::string bottomText;
  ClockMode clockMode;
  SoundMode soundMode;
  // Holds what the word parses to, playable or not: 1000 when the word is absent, 0 for "loud" and
  // for "440Hz", which has trailing letters.
  double toneFrequency;
  unsigned playsHz;  // 0: the speaker stays silent
};

// The tilde stands at index 31, after 26 letters and 5 digits. The expected caption is the first
// 31 characters, so it ends just before the tilde; a cut one place later would show up as an extra
// trailing blank.
const std::string kForty = "ABCDEFGHIJKLMNOPQRSTUVWXYZ01234~6789abcd";
// Expected for "1e400", which is beyond the range of a double.
constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr auto On = ClockMode::On;
constexpr auto Off = ClockMode::Off;
// Off already names the clock mode in the table, so the sound mode needs another word.
constexpr auto Silent = SoundMode::Off;
constexpr auto Tone = SoundMode::Tone;

// clang-format off
const std::vector<CommandLineCase> kCommandLines = {
  // name              args                              top                 bottom          clock sound   frequency  plays
  {"NoArguments",      {},                               "VGA-TV",           "NEDERLAND 0",  On,  Silent,  1000.0,    0},
  {"TopOnly",          {"TEST"},                         "TEST",             "NEDERLAND 0",  On,  Silent,  1000.0,    0},
  {"FortyCharacters",  {kForty, kForty},                 kForty.substr(0, 31), kForty.substr(0, 31), On, Silent, 1000.0, 0},
  {"TildesToBlanks",   {"A~B~~C", "~~X"},                "A B  C",           "  X",          On,  Silent,  1000.0,    0},
  {"LoneTilde",        {"~", "~"},                       " ",                " ",            On,  Silent,  1000.0,    0},
  {"ClockOff",         {"A", "B", "-"},                  "A",                "B",            Off, Silent,  1000.0,    0},
  {"TwoMinus",         {"A", "B", "--"},                 "A",                "B",            On,  Silent,  1000.0,    0},
  {"MinusLetter",      {"A", "B", "-x"},                 "A",                "B",            On,  Silent,  1000.0,    0},
  {"Plus",             {"A", "B", "+"},                  "A",                "B",            On,  Silent,  1000.0,    0},
  {"Digit",            {"A", "B", "0"},                  "A",                "B",            On,  Silent,  1000.0,    0},
  {"Tone440",          {"A", "B", "x", "440"},           "A",                "B",            On,  Tone,    440.0,     440},
  {"Tone20",           {"A", "B", "x", "20"},            "A",                "B",            On,  Silent,  20.0,      0},
  {"Tone20000",        {"A", "B", "x", "20000"},         "A",                "B",            On,  Silent,  20000.0,   0},
  {"Tone20Point4",     {"A", "B", "x", "20.4"},          "A",                "B",            On,  Tone,    20.4,      20},
  {"Tone19999Point6",  {"A", "B", "x", "19999.6"},       "A",                "B",            On,  Tone,    19999.6,   20000},
  {"Tone20Point5",     {"A", "B", "x", "20.5"},          "A",                "B",            On,  Tone,    20.5,      21},
  {"Exponent",         {"A", "B", "x", "1e3"},           "A",                "B",            On,  Tone,    1000.0,    1000},
  {"PlusSign",         {"A", "B", "x", "+1000"},         "A",                "B",            On,  Tone,    1000.0,    1000},
  {"Letters",          {"A", "B", "x", "loud"},          "A",                "B",            On,  Silent,  0.0,       0},
  {"WithUnit",         {"A", "B", "x", "440Hz"},         "A",                "B",            On,  Silent,  0.0,       0},
  {"TooHigh",          {"A", "B", "x", "50000"},         "A",                "B",            On,  Silent,  50000.0,   0},
  {"Negative",         {"A", "B", "x", "-5"},            "A",                "B",            On,  Silent,  -5.0,      0},
  {"Huge",             {"A", "B", "x", "1e400"},         "A",                "B",            On,  Silent,  kInfinity, 0},
  {"FifthIgnored",     {"A", "B", "x", "440", "880"},    "A",                "B",            On,  Tone,    440.0,     440},
};
// clang-format on

class CommandLine : public ::testing::TestWithParam<CommandLineCase> {};

// Runs once per row. No main loop pass follows startUp, so the values checked are those of the
// start itself, before any key is read.
TEST_P(CommandLine, FillsTheStateAndStartsTheTone) {
  const CommandLineCase& c = GetParam();
  HeadlessProgram program(c.args);
  startUp();
  EXPECT_EQ(state.topText, c.topText);
  EXPECT_EQ(state.bottomText, c.bottomText);
  EXPECT_EQ(state.clockMode, c.clockMode);
  EXPECT_EQ(state.soundMode, c.soundMode);
  EXPECT_DOUBLE_EQ(state.toneFrequency, c.toneFrequency);
  // The limits apply to the value before rounding and exclude both ends: 19999.6 plays as 20000,
  // while "20000" itself stays silent.
  EXPECT_EQ(program.playingHz(), c.playsHz);
  EXPECT_EQ(state.lastKey, '/');
  EXPECT_EQ(state.paletteIndex, 7);
  // Still pending here, since the first main loop pass is what draws the clock in full.
  EXPECT_EQ(state.fullRedraw, 1);
}

// Each test is named after its row. GoogleTest requires these names to be unique and free of
// blanks and punctuation, so a new row needs a name such as Tone440.
INSTANTIATE_TEST_SUITE_P(Arguments, CommandLine, ::testing::ValuesIn(kCommandLines),
                         [](const auto& info) { return std::string(info.param.name); });

// The card is drawn while every colour is black; then one preset load of 16
// writes shows it in the normal colours, and the tone already sounds.
TEST(StartUp, ShowsTheFinishedCardInTheNormalPreset) {
  uint64_t writesAtOpening;  // the default palette that opening loads
  {
    // Opens the screen alone to measure its palette writes. The inner scope ends this program
    // before the next one is constructed.
    HeadlessProgram opened;
    const uint64_t before = framebuffer().paletteGeneration;
    int driver = 0;
    int mode = 1;
    initgraph(&driver, &mode, "");
    writesAtOpening = framebuffer().paletteGeneration - before;
  }
  HeadlessProgram program({"A", "B", "x", "440"});
  // The counter is compared as a difference, so its starting value does not matter.
  const uint64_t writesBefore = framebuffer().paletteGeneration;
  startUp();
  const Framebuffer& fb = framebuffer();
  EXPECT_EQ(fb.shown(200, 180), (Rgb6{0, 63, 63})) << "cyan bar";
  EXPECT_EQ(fb.shown(10, 10), (Rgb6{39, 39, 39})) << "grey field";
  // Two loads of 16 writes remain once the opening's share is subtracted; a missing load would
  // give 16, an extra one 48.
  EXPECT_EQ(fb.paletteGeneration - writesBefore - writesAtOpening, 32u)
      << "black-out, then the normal preset";
  // Stops the test here on an empty log, because front() on it would be undefined.
  ASSERT_FALSE(program.headless().speakerLog().empty());
  EXPECT_EQ(program.headless().speakerLog().front().atMicros, 0);
}

}  // namespace
