// miranox-render: runs the test card headless in virtual time and writes what it showed.
#include <unistd.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "frame_size.h"
#include "hub_screen.h"
#include "key_script.h"
#include "media_streams.h"
#include "miranox.h"
#include "png_writer.h"
#include "render_run.h"
#include "run_outputs.h"
#include "state_json.h"
#include "stop_signals.h"
#include "stream_file.h"
#include "time_arguments.h"

#ifndef MIRANOX_VERSION
#define MIRANOX_VERSION "unknown"
#endif

namespace {

constexpr int kExitUsage = 2;
constexpr int kExitOutputFailed = 1;
// The run length of a real-time run without --seconds: until it is stopped.
constexpr int64_t kEndlessMs = INT64_MAX / 4000;

constexpr const char* kHelp =
    "Usage: miranox-render [OPTION]... [--] [TOP [BOTTOM [CLOCK [FREQ]]]]\n"
    "Runs the MIRANOX test card headless, in virtual time, and writes what it\n"
    "showed. TOP, BOTTOM, CLOCK and FREQ are the program's own arguments: the\n"
    "two captions (a '~' stands for a blank), '-' to start with the clock off,\n"
    "and the test-tone frequency in Hz. An argument that starts with '-'\n"
    "(other than '-' alone) goes after '--'. Captions are UTF-8, at most 31\n"
    "characters each, drawn in the characters of code page 437 that the card's\n"
    "fonts hold (ASCII and the letters of Western European languages: ÄÖÜß,\n"
    "ÉéèêëàâçñÑ and the like); any other character is drawn as '?' and named in\n"
    "a warning.\n"
    "\n"
    "Options:\n"
    "  --start 'YYYY-MM-DD HH:MM:SS[.hh]'\n"
    "                   local date and time at which the run starts (default: now);\n"
    "                   a 'T' may stand for the blank, a date alone is its\n"
    "                   midnight, and one digit of fraction is tenths\n"
    "  --keys SCRIPT    keys typed during the run, separated by blanks: a printable\n"
    "                   character types itself; <Esc> <Enter> <Space> <Tab>\n"
    "                   <Backspace> <Up> <Down> <Left> <Right> <PgUp> <PgDn> <Home>\n"
    "                   <End> <Ins> <Del> <F1>..<F10>, and <Break> for Ctrl+Break;\n"
    "                   +N lets N seconds (a fraction allowed) pass before the next\n"
    "                   key. Keys with no wait between them are typed in the same\n"
    "                   millisecond.\n"
    "  --seconds S      stop after S seconds of the program's time (default 2, at\n"
    "                   most 366 days; with --realtime, no limit); the run ends\n"
    "                   earlier when the program does\n"
    "  --png FILE       the screen at the moment the run stopped, as a PNG of\n"
    "                   --size\n"
    "  --state FILE     the program state at that moment, as JSON\n"
    "  --log FILE       tones, silences, keys read and the exit, as JSON lines\n"
    "                   (kept in memory until the end of the run)\n"
    "  --y4m FILE       the screen as YUV4MPEG2 video, '-' for standard output:\n"
    "                   --size, progressive, square pixels, Y'CbCr by --matrix;\n"
    "                   frame k is the screen at the moment k / fps seconds\n"
    "  --size WxH       frame size of --png and --y4m (default 640x480), up to\n"
    "                   7680x4320, or pal (720x576), ntsc (720x480), hd720,\n"
    "                   hd1080, uhd2160: the card at the largest whole-number\n"
    "                   scale that fits, each pixel an NxN block, centred on\n"
    "                   black, as the window shows it full-screen on a display\n"
    "                   of that size. --chroma 420 needs an even width and height\n"
    "  --scale N        the card at scale N, 1 to 9: a 640Nx480N frame, or with\n"
    "                   --size the card centred in that frame (it must fit)\n"
    "  --matrix bt601|bt709\n"
    "                   Y'CbCr matrix of --y4m (default bt601 up to 576 lines,\n"
    "                   bt709 above, as encoders and players assume). A Y4M\n"
    "                   header cannot state it: tag the encoded video, e.g.\n"
    "                   ffmpeg -colorspace bt709 -color_primaries bt709\n"
    "                   -color_trc bt709\n"
    "  --fps N[/D]      frame rate of --y4m (default 25), e.g. 50 or 30000/1001;\n"
    "                   at most 1000\n"
    "  --chroma 444|420 chroma planes of --y4m (default 444: C444, every pixel\n"
    "                   exact; 420: C420, each chroma sample the mean of 2x2)\n"
    "  --range limited|full\n"
    "                   code range of --y4m (default limited: Y 16..235, Cb and\n"
    "                   Cr 16..240; full: 0..255), stated in the header as\n"
    "                   XCOLORRANGE=LIMITED or XCOLORRANGE=FULL\n"
    "  --wav FILE       what the speaker played, as WAV, '-' for standard output:\n"
    "                   mono, 16-bit PCM, as long as the run to the sample (at\n"
    "                   most about 12 h 25 min at 48000 Hz). A regular file\n"
    "                   gets its exact sizes at the end; a pipe gets the sizes\n"
    "                   of the --seconds asked for (the data ends sooner if the\n"
    "                   program ends first) or, with --realtime and no\n"
    "                   --seconds, the largest sizes a WAV can declare\n"
    "  --rate HZ        sample rate of --wav, 8000 to 192000 (default 48000)\n"
    "  --level DBFS     peak level of --wav, -60 to 0 dBFS, the overshoot of the\n"
    "                   band-limited edges included, as a 1000 Hz tone peaks\n"
    "                   (default -10.6 dBFS: a square of -12 dBFS whose edges\n"
    "                   overshoot by 18 %; -10.5 at 8000 Hz)\n"
    "  --realtime       pace the run against the wall clock: the program's time\n"
    "                   starts at --start and advances with the real clock, and\n"
    "                   each frame is written when its time comes. Keys come\n"
    "                   from --keys and also from standard input: each line holds\n"
    "                   one or more tokens of the --keys syntax, typed when the\n"
    "                   line arrives (+N waits count from then); a line past\n"
    "                   16 KiB is ignored with a message. While 10000 typed\n"
    "                   keys wait for their moment, standard input is not read\n"
    "                   further. What a pipe's reader has not taken yet waits\n"
    "                   in memory, so that the run keeps time; past 100 MiB the\n"
    "                   run ends with an error\n"
    "  --hub ws://HOST:PORT  with --realtime, join the miranox-hub there as a\n"
    "                   screen (its keys are typed as key lines are); a lost\n"
    "                   hub is joined again while the run goes on\n"
    "  --screen NAME    the screen's name on the hub\n"
    "  --help           show this help and exit\n"
    "  --version        show the version and exit\n"
    "\n"
    "Every output may be '-' for standard output (one of them at most); a run\n"
    "needs at least one output.\n"
    "\n"
    "The screen at a moment is the screen after all that the program does at\n"
    "that instant: the keys typed then, the clock tick of a second that begins\n"
    "then. --png and --state of a run that stops at S seconds show the same\n"
    "moment as the --y4m frame at S seconds of a longer run.\n"
    "\n"
    "Sound: the speaker plays 1193181 / divisor Hz, the divisor being the whole\n"
    "part of 1193181 / the pitch asked for: 1000 Hz plays 1000.15 Hz, 19999 Hz\n"
    "plays 20223 Hz. The time signal's tones start 100 ms after the seconds\n"
    "digit changes (the clock's drawing wait comes first): subtract those\n"
    "100 ms when measuring sound against picture with the card.\n"
    "\n"
    "Virtual time: a delay takes exactly its milliseconds, a key test that finds\n"
    "no key 1 ms, a key read waits for the next scripted key; drawing takes no\n"
    "time. The same options give the same files, byte for byte (without\n"
    "--realtime). A run that is not real-time shows its progress on standard\n"
    "error when that is a terminal.\n"
    "\n"
    "A stopped or failed run: SIGINT, SIGTERM or SIGHUP stops the run, and its\n"
    "outputs are finished up to that moment, as when --seconds runs out (a frame\n"
    "being written to a pipe is finished first; a reader that takes too little\n"
    "in 5 s more fails the run). A second signal ends the tool at once. File\n"
    "outputs are written under a temporary name beside them and put in place\n"
    "together when the run has succeeded: a run that fails or is ended by a\n"
    "second signal leaves no temporary file, puts none of its files in place\n"
    "and leaves files it would have replaced as they were; what it wrote to\n"
    "standard output or a pipe stays written. A failed run names the output\n"
    "that failed. Two outputs may not name the same file.\n"
    "\n"
    "Exit status: the program's own code when it ended (0 after Esc, 255 after\n"
    "<Break>), 0 when the run was stopped, 1 when an output cannot be written\n"
    "(a closed pipe or standard output included), 2 for bad options, 128 plus\n"
    "the first signal's number after a second signal.\n";

struct Options {
  RenderConfig config;
  bool startGiven = false;
  bool secondsGiven = false;
  std::optional<std::string> pngPath;
  std::optional<std::string> statePath;
  std::optional<std::string> logPath;
  std::optional<std::string> y4mPath;
  std::optional<std::string> wavPath;
  StreamOptions streams;
  std::optional<FrameSize> size;
  std::optional<int> scale;
  std::optional<Matrix> matrix;
  HubLinkOptions hub;  // no host: not a hub's screen
  bool help = false;
  bool version = false;
};

int usageError(const std::string& message) {
  std::fprintf(stderr, "miranox-render: %s\nTry 'miranox-render --help' for more information.\n",
               message.c_str());
  return kExitUsage;
}

bool parseSampleRate(const std::string& text, int64_t* rate) {
  if (text.empty() || text.size() > 6) return false;
  int64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  if (value < kMinSampleRate || value > kMaxSampleRate) return false;
  *rate = value;
  return true;
}

// Every option the tool knows, for the lookup and for suggestions.
// clang-format off
constexpr std::array<std::string_view, 3> kFlags = {"--help", "--version", "--realtime"};
constexpr std::array<std::string_view, 18> kValued = {
    "--start",  "--keys",  "--seconds", "--png",  "--state", "--log",   "--y4m",    "--fps",
    "--chroma", "--range", "--wav",     "--rate", "--size",  "--scale", "--matrix", "--level",
    "--hub",    "--screen"};
// clang-format on

bool isOption(std::string_view name, const auto& names) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// Edits (insertions, deletions, substitutions) that turn a into b.
std::size_t editDistance(std::string_view a, std::string_view b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// The option a mistyped word most likely meant ("-png", "--sconds", "--sec"),
// or empty when none is close.
std::string_view resembledOption(std::string_view word) {
  const std::size_t equals = word.find('=');
  if (equals != std::string_view::npos) word = word.substr(0, equals);
  while (!word.empty() && word.front() == '-') word.remove_prefix(1);
  if (word.empty()) return {};
  // The nearest option within one edit of a short word, two of a longer one.
  std::string_view best;
  std::size_t bestDistance = word.size() < 4 ? 2 : 3;
  std::size_t prefixMatches = 0;
  std::string_view prefixMatch;
  auto consider = [&](std::string_view option) {
    const std::string_view bare = option.substr(2);
    if (bare.substr(0, word.size()) == word) {
      ++prefixMatches;
      prefixMatch = option;
    }
    const std::size_t distance = editDistance(word, bare);
    if (distance < bestDistance) {
      bestDistance = distance;
      best = option;
    }
  };
  for (const std::string_view option : kFlags) consider(option);
  for (const std::string_view option : kValued) consider(option);
  if (!best.empty()) return best;
  return prefixMatches == 1 ? prefixMatch : std::string_view();
}

int unknownOption(std::string_view word) {
  std::string message = "unknown option '" + std::string(word) + "'";
  if (const std::string_view option = resembledOption(word); !option.empty())
    message += "; did you mean '" + std::string(option) + "'?";
  message += " (an argument that starts with '-' goes after '--')";
  return usageError(message);
}

// Takes --size, --scale, --matrix or --level; "" when the value is good,
// else the usage message.
std::string parseFrameOption(const std::string& name, const std::string& value, Options* options) {
  if (name == "--size") {
    FrameSize size;
    if (!parseFrameSize(value, &size)) {
      return "bad --size '" + value +
             "': give WIDTHxHEIGHT, e.g. 1920x1080, or pal, ntsc, hd720, hd1080, uhd2160";
    }
    options->size = size;
  } else if (name == "--scale") {
    int scale = 0;
    if (!parseScale(value, &scale)) {
      return "bad --scale '" + value + "': give a whole number from 1 to " +
             std::to_string(kMaxScale);
    }
    options->scale = scale;
  } else if (name == "--matrix") {
    if (value != "bt601" && value != "bt709")
      return "bad --matrix '" + value + "': give bt601 or bt709";
    options->matrix = value == "bt601" ? Matrix::Bt601 : Matrix::Bt709;
  } else {
    double dbfs = 0;
    if (!parseLevel(value, &dbfs)) {
      return "bad --level '" + value + "': give the peak in dBFS from -60 to 0, e.g. -18";
    }
    options->streams.levelDbfs = dbfs;
  }
  return "";
}

// Fills *options from the command line; 0 when it is good, else the exit
// status after a usage message. Before '--', every word that starts with '-'
// must be an option, except '-' alone (the clock switch).
int parseOptions(int argc, char** argv, Options* options) {
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      options->config.args.emplace_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    if (arg[1] != '-') return unknownOption(arg);
    std::string name(arg);
    std::string value;
    bool hasValue = false;
    if (const std::size_t equals = name.find('='); equals != std::string::npos) {
      value = name.substr(equals + 1);
      name.resize(equals);
      hasValue = true;
    }
    if (isOption(name, kFlags)) {
      if (hasValue) return usageError("option '" + name + "' takes no value");
      if (name == "--realtime") {
        options->streams.realtime = true;
      } else {
        (name == "--help" ? options->help : options->version) = true;
      }
      continue;
    }
    if (!isOption(name, kValued)) return unknownOption(name);
    if (!hasValue) {
      if (i + 1 == argc) return usageError("option '" + name + "' needs a value");
      value = argv[++i];
    }
    if (name == "--start") {
      if (!parseStartTime(value, &options->config.start)) {
        return usageError("bad --start '" + value +
                          "': give a real date and time as 'YYYY-MM-DD HH:MM:SS[.hh]' "
                          "or a date as 'YYYY-MM-DD'");
      }
      options->startGiven = true;
    } else if (name == "--keys") {
      std::string error;
      if (!parseKeyScript(value, &options->config.keys, &error)) return usageError(error);
    } else if (name == "--seconds") {
      if (!parseSeconds(value, &options->config.stopAfterMs)) {
        return usageError("bad --seconds '" + value +
                          "': give seconds from 0 to 31622400, e.g. 2 or 0.5");
      }
      options->secondsGiven = true;
    } else if (name == "--y4m") {
      options->y4mPath = value;
    } else if (name == "--wav") {
      options->wavPath = value;
    } else if (name == "--fps") {
      if (!parseFrameRate(value, &options->streams.frameRate)) {
        return usageError(
            "bad --fps '" + value +
            "': give frames a second as N or N/D, e.g. 25 or 30000/1001, at most 1000");
      }
    } else if (name == "--chroma") {
      if (value != "444" && value != "420")
        return usageError("bad --chroma '" + value + "': give 444 or 420");
      options->streams.chroma = value == "444" ? Chroma::k444 : Chroma::k420;
    } else if (name == "--range") {
      if (value != "limited" && value != "full")
        return usageError("bad --range '" + value + "': give limited or full");
      options->streams.range = value == "limited" ? Range::Limited : Range::Full;
    } else if (name == "--rate") {
      int64_t rate = 0;
      if (!parseSampleRate(value, &rate)) {
        return usageError("bad --rate '" + value + "': give a sample rate from 8000 to 192000 Hz");
      }
      options->streams.sampleRate = static_cast<int>(rate);
    } else if (name == "--size" || name == "--scale" || name == "--matrix" || name == "--level") {
      if (const std::string error = parseFrameOption(name, value, options); !error.empty())
        return usageError(error);
    } else if (name == "--png") {
      options->pngPath = value;
    } else if (name == "--state") {
      options->statePath = value;
    } else if (name == "--hub") {
      std::string error;
      if (!parseHubUrl(value, &options->hub.host, &options->hub.port, &error))
        return usageError(error);
    } else if (name == "--screen") {
      options->hub.screen = value;
    } else {
      options->logPath = value;
    }
  }
  if (options->help || options->version) return 0;
  if (!options->hub.host.empty() || !options->hub.screen.empty()) {
    if (options->hub.host.empty() || options->hub.screen.empty())
      return usageError("--hub and --screen go together");
    if (!options->streams.realtime) return usageError("--hub needs --realtime");
  }
  if (const std::string error =
          chooseFrameLayout(options->size, options->scale,
                            options->y4mPath.has_value() && options->streams.chroma == Chroma::k420,
                            &options->streams.layout);
      !error.empty()) {
    return usageError(error);
  }
  options->streams.matrix =
      options->matrix.value_or(defaultMatrix(options->streams.layout.frameHeight));
  const std::array<std::pair<const char*, const std::optional<std::string>*>, 5> outputs = {{
      {"--png", &options->pngPath},
      {"--y4m", &options->y4mPath},
      {"--wav", &options->wavPath},
      {"--state", &options->statePath},
      {"--log", &options->logPath},
  }};
  std::string toStandardOutput;
  bool anyOutput = false;
  for (const auto& [name, path] : outputs) {
    if (!*path) continue;
    anyOutput = true;
    if (**path != kStandardOutput) continue;
    if (!toStandardOutput.empty()) {
      return usageError(toStandardOutput + " and " + name +
                        " cannot both be '-': give one of them a file");
    }
    toStandardOutput = name;
  }
  if (!anyOutput) {
    return usageError("nothing to write: give at least one of --png, --y4m, --wav, --state, --log");
  }
  if (options->streams.realtime && !options->secondsGiven) options->config.stopAfterMs = kEndlessMs;
  if (options->wavPath && options->config.stopAfterMs != kEndlessMs) {
    const uint64_t samples =
        static_cast<uint64_t>(options->config.stopAfterMs) * options->streams.sampleRate / 1000;
    if (2 * samples > kMaxWavDataBytes) {
      return usageError("--seconds too long for --wav: a WAV holds at most " +
                        std::to_string(kMaxWavDataBytes / 2 / options->streams.sampleRate) +
                        " seconds at " + std::to_string(options->streams.sampleRate) + " Hz");
    }
  }
  return 0;
}

// The outputs of the run in the order they are written: the streams first,
// then what is made from the end of the run.
struct RunOutputs {
  std::optional<StreamFile> y4m;
  std::optional<StreamFile> wav;
  std::optional<StreamFile> png;
  std::optional<StreamFile> state;
  std::optional<StreamFile> log;

