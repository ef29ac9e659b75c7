// miranox-verify: reads a capture of the test card back and reports what the chain did to it.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "capture_check.h"
#include "capture_input.h"
#include "option_table.h"
#include "standard_descriptors.h"
#include "verify_report.h"
#include "watch_loop.h"

#ifndef MIRANOX_VERSION
// A build can pass the version in as a macro; without one, --version prints "miranox-verify
// unknown". It has to be a string literal, because verify() joins it to its neighbours by literal
// concatenation.
#define MIRANOX_VERSION "unknown"
#endif

namespace {

// The exit statuses, which scripts rely on; kHelpAfter spells the same numbers out in words, so a
// change here needs one there.
constexpr int kExitOk = 0;
constexpr int kExitOutOfBounds = 1;
constexpr int kExitUsage = 2;
constexpr int kExitNoCard = 3;
constexpr int kExitFailed = 4;

// The tallest frame that counts as standard definition (576i/576p).
constexpr int kLastStandardDefinitionLine = 576;

// The help comes in two pieces because verify() puts the option list and the verdict words, both
// made from tables, between them.
constexpr const char* kHelpBefore =
    "Usage: miranox-verify [OPTION]... CAPTURE [CAPTURE.wav] [-- TOP [BOTTOM]]\n"
    "Reads a capture of the MIRANOX test card and reports what the chain did to\n"
    "it: where the card lies in the frame, its levels and matrix, the sharpness\n"
    "of its gratings and its chroma, the frame timing from the clock's seconds\n"
    "or the video speed panel's sweep (every frame counted exactly from the frame\n"
    "numbers of the ident beside the card, when it was sent with one), and with\n"
    "the sound the offset of the time signal against the picture. CAPTURE is a\n"
    "video file in any container FFmpeg's libraries read (MP4, MKV, MOV,\n"
    "MPEG-TS, MXF, NUT...), its sound and picture timed by its timestamps;\n"
    "YUV4MPEG2, with the sound as a WAV; '-' for standard input; or a network\n"
    "address (udp://, srt://, rtp://), read until it ends. TOP and BOTTOM are\n"
    "the captions the card was started with (default the card's own).\n"
    "\n";
constexpr const char* kHelpAfter =
    "Exit status: 0 when every bound given holds, 1 when one does not, 2 for bad\n"
    "options or an input that cannot be read, 3 when the capture holds no card, 4\n"
    "when the report cannot be written or memory runs out.\n";

// The report's verdict words for --help, from the report's own table.
std::string verdictHelp() {
  // The separator is chosen before each word is added: nothing before the first, " or " before the
  // last, ", " before the others. The table's five words give "ok, warn, FAIL, unmeasured or
  // info".
  std::string words;
  for (std::size_t i = 0; i < kVerdictWords.size(); ++i) {
    words += (i == 0                          ? ""
              : i + 1 == kVerdictWords.size() ? " or "
                                              : ", ") +
             std::string(kVerdictWords[i].word);
  }
  return "The report has one line per figure: the figure, the value expected (or the\n"
         "bound given) and a verdict (" +
         words + ");\n'man miranox-verify' explains each line.\n\n";
}

// Set by SIGINT and SIGTERM during --watch.
volatile std::sig_atomic_t gStop = 0;

// Returns the exit status, so that a caller can print the message and leave in one return
// statement.
int usageError(const std::string& message) {
  std::fprintf(stderr, "miranox-verify: %s\nTry 'miranox-verify --help' for more information.\n",
               message.c_str());
  return kExitUsage;
}

// A decimal number, 0 or more: digits with at most one point ("0x10",
// "1e3", "inf" and a sign are refused).
bool parseNumber(const std::string& text, double* value) {
  // The characters are checked first because strtod itself would take signs, leading spaces,
  // exponents, hexadecimal and "inf". A lone "." gets through the character test and is refused by
  // name; ".5" and "5." are numbers.
  if (text.empty() || text.find_first_not_of("0123456789.") != std::string::npos ||
      std::count(text.begin(), text.end(), '.') > 1 || text == ".")
    return false;
  char* end = nullptr;
  errno = 0;
  const double v = std::strtod(text.c_str(), &end);
  // The number must use up the whole text. The test is written !(v >= 0) so that a NaN would fail
  // it too, and the limit of 1e9 keeps takeCount's conversion to int64_t in range. *value is
  // written only after all of these hold.
  if (errno != 0 || end != text.c_str() + text.size() || !(v >= 0) || v > 1e9) return false;
  *value = v;
  return true;
}

// Filled by the take functions below while the command line is read, checked as a whole by
// parseOptions, and only read by verify(). An empty optional means "not given", which is different
// from a value of 0.
struct Options {
  std::optional<std::string> y4mPath;
  std::optional<std::string> wavPath;
  std::vector<std::string> cardArgs;
  bool json = false;
  Captions captions = Captions::Match;
  std::optional<ExpectedMatrix> matrix;  // by the frame height when not given
  CheckBounds bounds;
  bool watch = false;
  double watchIntervalSec = 5;
  bool help = false;
  bool version = false;
};

// The options' values, each read into the options it sets; "" or the
// usage message.
std::string takeWav(const std::string& value, Options* o) {
  // --wav and the second plain word fill the same field. "cap.y4m a.wav --wav b.wav" is refused
  // here, while "--wav a.wav cap.y4m b.wav" is refused by takeWord.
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
  // Parsed into a local, so a bad value leaves the bound as it was. The option's name is passed in
  // only for the message, since the numeric options share this function.
  double number = 0;
  if (!parseNumber(value, &number))
    return "bad " + name + " '" + value + "': give a decimal number, 0 or more";
  *bound = number;
  return "";
}

// A count of frames: a whole number, 0 or more.
std::string takeCount(const std::string& name, const std::string& value,
                      std::optional<int64_t>* count) {
  // Reads through takeNumber for its checks and its message, then adds the test for a whole
  // number.
  std::optional<double> number;
  if (std::string error = takeNumber(name, value, &number); !error.empty()) return error;
  // The cast drops the fraction, so a number that changes on the way there and back is not whole:
  // 2.5 becomes 2 and is refused, while "2.0" is taken as 2.
  if (*number != static_cast<double>(static_cast<int64_t>(*number)))
    return "bad " + name + " '" + value + "': give a whole number";
  *count = static_cast<int64_t>(*number);
  return "";
}

std::string takeMaxAvOffset(const std::string& value, Options* o) {
  // A bound of 0 is a real bound, not the lack of one: the optional is then set and holds 0.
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

std::string takeMaxFreeze(const std::string& value, Options* o) {
  return takeNumber("--max-freeze", value, &o->bounds.maxFreezeMs);
}

std::string takeMaxBlack(const std::string& value, Options* o) {
  return takeNumber("--max-black", value, &o->bounds.maxBlackMs);
}

std::string takeMaxDrift(const std::string& value, Options* o) {
  return takeNumber("--max-drift", value, &o->bounds.maxDriftMsPerMinute);
}

std::string takeMaxHueError(const std::string& value, Options* o) {
  return takeNumber("--max-hue-error", value, &o->bounds.maxHueErrorDeg);
}

std::string takeMaxSaturationError(const std::string& value, Options* o) {
  return takeNumber("--max-saturation-error", value, &o->bounds.maxSaturationErrorPct);
}

std::string takeMaxChromaDelay(const std::string& value, Options* o) {
  return takeNumber("--max-chroma-delay", value, &o->bounds.maxChromaDelayPx);
}

std::string takeMinSnr(const std::string& value, Options* o) {
  return takeNumber("--min-snr", value, &o->bounds.minSnrDb);
}

std::string takeWatchInterval(const std::string& value, Options* o) {
  std::optional<double> seconds;
  if (std::string error = takeNumber("--watch-interval", value, &seconds); !error.empty())
    return error;
  // Both ends are allowed: 0.5 and 3600 pass, 0.25 does not. The option keeps its default of 5
  // unless the value passes.
  if (*seconds < 0.5 || *seconds > 3600)
    return "bad --watch-interval '" + value + "': give 0.5 to 3600 seconds";
  o->watchIntervalSec = *seconds;
  return "";
}

// The capture's files before '--', the card's captions after it.
std::string takeWord(const std::string& word, bool afterDashes, Options* o) {
  // Plain words are told apart by position alone: "cap.y4m a.wav -- ONE TWO" gives the capture,
  // the WAV and two captions.
  if (afterDashes) {
    o->cardArgs.push_back(word);
  } else if (!o->y4mPath) {
    o->y4mPath = word;
  } else if (!o->wavPath) {
    // Reached only while no WAV is set, so after --wav a second plain word falls through to the
    // error below.
    o->wavPath = word;
  } else {
    return "too many inputs: give CAPTURE and at most one WAV";
  }
  return "";
}

// clang-format off
constexpr OptionRow<Options> kRows[] = {
    {"--wav", "FILE", "", "",
     "the capture's sound as WAV (or give it second)",
     takeWav},
    {"--json", "", "", "",
     "the report as JSON on standard output",
     setFlag<Options, &Options::json>},
    {"--ignore-captions", "", "", "",
     "match the card whatever its captions say",
     takeIgnoreCaptions},
    {"--expect-matrix", "601|709", "", "601 up to 576 lines, 709 above",
     "the matrix the capture should carry (default 601 up\n"
     "to 576 lines, 709 above, as miranox-render sends it)",
     takeExpectMatrix},
    {"--max-av-offset", "MS", "", "",
     "fail when the sound is off the picture by more than MS\n"
     "milliseconds either way, or when no tone could be matched",
     takeMaxAvOffset},
    {"--max-dropped", "N", "", "",
     "fail when more than N frames are dropped",
     takeMaxDropped},
    {"--max-repeated", "N", "", "",
     "fail when more than N frames are repeated",
     takeMaxRepeated},
    {"--min-modulation", "M", "0..1", "",
     "fail when the finest gratings keep less than M (0..1)",
     takeMinModulation},
    {"--max-cut", "PX", "", "",
     "fail when more than PX card pixels are cut at an edge",
     takeMaxCut},
    {"--max-freeze", "MS", "", "",
     "fail when the picture freezes for longer (sweep only)",
     takeMaxFreeze},
    {"--max-black", "MS", "", "",
     "fail when the picture is black for longer",
     takeMaxBlack},
    {"--max-drift", "MS", "", "",
     "fail when the sound drifts off the picture by more\n"
     "than MS milliseconds a minute, or when it cannot be told",
     takeMaxDrift},
    {"--max-hue-error", "DEG", "", "",
     "fail when the bars' hue is off by more than DEG degrees",
     takeMaxHueError},
    {"--max-saturation-error", "PCT", "", "",
     "fail when the bars' saturation is off by more than PCT %",
     takeMaxSaturationError},
    {"--max-chroma-delay", "PX", "", "",
     "fail when chroma lies more than PX pixels off luma",
     takeMaxChromaDelay},
    {"--min-snr", "DB", "", "",
     "fail when the signal to noise in the grey steps is\n"
     "less than DB decibels",
     takeMinSnr},
    {"--watch", "", "", "",
     "watch a live capture (a pipe, a network address): a\n"
     "line every interval of its time with the figures of\n"
     "the interval and the totals, until it ends or is\n"
     "stopped (SIGINT, SIGTERM), then the totals and the\n"
     "bounds over the whole watch; JSON lines with --json",
     setFlag<Options, &Options::watch>},
    {"--watch-interval", "SEC", "0.5..3600", "5",
     "the interval of --watch, 0.5..3600 seconds (default 5)",
     takeWatchInterval},
    {"--help", "", "", "",
     "show this help and exit",
     setFlag<Options, &Options::help>},
    {"--version", "", "", "",
     "show the version and exit",
     setFlag<Options, &Options::version>},
};
// clang-format on
static_assert(rowsAgreeWithHelp<Options>(kRows));

// Parsing and --help both work from this one object, so an option added to kRows reaches both.
constexpr CommandSyntax<Options> kSyntax{kRows, 22, false, "", takeWord};

int parseOptions(int argc, char** argv, Options* o) {
  // The take functions report by message, with "" for success; here that message becomes an exit
  // status. The checks after it concern options in combination, so they wait until the whole line
  // has been read.
  if (const std::string error = readCommandLine(kSyntax, argc, argv, o); !error.empty())
    return usageError(error);
  // --help and --version need no capture, so its absence matters only without them.
  if (!o->help && !o->version && !o->y4mPath)
    return usageError("give the capture: a video file, CAPTURE.y4m or '-'");
  if (o->watch && o->wavPath)
    return usageError("--watch takes the sound from the capture's container, not a WAV");
  // Both would read the same descriptor, each taking bytes meant for the other. An optional that
  // is not set never equals "-".
  if (o->y4mPath == "-" && o->wavPath == "-")
    return usageError("the video and the sound cannot both be '-'");
  // Zero tells main() to go on; the errors above return kExitUsage, which is not zero.
  return 0;
}

// Opens path for reading ("-": standard input, unless it was closed); -1
// with a message.
int openInput(const std::string& path, bool stdinClosed) {
  // main() has put /dev/null in the place of a closed standard input, so reading it would look
  // like an empty file. The remembered bit lets the real cause be told.
  if (path == "-" && stdinClosed) {
    std::fprintf(stderr, "miranox-verify: cannot read standard input: it is closed\n");
    return -1;
  }
  if (path == "-") return STDIN_FILENO;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    std::fprintf(stderr, "miranox-verify: cannot open '%s': %s\n", path.c_str(),
                 std::strerror(errno));
  return fd;
}

// Does the whole job and returns the exit status. Messages go to standard error, which leaves
// standard output to the help, the version or the report.
int verify(const Options& options, unsigned closedDescriptors) {
  // Bit n stands for descriptor n. This is tested before any work, since a long capture would
  // otherwise be measured for a report that has nowhere to go.
  if ((closedDescriptors & (1u << STDOUT_FILENO)) != 0) {
    std::fprintf(stderr, "miranox-verify: cannot write standard output: it is closed\n");
    return kExitFailed;
  }
  if (options.help) {
    const std::string help = std::string(kHelpBefore) + "Options:\n" + optionHelp(kSyntax) + "\n" +
                             verdictHelp() + kHelpAfter;
    return writeOut(help) ? kExitOk : kExitFailed;
  }
  if (options.version)
    return writeOut("miranox-verify " MIRANOX_VERSION "\n") ? kExitOk : kExitFailed;

  const bool stdinClosed = (closedDescriptors & (1u << STDIN_FILENO)) != 0;
  int wavFd = -1;
  if (options.wavPath) {
    wavFd = openInput(*options.wavPath, stdinClosed);
    if (wavFd < 0) return kExitUsage;
  }
  // The sound is read first when it is a file: its onsets are few, and the
  // video then streams through without waiting for it.
  std::optional<WavOnsets> onsets;
  if (wavFd >= 0) {
    // Read into a local first: onsets stays empty until the WAV has been read without an error.
    WavOnsets read;
    std::string error;
    if (!readWavOnsets(wavFd, &read, &error)) {
      std::fprintf(stderr, "miranox-verify: %s: %s\n", options.wavPath->c_str(), error.c_str());
      return kExitUsage;
    }
    // A cut WAV is no failure: with 480000 samples declared and 100000 present, the warning is
    // printed and those 100000 are used.
    if (read.declaredSamples > read.samples) {
      std::fprintf(stderr,
                   "miranox-verify: %s: warning: the WAV ends after %lld of the %lld samples its "
                   "header declares (a cut capture?); the sound that is there is measured\n",
                   options.wavPath->c_str(), static_cast<long long>(read.samples),
                   static_cast<long long>(read.declaredSamples));
    }
    // From here on a set onsets also means that the WAV is the sound in use, so the container's
    // own sound is left aside further down.
    onsets = read;
  }

  CaptureInput input;
  std::string error;
  // The handlers are in place before the input is opened, so a signal that comes during a slow
  // network open already counts. Without --watch they are not installed, gStop stays 0 and the
  // signals keep the action they had.
  if (options.watch) {
    // A stop signal ends the watch with its totals, not the program.
    struct sigaction action {};
    // The handler only sets a volatile sig_atomic_t, which a signal handler may do at any moment.
    // The flags stay 0, without SA_RESTART, so a read blocked on a pipe is interrupted instead of
    // being resumed.
    action.sa_handler = [](int) { gStop = 1; };
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
  }
  if (!input.open(*options.y4mPath, stdinClosed, &error, &gStop)) {
    std::fprintf(stderr, "miranox-verify: %s: %s\n", options.y4mPath->c_str(), error.c_str());
    return kExitUsage;
  }
  const CardModel model = buildCardModel(options.cardArgs, options.captions);
  if (options.watch) {
    const int status = watchCapture(
        &input, model,
        WatchSettings{options.watchIntervalSec, options.json, options.matrix, options.bounds});
    // A negative status stands for a failure of the watch itself and becomes exit status 4; any
    // other is passed on as it is.
    return status < 0 ? kExitFailed : status;
  }
  // Needs the stream's description, which is there only once the input is open.
  CaptureCheck check(model, input.info());
  // A container's frames are timed by its timestamps, a Y4M stream's by
  // their count.
  const bool timestamped = input.info().timestamps == "timestamps";
  // Kept outside the loop so that its plane buffers are reused from frame to frame.
  Picture picture;
  double timeSec = 0;
  // The wanted lines are asked for again before each frame, so the check can change them as it
  // goes. The loop ends in the same way at the end of the input and on an error; error tells the
  // two apart afterwards.
  while (input.readFrame(&picture, &timeSec, &error, check.linesWanted())) {
    if (timestamped) {
      check.takeFrame(picture, timeSec);
    } else {
      check.takeFrame(picture);
    }
  }
  // An error while reading gives no report at all, unlike the early end and the damaged packets
  // below, which only warn and let the frames already read be judged.
  if (!error.empty()) {
    std::fprintf(stderr, "miranox-verify: %s: %s\n", options.y4mPath->c_str(), error.c_str());
    return kExitUsage;
  }
  if (const std::string warning = input.endWarning(); !warning.empty()) {
    std::fprintf(stderr, "miranox-verify: %s: %s; the frames before it are measured\n",
                 options.y4mPath->c_str(), warning.c_str());
  }
  if (input.decodeErrors() > 0) {
    std::fprintf(stderr,
                 "miranox-verify: %s: warning: %lld packets could not be decoded (a damaged or "
                 "cut stream?); the %lld frames decoded are measured\n",
                 options.y4mPath->c_str(), static_cast<long long>(input.decodeErrors()),
                 static_cast<long long>(check.framesTaken()));
  }
  // A container whose video gives no picture counts as an unreadable input, status 2, not as a
  // capture without a card, status 3.
  if (timestamped && check.framesTaken() == 0) {
    std::fprintf(
        stderr, "miranox-verify: %s: no video frame could be decoded from the %s %s stream\n",
        options.y4mPath->c_str(), input.info().container.c_str(), input.info().videoCodec.c_str());
    return kExitUsage;
  }
  // The sound in the capture's container, when no WAV is given.
  if (!onsets && input.hasSound()) {
    // The container's sound is put into the same form as a WAV's, so that finish() takes one kind.
    // This must come after the frame loop, because the sound is decoded as the frames are read.
    WavOnsets own;
    own.sampleRate = input.sampleRate();
    own.channels = 1;
    own.samples = input.samplesDecoded();
    own.onsetsSec = input.takeOnsets();
    onsets = own;
  }
  // With neither a WAV nor sound in the container, onsets is still empty here.
  const CheckSummary summary = check.finish(onsets);
  if (summary.framesWithCard == 0) {
    std::fprintf(stderr,
                 "miranox-verify: %s: no test card found in %lld frames (searched at %g to %g "
                 "times the card's 640x480 pixels, at least half of it in the frame)%s\n",
                 options.y4mPath->c_str(), static_cast<long long>(summary.frames), kMinCardScale,
                 kMaxCardScale,
                 summary.wrongWayRound
                     ? ("; the card shows " + orientationName(*summary.wrongWayRound)).c_str()
                     : "");
    // With --json, standard output still gets a JSON report for a program reading it, next to the
    // message and status 3.
    if (options.json) std::fputs(noCardJsonReport(summary).c_str(), stdout);
    return kExitNoCard;
  }
  // Standard-definition pictures carry BT.601 and high-definition ones
  // BT.709, as the render tool writes them and as players assume.
  const ExpectedMatrix matrix = options.matrix.value_or(
      input.info().height > kLastStandardDefinitionLine ? ExpectedMatrix::Bt709
                                                        : ExpectedMatrix::Bt601);
  // Without --expect-matrix the height has decided: 576 lines are held against BT.601, 720 against
  // BT.709.
  const Verdicts verdicts = judge(summary, matrix, options.bounds);
  const std::string report =
      options.json ? jsonReport(summary, verdicts, matrix) : textReport(summary, verdicts, matrix);
  // The report is built whole before it is written. A failed write gives status 4 even when a
  // bound is passed as well, since the reader never got the verdicts.
  if (!writeOut(report)) return kExitFailed;
  // Only entries in failures change the status; a report whose worst verdict is "warn" still exits
  // with 0.
  return verdicts.failures.empty() ? kExitOk : kExitOutOfBounds;
}

}  // namespace

int main(int argc, char** argv) {
  // A closed standard descriptor is held by /dev/null, so that no input
  // takes its number; the report then knows it has nowhere to go.
  const unsigned closedDescriptors = openClosedStandardDescriptors();
  Options options;
  // Leaves before any input is opened when the options are wrong.
  if (const int status = parseOptions(argc, argv, &options); status != 0) return status;
  try {
    return verify(options, closedDescriptors);
  } catch (const std::bad_alloc&) {
    // A fixed text, so reporting the lack of memory builds no string of its own.
    std::fprintf(stderr, "miranox-verify: out of memory\n");
    return kExitFailed;
  }
}
