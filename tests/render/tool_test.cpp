// The miranox-render program as a user runs it: options, outputs, exit statuses.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "key_script.h"
#include "render_run.h"
#include "support/files.h"
#include "support/json_reader.h"
#include "support/png_image.h"
#include "time_arguments.h"

namespace {

// What one finished run of the tool left behind, filled in by RenderTool::run.
struct Outcome {
  // The exit status, 0 to 255, or -1 when the tool did not exit by itself, as when a signal ended
  // it. 127 is also what the child reports when the program could not be started.
  int status = -1;
  std::string out;
  std::string err;
};

// A scratch folder per test, removed with everything in it.
class RenderTool : public ::testing::Test {
 protected:
  // A fatal failure in SetUp keeps the test body from running, so no test works on paths without a
  // scratch folder behind them.
  void SetUp() override { ASSERT_FALSE(scratch_.path().empty()); }

  std::string path(const std::string& name) const { return scratch_.path(name); }
  // run() removes its two capture files before it returns, so after a run this lists just what the
  // test and the tool left in the folder.
  std::vector<std::string> listDir() const { return scratch_.list(); }

  // Runs the tool with these arguments, its output and errors caught in files.
  Outcome run(const std::vector<std::string>& args) const {
    // Files rather than pipes: a large output such as a PNG cannot fill a pipe and block the tool
    // while the parent is only waiting for it. A test must not use these two names for files of
    // its own.
    const std::string outPath = path(".stdout");
    const std::string errPath = path(".stderr");
    const pid_t child = ::fork();
    if (child == 0) {
      // Opened in the child, so the parent has no descriptors to close. O_TRUNC matters if an
      // earlier capture is still there.
      const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::dup2(out, 1);
      ::dup2(err, 2);
      // The pointers borrow the strings in args, which live until execv replaces the process. No
      // shell is involved, so spaces, quotes and empty arguments reach the tool unchanged.
      std::vector<char*> argv;
      argv.push_back(const_cast<char*>(MIRANOX_RENDER_EXE));
      for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
      // execv finds the end of the list by this null pointer.
      argv.push_back(nullptr);
      ::execv(MIRANOX_RENDER_EXE, argv.data());
      ::_exit(127);
    }
    // Waiting comes before reading: only when the child has ended are both files complete. There
    // is no time limit, so the arguments must describe a run that ends by itself.
    int status = 0;
    ::waitpid(child, &status, 0);
    Outcome outcome;
    // The system keeps just the low eight bits of an exit status, so a program that returns -1 is
    // seen here as 255.
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    outcome.out = readFile(outPath);
    outcome.err = readFile(errPath);
    ::unlink(outPath.c_str());
    ::unlink(errPath.c_str());
    return outcome;
  }

