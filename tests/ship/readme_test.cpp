// The README's recipes run as written from the top of a clone and do what the text around them
// says; every one that encodes video tags its colours.
#include <gtest/gtest.h>
#include <sys/stat.h>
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
#include <vector>

#include "support/files.h"
#include "support/png_image.h"

namespace {

namespace fs = std::filesystem;

// The indented code blocks of a Markdown text, each as one shell script.
std::vector<std::string> codeBlocks(const std::string& markdown) {
  std::vector<std::string> blocks;
  std::istringstream in(markdown);
  std::string block;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("    ", 0) == 0) {
      block += line.substr(4) + "\n";
    } else if (!block.empty()) {
      blocks.push_back(block);
      block.clear();
    }
  }
  if (!block.empty()) blocks.push_back(block);
  return blocks;
}

// A scratch folder holding a `./dev` whose `render` and `verify` are the
// built tools, so that a recipe runs exactly as the README writes it;
// removed at the end.
struct RecipeDir {
  ScratchDir scratch{"miranox-readme-test"};
  fs::path path;
  RecipeDir() {
    if (scratch.path().empty()) return;
    path = scratch.path();
    std::ofstream dev(path / "dev");
    const fs::path tools = fs::path(MIRANOX_RENDER_EXE).parent_path();
    dev << "#!/bin/sh\ncase \"$1\" in render|verify) ;; *) exit 2 ;; esac\n"
        << "tool=$1\nshift\nexec '" << tools.string() << "'/miranox-\"$tool\" \"$@\"\n";
    dev.close();
    ::chmod((path / "dev").c_str(), 0755);
  }
};

// Runs a script with bash in `dir` (standard input from /dev/null); its exit
// status, and its output and errors together in `output`.
int runScript(const std::string& script, const fs::path& dir, std::string* output) {
  const fs::path file = dir / ".script";
  const fs::path out = dir / ".output";
  std::ofstream(file) << "set -eo pipefail\n" << script;
  const std::string line =
      "cd '" + dir.string() + "' && bash .script </dev/null >'" + out.string() + "' 2>&1";
  const int raw = std::system(line.c_str());
  *output = readFile(out);
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

// An RGB picture read from a PNG file; empty when it cannot be read.
std::vector<uint8_t> readRgb(const fs::path& path) { return decodePng(readFile(path)).rgb; }

// The largest difference of one colour value between two pictures, or -1
// when they are not the same size.
int largestDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  if (a.empty() || a.size() != b.size()) return -1;
  int largest = 0;
  for (std::size_t i = 0; i < a.size(); ++i) largest = std::max(largest, std::abs(a[i] - b[i]));
  return largest;
}

// What a recipe says, checked after it has run: the recipe whose script
// holds `marker` runs where `needs` (a shell test) succeeds, and then
// writes `file`; with `stillAt` >= 0, `file` is the screen at that second
// of `--start`, within `tolerance` of `--png`; with `probe`, the shell
// command's output holds `probeText`.
struct RecipeCheck {
  const char* marker;
  const char* needs;
  const char* file;
  double stillAt;
  int tolerance;
  const char* probe;
  const char* probeText;
};

constexpr const char* kStart = "2024-05-17 10:20:30";
constexpr const char* kFfmpeg = "command -v ffmpeg && command -v ffprobe";
constexpr const char* kGstreamer = "gst-inspect-1.0 y4mdec && gst-inspect-1.0 capssetter";

// clang-format off
constexpr std::array kRecipeChecks = {
  RecipeCheck{"CAMERA~B",      "true",     "card.png",     -1, 0, nullptr, nullptr},
  RecipeCheck{"newyear.png",   "true",     "newyear.png",  -1, 0, nullptr, nullptr},
  RecipeCheck{"inverted.png",  "true",     "inverted.png", -1, 0, nullptr, nullptr},
  RecipeCheck{"card.mp4",      kFfmpeg,    "card.mp4",     -1, 0,
      "ffprobe -v error -show_entries stream=codec_type,color_space,color_transfer,"
      "color_primaries,color_range,channels,duration -of csv=p=0 card.mp4",
      "video,tv,smpte170m,smpte170m,smpte170m,60.000000\naudio,2,60.0"},
  RecipeCheck{"card-hd.mp4",   kFfmpeg,    "card-hd.mp4",  -1, 0,
      "ffprobe -v error -show_entries stream=codec_type,width,height,color_space,"
      "color_transfer,color_primaries,color_range,channels,duration -of csv=p=0 card-hd.mp4",
      "video,1920,1080,tv,bt709,bt709,bt709,60.000000\naudio,2,60.0"},
  // The verifier's worked example: it exits 0 when its bounds hold.
  RecipeCheck{"capture.mp4",   kFfmpeg,    "capture.wav",  -1, 0,
      "ffprobe -v error -show_entries stream=codec_type,channels -of csv=p=0 capture.mp4",
      "audio,2"},
  // The ident's frame numbers: a burst of 50 frames dropped, counted exactly.
  RecipeCheck{"lagged.mp4",    kFfmpeg,    "lagged.mp4",   -1, 0,
      "./dev verify lagged.mp4 | grep -E '^(dropped|ident) ' | tr -s ' '",
      "dropped 50 0 warn\nident 200 frames numbered, #0 to #249"},
  RecipeCheck{"card-%02d.png", kFfmpeg,    "card-00.png",  0, 1, nullptr, nullptr},
  RecipeCheck{"card-%02d.png", kFfmpeg,    "card-04.png",  4, 1, nullptr, nullptr},
  RecipeCheck{"card-%02d.png", kFfmpeg,    "card-09.png",  9, 1, nullptr, nullptr},
  RecipeCheck{"card-gst.png",  kGstreamer, "card-gst.png", 0, 2, nullptr, nullptr},
};
// clang-format on