  std::vector<StreamFile*> all() {
    std::vector<StreamFile*> files;
    for (std::optional<StreamFile>* file : {&y4m, &wav, &png, &state, &log}) {
      if (*file) files.push_back(&**file);
    }
    return files;
  }
};

void report(const std::string& message) {
  std::fprintf(stderr, "miranox-render: %s\n", message.c_str());
}

// Opens every output before the run; false after a message when one fails
// (what was opened is removed again).
bool openOutputs(const Options& options, RunOutputs* outputs) {
  const std::array<std::pair<const std::optional<std::string>*, std::optional<StreamFile>*>, 5>
      requested = {{{&options.y4mPath, &outputs->y4m},
                    {&options.wavPath, &outputs->wav},
                    {&options.pngPath, &outputs->png},
                    {&options.statePath, &outputs->state},
                    {&options.logPath, &outputs->log}}};
  for (const auto& [path, file] : requested) {
    if (!*path) continue;
    file->emplace();
    std::string error;
    if (!(*file)->open(**path, &error)) {
      report(error);
      return false;
    }
  }
  return true;
}

// Writes the outputs made from the end of the run.
void writeEndOutputs(const Options& options, const RenderResult& result, RunOutputs* outputs) {
  if (outputs->png) {
    std::string png;
    if (encodePng(result.screen, &png, options.streams.layout)) {
      outputs->png->write(png);
    } else {
      outputs->png->abandon("the PNG image cannot be encoded");
    }
  }
  if (outputs->state) outputs->state->write(stateJson(result));
  if (outputs->log) outputs->log->write(logJsonLines(result));
}

}  // namespace