  // GoogleTest builds a new fixture for each TEST_F, so tests do not share a folder. The runs
  // within one test do.
  ScratchDir scratch_{"miranox-render-test"};
};

// Given to the tool as --start and, in the PNG test, to parseStartTime, so both renderings begin
// at the same hundredth of a second.
constexpr const char* kStart = "2024-05-17 10:20:30.40";
// A run needs at least one output. This one satisfies that for cases where only the status and the
// messages matter.
constexpr const char* kNull = "/dev/null";

// Runs the tool once per row. Checks inside the loop are EXPECT, so one bad row does not hide the
// rows after it.
TEST_F(RenderTool, ExitStatusesAndMessages) {
  struct Case {
    std::vector<std::string> args;
    // 0 is a run that went well, 1 an output that cannot be written, 2 a mistake in the arguments.
    // 255 is the end that <Break> causes.
    int status;
    const char* message;  // a part of what stderr says; empty: says nothing
  };
  // clang-format off
  const std::vector<Case> cases = {
      {{"--start", kStart, "--state", kNull},                    0,   ""},
      {{"--start", kStart, "--state", kNull, "--keys", "+0.5 <Esc>"},   0,   ""},
      {{"--start", kStart, "--state", kNull, "--keys", "+0.5 <Break>"}, 255, ""},
      {{"--start", kStart, "--state", kNull, "--seconds", "0"},  0,   ""},
      {{"--start=2024-05-17 10:20:30", "--seconds=0.1", "--log=/dev/null"}, 0, ""},
      {{"--start=2024-05-17T10:20:30", "--state", kNull},        0,   ""},
      {{"--start=2024-05-17", "--state", kNull},                 0,   ""},
      {{"--start=2024-05-17 10:20:30.5", "--state", kNull},      0,   ""},
      {{"--start", "2024-05-17 10:20", "--state", kNull},        2,   "bad --start '2024-05-17 10:20'"},
      // A word that starts with '-' is an option up to '--', '-' alone excepted.
      {{"--start", kStart, "--state", kNull, "--", "--not-an-option"}, 0, ""},
      {{"--start", kStart, "--state", kNull, "A", "B", "-"},     0,   ""},
      {{"-png", "x.png"},                                        2,   "unknown option '-png'; did you mean '--png'?"},
      {{"--state", kNull, "-seconds=1"},                         2,   "unknown option '-seconds=1'; did you mean '--seconds'?"},
      {{"--state", kNull, "--sconds", "1"},                      2,   "unknown option '--sconds'; did you mean '--seconds'?"},
      {{"--state", kNull, "--sec", "1"},                         2,   "unknown option '--sec'; did you mean '--seconds'?"},
      {{"--state", kNull, "--helpp"},                            2,   "did you mean '--help'?"},
      {{"--state", kNull, "TOP", "-5"},                          2,   "unknown option '-5' (an argument"},
      {{"--bogus"},                                              2,   "unknown option '--bogus' (an argument"},
      // Outputs: at least one, and standard output for one of them at most.
      {{"--start", kStart},                                      2,   "nothing to write"},
      {{"--png", "-", "--state", "-"},                           2,   "--png and --state cannot both be '-'"},
      {{"--y4m", "-", "--wav", "-"},                             2,   "--y4m and --wav cannot both be '-'"},
      {{"--start"},                                              2,   "needs a value"},
      {{"--start", "2023-02-29 00:00:00"},                       2,   "bad --start"},
      {{"--start", "yesterday"},                                 2,   "bad --start"},
      {{"--keys", "<Esc> xy"},                                   2,   "bad key 'xy'"},
      {{"--keys", "+soon"},                                      2,   "bad key '+soon'"},
      {{"--seconds", "-1"},                                      2,   "bad --seconds"},
      {{"--seconds", "two"},                                     2,   "bad --seconds"},
      {{"--seconds", "1e9"},                                     2,   "bad --seconds"},
      {{"--seconds", "99999999999"},                             2,   "bad --seconds"},
      {{"--help=yes"},                                           2,   "takes no value"},
      // Output paths are checked before the run.
      {{"--start", kStart, "--png", "/nonexistent-dir/x.png"},   1,   "cannot write '/nonexistent-dir/x.png'"},
      {{"--start", kStart, "--state", "/"},                      1,   "cannot write '/'"},
      {{"--start", kStart, "--log", "/dev/null/x"},              1,   "cannot write '/dev/null/x'"},
  };
  // clang-format on
  for (const Case& c : cases) {
    // Brackets keep an empty argument, or one with spaces in it, recognisable in a failure
    // message.
    std::string shown;
    for (const std::string& arg : c.args) shown += "[" + arg + "] ";
    SCOPED_TRACE(shown);
    const Outcome outcome = run(c.args);
    EXPECT_EQ(outcome.status, c.status) << outcome.err;
    // An empty string is found in every text, so the search below would prove nothing here.
    // Silence is compared exactly instead.
    if (*c.message == '\0') {
      EXPECT_EQ(outcome.err, "");
    } else {
      EXPECT_NE(outcome.err.find(c.message), std::string::npos) << outcome.err;
    }
    // Every mistake in the arguments must also point the user to --help, whatever else the message
    // says.
    if (c.status == 2) {
      EXPECT_NE(outcome.err.find("--help"), std::string::npos);
    }
  }
}

// Both options succeed on their own, although no output is named.
TEST_F(RenderTool, HelpAndVersion) {
  const Outcome help = run({"--help"});
  EXPECT_EQ(help.status, 0);
  for (const char* option :
       {"--start", "--keys", "--seconds", "--png", "--state", "--log", "--y4m", "--fps", "--chroma",
        "--range", "--wav", "--rate", "--realtime", "--version"}) {
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
  }
  const Outcome version = run({"--version"});
  EXPECT_EQ(version.status, 0);
  // With start position 0, rfind can match only at the very beginning, so this is a "starts with"
  // check.
  EXPECT_EQ(version.out.rfind("miranox-render ", 0), 0u) << version.out;
}

// Renders the same card twice, by the program and by runRender in this process, and compares every
// pixel of the two pictures.
TEST_F(RenderTool, PngShowsTheScreenInItsShownColours) {
  // The normal picture, and presets that change every entry.
  for (const char* keys : {"", "i", "w", "+0.2 l l"}) {
    SCOPED_TRACE(keys);
    const Outcome outcome = run({"--start", kStart, "--seconds", "1.5", "--keys", keys, "--png",
                                 path("card.png"), "TOP~CAP", "BOTTOM"});
    ASSERT_EQ(outcome.status, 0) << outcome.err;

    // This must describe the same run as the command line above: same captions, start, keys and
    // length, where 1.5 seconds become 1500 ms. A change to one side needs the same change on the
    // other.
    RenderConfig config;
    config.args = {"TOP~CAP", "BOTTOM"};
    ASSERT_TRUE(parseStartTime(kStart, &config.start));
    std::string error;
    ASSERT_TRUE(parseKeyScript(keys, &config.keys, &error));
    config.stopAfterMs = 1500;
    const RenderResult expected = runRender(config);

    const RgbImage png = decodePng(readFile(path("card.png")));
    // The size checks are fatal because the loops below read pixels by position.
    ASSERT_EQ(png.width, 640);
    ASSERT_EQ(png.height, 480);
    int differing = 0;
    std::string first;
    for (int y = 0; y < kScreenHeight; ++y) {
      for (int x = 0; x < kScreenWidth; ++x) {
        // The expected colour is the one shown, and level8 turns each of its channels into the
        // value the PNG must hold.
        const Rgb6 shown = expected.screen.shown(x, y);
        const uint8_t* got = png.at(x, y);
        if (got[0] != level8(shown.r) || got[1] != level8(shown.g) || got[2] != level8(shown.b)) {
          // Only the first difference is written down, in row order. A picture that is wrong
          // throughout gives one message instead of up to 307200.
          if (differing++ == 0) {
            char text[32];
            std::snprintf(text, sizeof text, "(%d, %d)", x, y);
            first = text;
          }
        }
      }
    }
    EXPECT_EQ(differing, 0) << "pixels differ, the first at " << first;
  }
}

TEST_F(RenderTool, SameOptionsGiveTheSameBytes) {
  // One list per run, each holding the PNG, the state and the log in that order.
  std::vector<std::string> files[2];
  for (int i = 0; i < 2; ++i) {
    // The run's number goes into the file names (p0, s0, l0, then p1, s1, l1), so the second run
    // does not write over the first.
    const std::string n = std::to_string(i);
    const Outcome outcome =
        run({"--start", kStart, "--seconds", "3", "--keys", "s +1 t +0.5 d <Up>", "--png",
             path("p" + n), "--state", path("s" + n), "--log", path("l" + n), "X", "Y", "", "777"});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    files[i] = {readFile(path("p" + n)), readFile(path("s" + n)), readFile(path("l" + n))};
  }
  for (int f = 0; f < 3; ++f) {
    // Two empty files would be equal too, so equality alone is not enough.
    EXPECT_FALSE(files[0][f].empty());
    EXPECT_EQ(files[0][f], files[1][f]) << "output " << f;
  }
}

TEST_F(RenderTool, StateIsValidJsonInFieldOrder) {
  // The first caption holds a quote and a backslash, which JSON must escape, and a two-byte
  // letter. 1e400 is beyond the range of a double, whose largest value is about 1.8e308.
  const Outcome outcome =
      run({"--start", kStart, "--state", path("state.json"), "--", "\"Q\\É~", "B", "-", "1e400"});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  const std::string text = readFile(path("state.json"));
  JsonValue state;
  ASSERT_TRUE(JsonReader::parse(text, &state)) << text;
  ASSERT_EQ(state.type, JsonValue::Type::Object);
  const std::vector<std::string> names = {
      "lastKey",       "clockMode",  "soundMode",      "helpPage",   "day",
      "hundredths",    "hour",       "paletteIndex",   "minute",     "month",
      "weekDayCount",  "sweepDelay", "sweepDirection", "fullRedraw", "second",
      "leapYear",      "dayOfWeek",  "weekNumber",     "year",       "frequencyStep",
      "toneFrequency", "topText",    "bottomText",     "exitCode",   "elapsedMs"};
  // Fatal, since the next loop indexes members by the positions in names.
  ASSERT_EQ(state.members.size(), names.size()) << text;
  for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(state.members[i].first, names[i]);
  // JSON has no number for infinity, so the overflowed frequency is expected as the string "inf".
  EXPECT_EQ(state.find("toneFrequency")->type, JsonValue::Type::String);
  EXPECT_EQ(state.find("toneFrequency")->text, "inf");
  // The '~' has become a space, and that space is kept although it ends the caption.
  EXPECT_EQ(state.find("topText")->text, "\"Q\\É ");
  EXPECT_EQ(state.find("bottomText")->text, "B");
  // Time ended this run, not a key, so there is no exit code. LogLinesAndExitCodeInState covers a
  // run ended by <Esc>.
  EXPECT_EQ(state.find("exitCode")->type, JsonValue::Type::Null);
  // Neither --seconds nor --keys was given, so this is the length a run has by default.
  EXPECT_EQ(state.find("elapsedMs")->text, "2000");
  EXPECT_EQ(state.find("lastKey")->type, JsonValue::Type::Number);
  EXPECT_EQ(state.find("clockMode")->text, "3");  // switched off and blanked
}

// Captions are UTF-8 on the command line and in the state: counted and cut
// in characters, a character without a glyph a '?' named once on stderr.
TEST_F(RenderTool, CaptionsAreUtf8CountedInCharacters) {
  // "Ä" takes two bytes, so this caption is 80 bytes long and its expected cut, 31 characters, is
  // 62. Counting bytes would cut elsewhere, and 31 bytes would even split a letter.
  std::string fortyA;
  std::string thirtyOneA;
  for (int i = 0; i < 40; ++i) fortyA += "Ä";
  for (int i = 0; i < 31; ++i) thirtyOneA += "Ä";
  struct Case {
    std::string caption;
    std::string topText;  // in the state, UTF-8
    // One entry per expected line on stderr, each the text that follows the prefix. "€1~€2~╬" has
    // three characters without a glyph but two entries, as '€' is named once.
    std::vector<std::string> warnings;
  };
  // clang-format off
  const std::vector<Case> cases = {
      {"ZÜRICH",                 "ZÜRICH",            {}},
      {"Ça~va~très~bien,~señor", "Ça va très bien, señor", {}},
      {"Øresund",                "?resund",           {"'Ø' (U+00D8) has no glyph; it is drawn as '?'"}},
      {"€1~€2~╬",                "?1 ?2 ?",           {"'€' (U+20AC) has no glyph", "'╬' (U+256C) has no glyph"}},
      {"caf\xe9~\xe9t\xe9",       "caf? ?t?",          {"byte 0xE9 is not UTF-8; it is drawn as '?'"}},
      {"A\xcc\x88",              "A?",                {"U+0308 has no glyph"}},
      {fortyA,                   thirtyOneA,          {}},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.caption);
    // With --seconds 0 the state is still written. The "--" keeps any caption from being read as
    // an option.
    const Outcome outcome =
        run({"--start", kStart, "--seconds", "0", "--state", path("state"), "--", c.caption});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    JsonValue state;
    const std::string text = readFile(path("state"));
    ASSERT_TRUE(JsonReader::parse(text, &state)) << text;
    EXPECT_EQ(state.find("topText")->text, c.topText);
    // Counting lines catches a repeated or unexpected warning, which the searches below would
    // miss.
    std::size_t lines = 0;
    for (const char ch : outcome.err) lines += ch == '\n';
    EXPECT_EQ(lines, c.warnings.size()) << outcome.err;
    for (const std::string& warning : c.warnings)
      EXPECT_NE(outcome.err.find("miranox-render: warning: " + warning), std::string::npos)
          << outcome.err;
  }
}

