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

constexpr const char* kHelp =
    "Usage: miranox-verify [OPTION]... CAPTURE.y4m [CAPTURE.wav] [-- TOP [BOTTOM]]\n"
    "Reads a capture of the MIRANOX test card (YUV4MPEG2, '-' for standard input)\n"
    "and reports what the chain did to it: where the card lies in the frame, its\n"
    "levels and matrix, the sharpness of its gratings and its chroma, the frame\n"
    "timing from the clock's seconds or the video speed panel's sweep, and with\n"
    "the sound the offset of the time signal against the picture. TOP and BOTTOM\n"
    "are the captions the card was started with (default the card's own).\n"
    "\n"
    "Options:\n"
    "  --wav FILE          the capture's sound as WAV (or give it second)\n"
    "  --json              the report as JSON on standard output\n"
    "  --ignore-captions   match the card whatever its captions say\n"
    "  --expect-matrix 601|709\n"
    "                      the matrix the capture should carry (default 601 up\n"
    "                      to 576 lines, 709 above, as miranox-render sends it)\n"
    "  --max-av-offset MS  fail when the sound is off the picture by more than MS\n"
    "                      milliseconds, or when no tone could be matched\n"
    "  --max-dropped N     fail when more than N frames are dropped\n"
    "  --max-repeated N    fail when more than N frames are repeated\n"
    "  --min-modulation M  fail when the finest gratings keep less than M (0..1)\n"
    "  --max-cut PX        fail when more than PX card pixels are cut at an edge\n"
    "  --max-freeze MS     fail when the picture freezes for longer (sweep only)\n"
    "  --max-black MS      fail when the picture is black for longer\n"
    "  --help              show this help and exit\n"
    "  --version           show the version and exit\n"
    "\n"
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

int parseOptions(int argc, char** argv, Options* o) {
  bool cardArgs = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (cardArgs) {
      o->cardArgs.push_back(arg);
      continue;
    }
    if (arg == "--") {
      cardArgs = true;
      continue;
    }
    if (arg.size() < 2 || arg.compare(0, 2, "--") != 0) {
      if (!o->y4mPath) {
        o->y4mPath = arg;
      } else if (!o->wavPath) {
        o->wavPath = arg;
      } else {
        return usageError("too many inputs: give CAPTURE.y4m and at most one WAV");
      }
      continue;
    }
    std::string name = arg;
    std::string value;
    bool hasValue = false;
    if (const std::size_t equals = name.find('='); equals != std::string::npos) {
      value = name.substr(equals + 1);
      name.resize(equals);
      hasValue = true;
    }
    if (name == "--help" || name == "--version" || name == "--json" ||
        name == "--ignore-captions") {
      if (hasValue) return usageError("option '" + name + "' takes no value");
      if (name == "--help") o->help = true;
      if (name == "--version") o->version = true;
      if (name == "--json") o->json = true;
      if (name == "--ignore-captions") o->captions = Captions::Ignore;
      continue;
    }
    const std::vector<std::string> valued = {"--wav",         "--expect-matrix", "--max-av-offset",
                                             "--max-dropped", "--max-repeated",  "--min-modulation",
                                             "--max-cut",     "--max-freeze",    "--max-black"};
    if (std::find(valued.begin(), valued.end(), name) == valued.end()) {
      return usageError("unknown option '" + name + "'");
    }
    if (!hasValue) {
      if (i + 1 == argc) return usageError("option '" + name + "' needs a value");
      value = argv[++i];
    }
    double number = 0;
    const bool numeric = parseNumber(value, &number);
    if (name == "--wav") {
      if (o->wavPath) return usageError("the WAV is given twice");
      o->wavPath = value;
    } else if (name == "--expect-matrix") {
      if (value != "601" && value != "709")
        return usageError("bad --expect-matrix '" + value + "': give 601 or 709");
      o->matrix = value == "601" ? ExpectedMatrix::Bt601 : ExpectedMatrix::Bt709;
    } else if (!numeric) {
      return usageError("bad " + name + " '" + value + "': give a number, 0 or more");
    } else if (name == "--max-av-offset") {
      o->bounds.maxAvOffsetMs = number;
    } else if (name == "--max-dropped" || name == "--max-repeated") {
      if (number != static_cast<double>(static_cast<int64_t>(number))) {
        return usageError("bad " + name + " '" + value + "': give a whole number");
      }
      (name == "--max-dropped" ? o->bounds.maxDropped : o->bounds.maxRepeated) =
          static_cast<int64_t>(number);
    } else if (name == "--min-modulation") {
      o->bounds.minModulation = number;
    } else if (name == "--max-freeze") {
      o->bounds.maxFreezeMs = number;
    } else if (name == "--max-black") {
      o->bounds.maxBlackMs = number;
    } else {
      o->bounds.maxCutPx = number;
    }
  }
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
    std::fputs(kHelp, stdout);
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
    if (options.json) std::fputs(noCardJsonReport(summary).c_str(), stdout);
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
