// The manual pages against the programs: every example does what it says, the options agree, the
// pages lint clean.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "report_lines.h"
#include "support/files.h"

namespace {

namespace fs = std::filesystem;

const fs::path kPackaging = fs::path(MIRANOX_SOURCE_DIR) / "packaging";

// Plain text of a line of roff: the escapes the pages use turned into the
// characters they stand for.
std::string unescapeRoff(std::string line) {
  static const std::vector<std::pair<std::string, std::string>> kEscapes = {
      {"\\-", "-"}, {"\\(aq", "'"}, {"\\(mu", "x"}, {"\\&", ""}, {"\\e", "\\"},
      {"\\fR", ""}, {"\\fP", ""},   {"\\fB", ""},   {"\\fI", ""}};
  std::string out;
  for (std::size_t i = 0; i < line.size();) {
    bool replaced = false;
    for (const auto& [escape, text] : kEscapes) {
      if (line.compare(i, escape.size(), escape) == 0) {
        out += text;
        i += escape.size();
        replaced = true;
        break;
      }
    }
    if (!replaced) out += line[i++];
  }
  return out;
}

std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The lines of one section (.SH NAME up to the next .SH), as roff source.
std::vector<std::string> section(const std::vector<std::string>& page, const std::string& name) {
  std::vector<std::string> lines;
  bool inside = false;
  for (const std::string& line : page) {
    if (line.rfind(".SH", 0) == 0) {
      inside = line == ".SH " + name;
      continue;
    }
    if (inside) lines.push_back(line);
  }
  return lines;
}

// The shell commands in the .EX/.EE blocks of the EXAMPLES section; a line
// ending in a backslash goes on in the next one.
std::vector<std::string> exampleCommands(const std::vector<std::string>& page) {
  std::vector<std::string> commands;
  bool inExample = false;
  std::string pending;
  for (const std::string& source : section(page, "EXAMPLES")) {
    if (source == ".EX") {
      inExample = true;
    } else if (source == ".EE") {
      inExample = false;
    } else if (inExample) {
      std::string line = unescapeRoff(source);
      if (!line.empty() && line.back() == '\\') {
        line.pop_back();
        pending += line;
        continue;
      }
      commands.push_back(pending + line);
      pending.clear();
    }
  }
  return commands;
}

// Every long option ("--name") named in the text; the bare "--" is none.
std::set<std::string> longOptions(const std::string& text) {
  std::set<std::string> options;
  static const std::regex kOption("--[a-z][a-z0-9-]*");
  for (std::sregex_iterator it(text.begin(), text.end(), kOption), end; it != end; ++it) {
    options.insert(it->str());
  }
  return options;
}

struct Outcome {
  int status = -1;
  std::string output;
};

// Runs a command with /bin/sh in `dir`, standard input from /dev/null,
// standard output and error caught together.
Outcome runShell(const std::string& command, const fs::path& dir) {
  const fs::path out = dir / ".output";
  const std::string line = "cd '" + dir.string() + "' && PATH='" +
                           fs::path(MIRANOX_RENDER_EXE).parent_path().string() + "':\"$PATH\"; (" +
                           command + ") </dev/null >'" + out.string() + "' 2>&1";
  Outcome outcome;
  const int raw = std::system(line.c_str());
  outcome.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  outcome.output = readFile(out);
  fs::remove(out);
  return outcome;
}

bool onPath(const std::string& program) {
  return std::system(("command -v '" + program + "' >/dev/null 2>&1").c_str()) == 0;
}

// The output files an example names: its words with a file extension of
// the tool's outputs.
std::vector<std::string> namedOutputs(const std::string& command) {
  std::vector<std::string> files;
  static const std::regex kFile("[A-Za-z0-9_.-]+\\.(png|json|jsonl|y4m|wav|mp4)\\b");
  for (std::sregex_iterator it(command.begin(), command.end(), kFile), end; it != end; ++it) {
    files.push_back(it->str());
  }
  return files;
}

// What an example says it does, checked after it has run: the example
// whose command holds `marker` exits with `status`, and `text` is in
// `source` -- a file it wrote, its output ("" ), or the output of a shell
// command run in its folder afterwards ("$ ...").
struct ExampleExpectation {
  const char* marker;
  int status;
  const char* source;
  const char* text;
};

// clang-format off
constexpr std::array kExampleExpectations = {
  ExampleExpectation{"CAMERA~B",     0, "card.png",    "\x89PNG"},
  ExampleExpectation{"newyear.png",  0, "newyear.png", "\x89PNG"},
  ExampleExpectation{"inverted.png", 0, "inverted.png", "\x89PNG"},
  // The run ends with Esc, not with --seconds: the log closes with the exit.
  ExampleExpectation{"<Esc>",        0, "run.jsonl",   "\"key\":27}\n{\"ms\":4480,\"exit\":0}\n"},
  ExampleExpectation{"<Esc>",        0, "state.json",  "\"exitCode\":0"},
  ExampleExpectation{"panel.json",   0, "panel.json",  "\"toneFrequency\":1590"},
  ExampleExpectation{"sweep.y4m",    0, "sweep.y4m",   "F50:1 Ip A1:1 C420"},
  ExampleExpectation{"sweep.y4m",    0, "signal.wav",  "WAVEfmt "},
  ExampleExpectation{"tone.y4m",     0, "tone.y4m",    "XCOLORRANGE=FULL"},
  ExampleExpectation{"realtime.png", 0, "realtime.png", "\x89PNG"},
  ExampleExpectation{"card.mp4",     0,
      "$ ffprobe -v error -select_streams v -show_entries stream=color_space,color_transfer,"
      "color_primaries,color_range -of csv=p=0 card.mp4",
      "tv,smpte170m,smpte170m,smpte170m"},
  ExampleExpectation{"card-hd.mp4",  0,
      "$ ffprobe -v error -select_streams v -show_entries stream=width,height,color_range,"
      "color_space,color_transfer,color_primaries -of csv=p=0 card-hd.mp4",
      "1920,1080,tv,bt709,bt709,bt709"},
  ExampleExpectation{"lineup.wav",   0, "lineup.wav",  "WAVEfmt "},
  ExampleExpectation{"--version",    0, "",            "miranox-render "},
  ExampleExpectation{"--help",       0, "",            "--seconds"},
};
// clang-format on

TEST(RenderManualPage, EveryExampleDoesWhatItSays) {
  const std::vector<std::string> commands =
      exampleCommands(splitLines(readFile(kPackaging / "miranox-render.1")));
  ASSERT_FALSE(commands.empty()) << "no .EX blocks found in EXAMPLES";
  for (const ExampleExpectation& expectation : kExampleExpectations) {
    const bool named =
        std::any_of(commands.begin(), commands.end(), [&](const std::string& command) {
          return command.find(expectation.marker) != std::string::npos;
        });
    EXPECT_TRUE(named) << "no example holds " << expectation.marker;
  }
  for (const std::string& command : commands) {
    SCOPED_TRACE(command);
    ASSERT_EQ(command.rfind("miranox-render", 0), 0u) << "an example starts with the tool";
    // A pipe into another program runs only where that program is installed.
    if (const std::size_t bar = command.find("| "); bar != std::string::npos) {
      const std::string next = command.substr(bar + 2, command.find(' ', bar + 2) - bar - 2);
      if (!onPath(next)) {
        std::printf("skipped, %s is not installed: %s\n", next.c_str(), command.c_str());
        continue;
      }
    }
    ScratchDir dir("miranox-ship-test");
    ASSERT_FALSE(dir.path().empty());
    const Outcome outcome = runShell(command, dir.path());
    for (const std::string& file : namedOutputs(command)) {
      std::error_code error;
      EXPECT_GT(fs::file_size(fs::path(dir.path()) / file, error), 0u)
          << file << " missing or empty";
    }
    int checks = 0;
    for (const ExampleExpectation& expectation : kExampleExpectations) {
      if (command.find(expectation.marker) == std::string::npos) continue;
      ++checks;
      EXPECT_EQ(outcome.status, expectation.status) << outcome.output;
      const std::string source = expectation.source;
      std::string text;
      if (source.empty()) {
        text = outcome.output;
      } else if (source.rfind("$ ", 0) == 0) {
        text = runShell(source.substr(2), dir.path()).output;
      } else {
        text = readFile(dir.path(source));
      }
      EXPECT_NE(text.find(expectation.text), std::string::npos)
          << (source.empty() ? "its output" : source) << " lacks " << expectation.text << ":\n"
          << text;
    }
    EXPECT_GT(checks, 0) << "an example with no expectation in kExampleExpectations";
  }
}

// The options of --help's list as it spells them: "--fps N[/D]".
std::vector<std::string> helpUsages(const std::string& help) {
  const std::vector<std::string> lines = splitLines(help);
  // The column the descriptions start at: that of the first continued line.
  std::size_t column = 0;
  for (const std::string& line : lines) {
    if (line.rfind("   ", 0) == 0) {
      column = line.find_first_not_of(' ');
      break;
    }
  }
  std::vector<std::string> usages;
  for (const std::string& line : lines) {
    if (line.rfind("  --", 0) != 0) continue;
    // A usage that reaches the column stands alone on its line.
    const bool described = line.size() > column && line[column - 1] == ' ';
    std::string usage = line.substr(2, described ? column - 2 : std::string::npos);
    while (!usage.empty() && usage.back() == ' ') usage.pop_back();
    usages.push_back(usage);
  }
  return usages;
}

// The tag of an OPTIONS entry as it reads: ".BI \-\-fps " N\fR[\fP/D\fR]\fP"" is
// "--fps N[/D]".
std::string entryUsage(const std::string& tagLine) {
  // The font macro's arguments, words or quoted, set one after the other.
  const std::string text = unescapeRoff(tagLine.substr(tagLine.find(' ') + 1));
  std::string usage;
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] == ' ') {
      ++i;
    } else if (text[i] == '"') {
      const std::size_t end = text.find('"', i + 1);
      usage += text.substr(i + 1, end - i - 1);
      i = end == std::string::npos ? text.size() : end + 1;
    } else {
      const std::size_t end = std::min(text.find(' ', i), text.size());
      usage += text.substr(i, end - i);
      i = end;
    }
  }
  return usage;
}