// Blocks that are not run: the synopses, and the live stream (it runs until
// it is stopped and needs a listener).
constexpr std::array kNotRun = {"[OPTION]", "--realtime"};

TEST(Readme, EveryRecipeRunsAsWrittenAndDoesWhatItSays) {
  const std::vector<std::string> blocks =
      codeBlocks(readFile(fs::path(MIRANOX_SOURCE_DIR) / "README.md"));
  for (const RecipeCheck& check : kRecipeChecks) {
    EXPECT_TRUE(std::any_of(
        blocks.begin(), blocks.end(),
        [&](const std::string& block) { return block.find(check.marker) != std::string::npos; }))
        << "no recipe holds " << check.marker;
  }
  for (const std::string& block : blocks) {
    if (block.find("./dev render") == std::string::npos) continue;
    if (std::any_of(kNotRun.begin(), kNotRun.end(),
                    [&](const char* marker) { return block.find(marker) != std::string::npos; })) {
      continue;
    }
    SCOPED_TRACE(block);
    std::vector<const RecipeCheck*> checks;
    for (const RecipeCheck& check : kRecipeChecks) {
      if (block.find(check.marker) != std::string::npos) checks.push_back(&check);
    }
    ASSERT_FALSE(checks.empty()) << "a recipe with no row in kRecipeChecks";
    if (std::system((std::string("(") + checks.front()->needs + ") >/dev/null 2>&1").c_str()) !=
        0) {
      std::printf("skipped, it needs %s:\n%s", checks.front()->needs, block.c_str());
      continue;
    }
    RecipeDir dir;
    ASSERT_FALSE(dir.path.empty());
    std::string output;
    ASSERT_EQ(runScript(block, dir.path, &output), 0) << output;
    for (const RecipeCheck* check : checks) {
      std::error_code error;
      EXPECT_GT(fs::file_size(dir.path / check->file, error), 0u) << check->file;
      if (check->stillAt >= 0) {
        std::ostringstream reference;
        reference << "./dev render --start '" << kStart << "' --seconds " << check->stillAt
                  << " --png reference.png";
        ASSERT_EQ(runScript(reference.str(), dir.path, &output), 0) << output;
        const int difference =
            largestDifference(readRgb(dir.path / check->file), readRgb(dir.path / "reference.png"));
        EXPECT_GE(difference, 0) << check->file << " is not a 640x480 picture";
        EXPECT_LE(difference, check->tolerance)
            << check->file << " against --seconds " << check->stillAt << " --png";
      }
      if (check->probe != nullptr) {
        EXPECT_EQ(runScript(check->probe, dir.path, &output), 0) << output;
        EXPECT_NE(output.find(check->probeText), std::string::npos) << output;
      }
    }
  }
}

// Players guess the colours of untagged video: every recipe that encodes
// video names its matrix, primaries and transfer (BT.601 or BT.709) and a
// range.
TEST(Readme, EveryVideoEncodingCarriesColourTags) {
  int encodings = 0;
  for (const std::string& block :
       codeBlocks(readFile(fs::path(MIRANOX_SOURCE_DIR) / "README.md"))) {
    if (block.find("-c:v") == std::string::npos) continue;
    ++encodings;
    SCOPED_TRACE(block);
    const std::string colours =
        block.find("-colorspace bt709") != std::string::npos ? "bt709" : "smpte170m";
    for (const std::string& tag : {"-colorspace " + colours, "-color_primaries " + colours,
                                   "-color_trc " + colours, std::string("-color_range ")}) {
      EXPECT_NE(block.find(tag), std::string::npos) << tag;
    }
  }
  EXPECT_GE(encodings, 3) << "the MP4, 1080p and live-stream recipes";
}

// What the recipes write at the top of a clone stays out of git's way: every
// file a recipe names is ignored there, and the repository's own files
// elsewhere (the picture in docs/) are not.
TEST(Readme, RecipeOutputsAreIgnoredAtTheTopOfTheClone) {
  const fs::path source = MIRANOX_SOURCE_DIR;
  // Not a checkout, or one git will not read (another user's, as root).
  const std::string probe =
      "git -C " + shellQuote(source.string()) + " rev-parse --git-dir >/dev/null 2>&1";
  if (std::system(probe.c_str()) != 0) GTEST_SKIP() << "not a git checkout git can read";
  const auto ignored = [&](const std::string& file) {
    const std::string line =
        "git -C " + shellQuote(source.string()) + " check-ignore -q " + shellQuote(file);
    return std::system(line.c_str()) == 0;
  };
  const std::regex output(R"(^[A-Za-z0-9_%.-]+\.(png|wav|y4m|mp4|ts|fifo)$)");
  std::set<std::string> files;
  for (const std::string& block : codeBlocks(readFile(source / "README.md"))) {
    std::istringstream words(block);
    for (std::string word; words >> word;) {
      if (!std::regex_match(word, output)) continue;
      if (const std::size_t pattern = word.find("%02d"); pattern != std::string::npos)
        word.replace(pattern, 4, "00");
      files.insert(word);
    }
  }
  EXPECT_GE(files.size(), 10u) << "the recipes' outputs were not found";
  for (const std::string& file : files) EXPECT_TRUE(ignored(file)) << file;
  EXPECT_FALSE(ignored("docs/card.png"));
}

}  // namespace