int main(int argc, char** argv) {
  // Before anything is opened: no output may take a standard descriptor's
  // number, and a stop signal from the first moment on ends the run cleanly.
  const unsigned closedDescriptors = openClosedStandardDescriptors();
  watchStopSignals();

  Options options;
  if (const int status = parseOptions(argc, argv, &options); status != 0) return status;
  if (options.help) {
    std::fputs(kHelp, stdout);
    return 0;
  }
  if (options.version) {
    std::puts("miranox-render " MIRANOX_VERSION);
    return 0;
  }
  std::vector<RequestedOutput> requested;
  for (const auto& [option, path] :
       {std::pair{"--y4m", &options.y4mPath}, std::pair{"--wav", &options.wavPath},
        std::pair{"--png", &options.pngPath}, std::pair{"--state", &options.statePath},
        std::pair{"--log", &options.logPath}}) {
    if (*path) requested.push_back({option, **path});
  }
  if (const std::string message = sameFileMessage(requested); !message.empty())
    return usageError(message);
  if ((closedDescriptors & (1u << STDOUT_FILENO)) != 0 &&
      std::any_of(requested.begin(), requested.end(),
                  [](const RequestedOutput& output) { return output.path == kStandardOutput; })) {
    report("cannot write standard output: it is closed");
    return kExitOutputFailed;
  }
  const std::vector<std::string> hubArgs = options.config.args;
  const ProgramArguments program = argumentsFromUtf8(options.config.args);
  for (const std::string& warning : program.warnings)
    std::fprintf(stderr, "miranox-render: warning: %s\n", warning.c_str());
  options.config.args = program.words;
  if (!options.startGiven) options.config.start = systemLocalDateTime();
  // A closed pipe shows as a failed write, reported and ended cleanly.
  std::signal(SIGPIPE, SIG_IGN);

  RunOutputs outputs;
  if (!openOutputs(options, &outputs)) return kExitOutputFailed;
  StreamOptions& streamOptions = options.streams;
  if (options.config.stopAfterMs != kEndlessMs)
    streamOptions.lengthMicros = options.config.stopAfterMs * 1000;
  // Real time takes key lines from standard input, with or without a stream.
  streamOptions.keysFd = STDIN_FILENO;
  streamOptions.progress =
      !streamOptions.realtime && (outputs.y4m || outputs.wav) && ::isatty(STDERR_FILENO) == 1;
  // Every run has the streams' observer: it stops the run at a signal.
  if (options.streams.realtime) options.config.pacing = Pacing::WallClock;
  if (!options.logPath) options.config.eventLog = EventLog::Drop;

  // A hub's screen: its keys typed as key lines are, its commands looked at
  // whenever the run waits for the wall clock.
  std::optional<HubLink> hubLink;
  std::optional<HubScreen> hubScreen;
  if (!options.hub.host.empty()) {
    options.hub.kind = "render";
    options.hub.args = hubArgs;
    hubLink.emplace(options.hub, nullptr);
    hubScreen.emplace(*hubLink, [](int64_t elapsedMicros) {
      return stateRecordJson(state, std::nullopt, elapsedMicros);
    });
    streamOptions.onWallWait = [&](HeadlessPlatform& headless) {
      const auto restart =
          hubScreen->pump(headless.nowMicros(), [&](const std::vector<HubKey>& keys) {
            std::vector<ScriptedKey> typed;
            for (const HubKey& key : keys) typed.push_back({key.atMs, key.key, key.isBreak});
            headless.typeKeys(typed);
          });
      if (restart) hubScreen->restarted("a live render takes new arguments only when run again");
    };
    streamOptions.onKeyRead = [&](uint8_t code) { hubScreen->keyRead(code); };
  }
  MediaStreams streams(streamOptions, outputs.y4m ? &*outputs.y4m : nullptr,
                       outputs.wav ? &*outputs.wav : nullptr);
  options.config.observer = &streams;
  const RenderResult result = runRender(options.config);

  streams.finish(result.elapsedMicros);
  writeEndOutputs(options, result, &outputs);
  // All of them written, or none put in place.
  bool written = true;
  for (StreamFile* file : outputs.all()) {
    if (!file->close()) written = false;
  }
  int published = 0;
  if (written) {
    for (StreamFile* file : outputs.all()) {
      const bool renamed = !file->temporaryPath().empty();
      if (!file->publish()) {
        written = false;
        break;
      }
      if (renamed) ++published;
    }
  }
  if (!written) {
    for (StreamFile* file : outputs.all()) {
      if (file->failed()) report(file->error());
    }
    report(published == 0 ? "the run failed: no output file was put in place"
                          : "the run failed: only the outputs before that one were put in place");
    return kExitOutputFailed;
  }
  return result.exitCode.value_or(0);
}
