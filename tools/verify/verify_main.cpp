// miranox-verify: reads a capture of the test card back and reports what the chain did to it.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "capture_check.h"
#include "option_table.h"
#include "verify_report.h"

#ifndef MIRANOX_VERSION
#define MIRANOX_VERSION "unknown"
#endif

namespace {

constexpr int kExitOk = 0;
constexpr int kExitOutOfBounds = 1;
constexpr int kExitUsage = 2;
constexpr int kExitNoCard = 3;

// The tallest frame that counts as standard definition (576i/576p).
constexpr int kLastStandardDefinitionLine = 576;

constexpr const char* kHelpBefore =
    "Usage: miranox-verify [OPTION]... CAPTURE.y4m [CAPTURE.wav] [-- TOP [BOTTOM]]\n"
    "Reads a capture of the MIRANOX test card (YUV4MPEG2, '-' for standard input)\n"
    "and reports what the chain did to it: where the card lies in the frame, its\n"
    "levels and matrix, the sharpness of its gratings and its chroma, the frame\n"
    "timing from the clock's seconds or the video speed panel's sweep, and with\n"
    "the sound the offset of the time signal against the picture. TOP and BOTTOM\n"
    "are the captions the card was started with (default the card's own).\n"
    "\n";
constexpr const char* kHelpAfter =
    "Exit status: 0 when every bound given holds, 1 when one does not, 2 for bad\n"
    "options or an input that cannot be read, 3 when the capture holds no card.\n";

int usageError(const std::string& message) {
  std::fprintf(stderr, "miranox-verify: %s\nTry 'miranox-verify --help' for more information.\n",
               message.c_str());
  return kExitUsage;
}

bool parseNumber(const std::string& text, double* value) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  const double v = std::strtod(text.c_str(), &end);
  if (errno != 0 || end != text.c_str() + text.size() || !(v >= 0) || v > 1e9) return false;
  *value = v;
  return true;
}

struct Options {
  std::optional<std::string> y4mPath;
  std::optional<std::string> wavPath;
  std::vector<std::string> cardArgs;
  bool json = false;
  Captions captions = Captions::Match;
  std::optional<ExpectedMatrix> matrix;  // by the frame height when not given
  CheckBounds bounds;
  bool help = false;
  bool version = false;
};

// The options' values, each read into the options it sets; "" or the
// usage message.
std::string takeWav(const std::string& value, Options* o) {
  if (o->wavPath) return "the WAV is given twice";
  o->wavPath = value;
  return "";
}

std::string takeIgnoreCaptions(const std::string&, Options* o) {
  o->captions = Captions::Ignore;
  return "";
}

std::string takeExpectMatrix(const std::string& value, Options* o) {
  return takeOneOf("--expect-matrix", value, "601", ExpectedMatrix::Bt601, "709",
                   ExpectedMatrix::Bt709, &o->matrix);
}

// A bound: a number, 0 or more; "" or the usage message.
std::string takeNumber(const std::string& name, const std::string& value,
                       std::optional<double>* bound) {
  double number = 0;
  if (!parseNumber(value, &number))
    return "bad " + name + " '" + value + "': give a number, 0 or more";
  *bound = number;
  return "";
}

// A count of frames: a whole number, 0 or more.
std::string takeCount(const std::string& name, const std::string& value,
                      std::optional<int64_t>* count) {
  std::optional<double> number;
  if (std::string error = takeNumber(name, value, &number); !error.empty()) return error;
  if (*number != static_cast<double>(static_cast<int64_t>(*number)))
    return "bad " + name + " '" + value + "': give a whole number";
  *count = static_cast<int64_t>(*number);
  return "";
}

std::string takeMaxAvOffset(const std::string& value, Options* o) {
  return takeNumber("--max-av-offset", value, &o->bounds.maxAvOffsetMs);
}

std::string takeMaxDropped(const std::string& value, Options* o) {
  return takeCount("--max-dropped", value, &o->bounds.maxDropped);
}

std::string takeMaxRepeated(const std::string& value, Options* o) {
  return takeCount("--max-repeated", value, &o->bounds.maxRepeated);
}

std::string takeMinModulation(const std::string& value, Options* o) {
  return takeNumber("--min-modulation", value, &o->bounds.minModulation);
}

std::string takeMaxCut(const std::string& value, Options* o) {
  return takeNumber("--max-cut", value, &o->bounds.maxCutPx);
}

// The capture's files before '--', the card's captions after it.
std::string takeWord(const std::string& word, bool afterDashes, Options* o) {
  if (afterDashes) {
    o->cardArgs.push_back(word);
  } else if (!o->y4mPath) {
    o->y4mPath = word;
  } else if (!o->wavPath) {
    o->wavPath = word;
  } else {
    return "too many inputs: give CAPTURE.y4m and at most one WAV";
  }
  return "";
}