// --help and the page name the same options, and each one has its own
// entry in OPTIONS, in the order of --help and with its value spelt the same
// (both lists come from the tool's option table). The page may name options of the tools it works
// with
// (`others`) too, as long as those tools have them.
void expectOptionsAgreeWithHelp(const std::string& tool,
                                const std::vector<std::string>& others = {}) {
  SCOPED_TRACE(tool);
  ScratchDir dir("miranox-ship-test");
  const Outcome help = runShell(tool + " --help", dir.path());
  ASSERT_EQ(help.status, 0);
  const std::set<std::string> helpOptions = longOptions(help.output);
  ASSERT_FALSE(helpOptions.empty());

  const std::vector<std::string> page = splitLines(readFile(kPackaging / (tool + ".1")));
  std::string pageText;
  for (const std::string& line : page) pageText += unescapeRoff(line) + "\n";
  std::set<std::string> entries;
  std::vector<std::string> entryUsages;
  const std::vector<std::string> options = section(page, "OPTIONS");
  for (std::size_t i = 0; i + 1 < options.size(); ++i) {
    if (options[i] != ".TP") continue;
    const std::set<std::string> tagged = longOptions(unescapeRoff(options[i + 1]));
    if (!tagged.empty()) {
      entries.insert(*tagged.begin());
      entryUsages.push_back(entryUsage(options[i + 1]));
    }
  }
  EXPECT_EQ(entryUsages, helpUsages(help.output));
  for (const std::string& option : helpOptions) {
    EXPECT_TRUE(entries.count(option)) << option << " has no entry in the page's OPTIONS";
  }
  std::set<std::string> known = helpOptions;
  for (const std::string& other : others) {
    const std::set<std::string> theirs =
        longOptions(runShell(other + " --help", dir.path()).output);
    known.insert(theirs.begin(), theirs.end());
  }
  for (const std::string& option : longOptions(pageText)) {
    EXPECT_TRUE(known.count(option)) << option << " is in the page but in no --help";
  }
}