// The start has no fraction, so the clock's seconds change at whole seconds of the run. After
// 2.999 s the clock is at 60.999 s, which is second 0 of 2027; after 3 s it is already at second
// 1.
TEST_F(RenderTool, StateAtAWholeSecondShowsTheSecondThatBegins) {
  struct Case {
    const char* seconds;
    int year, hour, minute, second;
  };
  // clang-format off
  const std::vector<Case> cases = {
      {"0",     2026, 23, 59, 58},
      {"1",     2026, 23, 59, 59},
      {"2.999", 2027,  0,  0,  0},
      {"3",     2027,  0,  0,  1},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds);
    // The state goes to standard output, so parsing outcome.out as a whole also shows that nothing
    // else was printed there.
    const Outcome outcome =
        run({"--start", "2026-12-31 23:59:58", "--seconds", c.seconds, "--state", "-"});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    JsonValue state;
    ASSERT_TRUE(JsonReader::parse(outcome.out, &state)) << outcome.out;
    EXPECT_EQ(state.find("year")->text, std::to_string(c.year));
    EXPECT_EQ(state.find("hour")->text, std::to_string(c.hour));
    EXPECT_EQ(state.find("minute")->text, std::to_string(c.minute));
    EXPECT_EQ(state.find("second")->text, std::to_string(c.second));
  }
}