// clang-format off
constexpr OptionRow<Options> kRows[] = {
    {"--wav", "FILE",
     "the capture's sound as WAV (or give it second)",
     takeWav},
    {"--json", "",
     "the report as JSON on standard output",
     setFlag<Options, &Options::json>},
    {"--ignore-captions", "",
     "match the card whatever its captions say",
     takeIgnoreCaptions},
    {"--expect-matrix", "601|709",
     "the matrix the capture should carry (default 601 up\n"
     "to 576 lines, 709 above, as miranox-render sends it)",
     takeExpectMatrix},
    {"--max-av-offset", "MS",
     "fail when the sound is off the picture by more",
     takeMaxAvOffset},
    {"--max-dropped", "N",
     "fail when more than N frames are dropped",
     takeMaxDropped},
    {"--max-repeated", "N",
     "fail when more than N frames are repeated",
     takeMaxRepeated},
    {"--min-modulation", "M",
     "fail when the finest gratings keep less than M (0..1)",
     takeMinModulation},
    {"--max-cut", "PX",
     "fail when more than PX card pixels are cut at an edge",
     takeMaxCut},
    {"--help", "",
     "show this help and exit",
     setFlag<Options, &Options::help>},
    {"--version", "",
     "show the version and exit",
     setFlag<Options, &Options::version>},
};
// clang-format on

constexpr CommandSyntax<Options> kSyntax{kRows, 22, false, "", takeWord};

int parseOptions(int argc, char** argv, Options* o) {
  if (const std::string error = readCommandLine(kSyntax, argc, argv, o); !error.empty())
    return usageError(error);
  if (!o->help && !o->version && !o->y4mPath)
    return usageError("give the capture: CAPTURE.y4m or '-'");
  if (o->y4mPath == "-" && o->wavPath == "-")
    return usageError("the video and the sound cannot both be '-'");
  return 0;
}

// Opens path for reading ("-": standard input); -1 with a message.
int openInput(const std::string& path) {
  if (path == "-") return STDIN_FILENO;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    std::fprintf(stderr, "miranox-verify: cannot open '%s': %s\n", path.c_str(),
                 std::strerror(errno));
  return fd;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (const int status = parseOptions(argc, argv, &options); status != 0) return status;
  if (options.help) {
    std::fputs(
        (std::string(kHelpBefore) + "Options:\n" + optionHelp(kSyntax) + "\n" + kHelpAfter).c_str(),
        stdout);
    return kExitOk;
  }
  if (options.version) {
    std::puts("miranox-verify " MIRANOX_VERSION);
    return kExitOk;
  }

  const int videoFd = openInput(*options.y4mPath);
  if (videoFd < 0) return kExitUsage;
  int wavFd = -1;
  if (options.wavPath) {
    wavFd = openInput(*options.wavPath);
    if (wavFd < 0) return kExitUsage;
  }
  // The sound is read first when it is a file: its onsets are few, and the
  // video then streams through without waiting for it.
  std::optional<WavOnsets> onsets;
  if (wavFd >= 0) {
    WavOnsets read;
    std::string error;
    if (!readWavOnsets(wavFd, &read, &error)) {
      std::fprintf(stderr, "miranox-verify: %s: %s\n", options.wavPath->c_str(), error.c_str());
      return kExitUsage;
    }
    onsets = read;
  }

  Y4mReader reader(videoFd);
  std::string error;
  if (!reader.readHeader(&error)) {
    std::fprintf(stderr, "miranox-verify: %s: %s\n", options.y4mPath->c_str(), error.c_str());
    return kExitUsage;
  }
  const CardModel model = buildCardModel(options.cardArgs, options.captions);
  CaptureCheck check(model, reader.info());
  Picture picture;
  while (reader.readFrame(&picture, &error)) check.takeFrame(picture);
  if (!error.empty()) {
    std::fprintf(stderr, "miranox-verify: %s: %s\n", options.y4mPath->c_str(), error.c_str());
    return kExitUsage;
  }
  if (reader.endedInsideFrame()) {
    std::fprintf(stderr,
                 "miranox-verify: %s: the stream ends inside frame %lld; the frames before it "
                 "are measured\n",
                 options.y4mPath->c_str(), static_cast<long long>(check.framesTaken()));
  }
  const CheckSummary summary = check.finish(onsets);
  if (summary.framesWithCard == 0) {
    std::fprintf(stderr, "miranox-verify: %s: no test card found in %lld frames\n",
                 options.y4mPath->c_str(), static_cast<long long>(summary.frames));
    return kExitNoCard;
  }
  // Standard-definition pictures carry BT.601 and high-definition ones
  // BT.709, as the render tool writes them and as players assume.
  const ExpectedMatrix matrix = options.matrix.value_or(
      reader.info().height > kLastStandardDefinitionLine ? ExpectedMatrix::Bt709
                                                         : ExpectedMatrix::Bt601);
  const Verdicts verdicts = judge(summary, matrix, options.bounds);
  const std::string report =
      options.json ? jsonReport(summary, verdicts, matrix) : textReport(summary, verdicts, matrix);
  std::fputs(report.c_str(), stdout);
  return verdicts.failures.empty() ? kExitOk : kExitOutOfBounds;
}