TEST(RenderManualPage, OptionsAgreeWithHelp) { expectOptionsAgreeWithHelp("miranox-render"); }
// Its examples start the window and the render tool as screens.
TEST(HubManualPage, OptionsAgreeWithHelp) {
  expectOptionsAgreeWithHelp("miranox-hub", {"miranox-render"});
}

// The verifier's examples build on each other (a capture made, then
// checked): they run in order in one folder. They use ffmpeg.
TEST(VerifyManualPage, EveryExampleRunsInOrder) {
  if (!onPath("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  const std::vector<std::string> commands =
      exampleCommands(splitLines(readFile(kPackaging / "miranox-verify.1")));
  ASSERT_FALSE(commands.empty()) << "no .EX blocks found in EXAMPLES";
  ScratchDir dir("miranox-ship-test");
  ASSERT_FALSE(dir.path().empty());
  for (const std::string& command : commands) {
    SCOPED_TRACE(command);
    const Outcome outcome = runShell(command, dir.path());
    EXPECT_EQ(outcome.status, 0) << outcome.output;
    for (const std::string& file : namedOutputs(command)) {
      std::error_code error;
      EXPECT_GT(fs::file_size(fs::path(dir.path()) / file, error), 0u)
          << file << " missing or empty";
    }
  }
}

// Its examples make their captures with miranox-render.
TEST(VerifyManualPage, OptionsAgreeWithHelp) {
  expectOptionsAgreeWithHelp("miranox-verify", {"miranox-render"});
}

// REPORT gives an entry to every line the report can print and to every
// verdict word (both from the report's tables), and to nothing else; every
// line of a real report is one of them; every exit status of --help has
// its entry in EXIT STATUS.
TEST(VerifyManualPage, ExplainsEveryReportLineVerdictAndExitStatus) {
  const std::vector<std::string> page = splitLines(readFile(kPackaging / "miranox-verify.1"));
  std::set<std::string> entries;
  const std::vector<std::string> report = section(page, "REPORT");
  for (std::size_t i = 0; i + 1 < report.size(); ++i) {
    if (report[i] == ".TP") entries.insert(unescapeRoff(report[i + 1].substr(3)));
  }
  std::set<std::string> named;
  for (const std::string_view line : kReportLines) named.insert(std::string(line));
  for (const VerdictWord& verdict : kVerdictWords) named.insert(std::string(verdict.word));
  EXPECT_EQ(entries, named) << "REPORT's entries against kReportLines and kVerdictWords";

  ScratchDir dir("miranox-ship-test");
  const Outcome run = runShell(
      "miranox-render --seconds 3 --keys v --y4m card.y4m --wav card.wav && "
      "miranox-verify card.y4m card.wav",
      dir.path());
  ASSERT_EQ(run.status, 0) << run.output;
  // The table after the header and the column titles: a line's name is
  // what comes before two spaces.
  const std::vector<std::string> lines = splitLines(run.output);
  ASSERT_GT(lines.size(), 3u);
  for (std::size_t i = 2; i < lines.size(); ++i) {
    const std::string name = lines[i].substr(0, lines[i].find("  "));
    EXPECT_TRUE(entries.count(name)) << "'" << name << "' has no entry in REPORT";
  }

  const Outcome help = runShell("miranox-verify --help", dir.path());
  std::set<std::string> statuses;
  const std::vector<std::string> exits = section(page, "EXIT STATUS");
  for (std::size_t i = 0; i + 1 < exits.size(); ++i) {
    if (exits[i] == ".TP") statuses.insert(unescapeRoff(exits[i + 1].substr(3)));
  }
  for (const char* status : {"0", "1", "2", "3"}) {
    EXPECT_NE(help.output.find(std::string(" ") + status), std::string::npos) << status;
    EXPECT_TRUE(statuses.count(status)) << status << " has no entry in EXIT STATUS";
  }
}

// Every page carries the version that the tools report, so a release that
// moves the version moves the pages with it.
TEST(ManualPages, CarryTheToolsVersion) {
  ScratchDir dir("miranox-ship-test");
  const Outcome version = runShell("miranox-render --version", dir.path());
  ASSERT_EQ(version.status, 0);
  const std::string prefix = "miranox-render ";
  ASSERT_EQ(version.output.rfind(prefix, 0), 0u) << version.output;
  const std::string number =
      version.output.substr(prefix.size(), version.output.find('\n') - prefix.size());
  const Outcome verifyVersion = runShell("miranox-verify --version", dir.path());
  EXPECT_EQ(verifyVersion.output, "miranox-verify " + number + "\n");
  EXPECT_EQ(runShell("miranox-hub --version", dir.path()).output, "miranox-hub " + number + "\n");
  for (const char* name : {"miranox.1", "miranox-render.1", "miranox-verify.1", "miranox-hub.1"}) {
    std::string header;
    for (const std::string& line : splitLines(readFile(kPackaging / name))) {
      if (line.rfind(".TH ", 0) == 0) header = line;
    }
    EXPECT_NE(header.find("\"miranox " + number + "\""), std::string::npos)
        << name << ": " << header;
  }
}

// The page of the window program names every key the card answers to.
TEST(WindowManualPage, NamesEveryKeyOfTheCard) {
  const std::vector<std::string> keys =
      section(splitLines(readFile(kPackaging / "miranox.1")), "KEYS");
  std::set<std::string> tagWords;
  std::string tags;
  for (std::size_t i = 0; i + 1 < keys.size(); ++i) {
    if (keys[i] != ".TP") continue;
    const std::string tag = unescapeRoff(keys[i + 1]);
    tags += tag + "\n";
    std::istringstream words(tag);
    for (std::string word; words >> word;) tagWords.insert(word);
  }
  for (const char* key : {"c", "d", "l", "w", "i", "r", "g", "b", "s", "n", "t", "-", "+", "f", "v",
                          "h", "Esc", "Ctrl+Break"}) {
    EXPECT_TRUE(tagWords.count(key)) << key << " has no entry in KEYS";
  }
  EXPECT_NE(tags.find("any extended key"), std::string::npos) << "the help pages' keys";
}

// `miranox --help` and `--version` alone answer without a display; beside
// another argument, or spelt otherwise, the word is a caption and the card
// tries to open its screen.
TEST(WindowProgram, HelpAndVersionAloneAnswerWithoutADisplay) {
  ScratchDir dir("miranox-ship-test");
  if (!fs::exists(fs::path(MIRANOX_RENDER_EXE).parent_path() / "miranox"))
    GTEST_SKIP() << "the window program is not built";
  const std::string noDisplay = "env -u DISPLAY -u WAYLAND_DISPLAY SDL_AUDIODRIVER=dummy miranox ";
  const Outcome help = runShell(noDisplay + "--help", dir.path());
  EXPECT_EQ(help.status, 0) << help.output;
  EXPECT_EQ(help.output.rfind("Usage: miranox [TOP [BOTTOM [CLOCK [FREQ]]]]\n", 0), 0u)
      << help.output;
  for (const char* named : {"Esc", "Ctrl+Break", "Caps Lock", "MIRANOX_WINDOWED", "SDL_AUDIODRIVER",
                            "miranox-render", "miranox-verify", "/share/miranox/web"}) {
    EXPECT_NE(help.output.find(named), std::string::npos) << named;
  }
  const Outcome version = runShell(noDisplay + "--version", dir.path());
  const Outcome renderVersion = runShell("miranox-render --version", dir.path());
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ("miranox-render " + version.output.substr(std::string("miranox ").size()),
            renderVersion.output);
  for (const char* caption : {"--help X", "X --version", "--HELP", "-h", "--help=1"}) {
    const Outcome card = runShell(noDisplay + caption, dir.path());
    EXPECT_EQ(card.status, 1) << caption;
    EXPECT_EQ(card.output, "BGI Error: Graphics not initialized (use InitGraph)\n") << caption;
  }
}

// groff reads every page without a warning.
TEST(ManualPages, LintClean) {
  if (!onPath("groff")) GTEST_SKIP() << "groff is not installed";
  for (const char* name : {"miranox.1", "miranox-render.1", "miranox-verify.1", "miranox-hub.1"}) {
    SCOPED_TRACE(name);
    ScratchDir dir("miranox-ship-test");
    const Outcome outcome =
        runShell("groff -man -ww -z '" + (kPackaging / name).string() + "'", dir.path());
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.output, "");
  }
}

}  // namespace