// The wait of 0.25 s comes before 'n', and <Esc> follows with no wait, so both keys fall at 250
// ms.
TEST_F(RenderTool, LogLinesAndExitCodeInState) {
  const Outcome outcome = run({"--start", kStart, "--keys", "+0.25 n <Esc>", "--log", path("log"),
                               "--state", path("state"), "A", "B", "-", "440"});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  // The whole log is compared, so the order of events at the same millisecond counts as well. Keys
  // appear as character codes: 110 is 'n', 27 is <Esc>.
  EXPECT_EQ(readFile(path("log")),
            "{\"ms\":0,\"tone\":440}\n"
            "{\"ms\":250,\"key\":110}\n"
            "{\"ms\":250,\"silence\":true}\n"
            "{\"ms\":250,\"key\":27}\n"
            "{\"ms\":250,\"exit\":0}\n");
  JsonValue state;
  ASSERT_TRUE(JsonReader::parse(readFile(path("state")), &state));
  EXPECT_EQ(state.find("exitCode")->text, "0");
  // <Esc> ends the run at once, so the elapsed time is that of the key.
  EXPECT_EQ(state.find("elapsedMs")->text, "250");
}

TEST_F(RenderTool, BadOutputPathStopsBeforeTheRun) {
  const std::string existing = path("keep.json");
  // The unnamed stream is closed at the end of this statement, so "old" is on disk before the tool
  // starts.
  std::ofstream(existing) << "old";
  // The log goes into a folder that does not exist: nothing is run or written.
  const Outcome outcome = run({"--start", kStart, "--seconds", "0.1", "--state", existing, "--log",
                               path("missing/log.jsonl"), "--png", path("card.png")});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_NE(outcome.err.find("missing/log.jsonl"), std::string::npos) << outcome.err;
  // card.png could have been written, yet it must not exist: one bad path stops all outputs, and
  // no other file may be left over.
  EXPECT_EQ(listDir(), (std::vector<std::string>{"keep.json"}));
  // Checking that a path can be written must not empty the file that is already there.
  EXPECT_EQ(readFile(existing), "old");
}

TEST_F(RenderTool, EveryOutputMayBeStandardOutput) {
  for (const char* option : {"--png", "--state", "--log"}) {
    SCOPED_TRACE(option);
    // <Esc> at 0.1 s ends both runs at the same point, so their outputs can be compared byte for
    // byte.
    const std::vector<std::string> common = {"--start", kStart, "--keys", "+0.1 <Esc>"};
    std::vector<std::string> toFile = common;
    toFile.insert(toFile.end(), {option, path("out")});
    std::vector<std::string> toStdout = common;
    toStdout.insert(toStdout.end(), {option, "-"});
    ASSERT_EQ(run(toFile).status, 0);
    const Outcome outcome = run(toStdout);
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    // Without this, an option that wrote nothing to either place would pass.
    EXPECT_FALSE(outcome.out.empty());
    EXPECT_EQ(outcome.out, readFile(path("out")));
  }
}

TEST_F(RenderTool, OutputToAPipeIsWrittenThroughIt) {
  const std::string fifo = path("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The reading end is opened first so that the tool finds a reader and its own open does not
  // block. O_NONBLOCK is needed because a plain open for reading would wait here for a writer, and
  // none has started yet.
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  const Outcome outcome = run({"--start", kStart, "--keys", "<Esc>", "--log", fifo});
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  char buffer[4096];
  // The tool has ended by now; what it wrote stays in the pipe because this end is still open.
  // This works for a short log, which fits in the pipe without being read meanwhile.
  const ssize_t got = ::read(reader, buffer, sizeof buffer);
  ::close(reader);
  // 0 would mean nothing was written and -1 a failed read; neither can serve as the string length
  // below.
  ASSERT_GT(got, 0);
  EXPECT_NE(std::string(buffer, got).find("\"exit\":0"), std::string::npos);
  // Writing to a temporary file and renaming it over the path would leave a regular file here, so
  // the kind of file is checked too.
  struct stat info;
  ASSERT_EQ(::stat(fifo.c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode)) << "the pipe was replaced";
}

}  // namespace
