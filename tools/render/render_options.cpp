// miranox-render's command line: its options, read by the option table, and its help.
#include "render_options.h"

#include <array>
#include <cstdio>
#include <utility>

#include "key_script.h"
#include "option_table.h"
#include "time_arguments.h"

namespace {

// Turns the command line into an Options and refuses combinations that cannot work together.
// parseOptions has readCommandLine go through kRows, whose functions store one value and answer
// with an empty string or the text of a usage error. checkTogether runs afterwards, since the
// frame layout, the matrix, the run length and the WAV limit depend on several options and can be
// settled only once the whole line is read. renderHelp prints the same rows between the two fixed
// texts, so a row's help and its reading are changed in one place.
constexpr const char* kHelpBefore =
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
    "\n";
// These paragraphs are kept in step with the code by hand: the exit statuses 1 and 2 repeat
// kExitOutputFailed and kExitUsage. The pitches follow from the whole divisor: 1193181 / 1000
// gives 1193, which plays 1000.15 Hz, and 1193181 / 19999 gives 59, which plays about 20223 Hz.
constexpr const char* kHelpAfter =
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
    "(a closed pipe or standard output included) or memory runs out, 2 for bad\n"
    "options, 128 plus the first signal's number after a second signal.\n";

// The options' values, each read into the options it sets; "" or the
// usage message.
std::string takeStart(const std::string& value, Options* options) {
  // The value is parsed straight into the run's configuration; a failure ends in a usage error, so
  // whatever stands there then is not run.
  if (!parseStartTime(value, &options->config.start)) {
    return "bad --start '" + value +
           "': give a real date and time as 'YYYY-MM-DD HH:MM:SS[.hh]' "
           "or a date as 'YYYY-MM-DD'";
  }
  // render() replaces config.start with the hub's or the system's time unless this is set. After a
  // restart it also decides whether the next run starts at the given time plus the time already
  // covered or at the current time.
  options->startGiven = true;
  return "";
}

// The script's parser words its own message, naming the bad token, so it is passed on as it is.
std::string takeKeys(const std::string& value, Options* options) {
  std::string error;
  if (!parseKeyScript(value, &options->config.keys, &error)) return error;
  return "";
}

// Seconds become whole milliseconds here, so 0.5 is stored as 500. Without this option stopAfterMs
// keeps its default of 2000.
std::string takeSeconds(const std::string& value, Options* options) {
  if (!parseSeconds(value, &options->config.stopAfterMs))
    return "bad --seconds '" + value + "': give seconds from 0 to 31622400, e.g. 2 or 0.5";
  // Tells an explicit --seconds 2 from the default of the same length: checkTogether makes a
  // real-time run endless unless this is set.
  options->secondsGiven = true;
  return "";
}

// Reads into a local first, so options->size stays unset unless the whole value was good.
// chooseFrameLayout receives the optional itself and so can tell a missing size from a given one.
std::string takeSize(const std::string& value, Options* options) {
  FrameSize size;
  if (!parseFrameSize(value, &size)) {
    return "bad --size '" + value +
           "': give WIDTHxHEIGHT, e.g. 1920x1080, or pal, ntsc, 720p, 1080p, 2160p, 4k";
  }
  options->size = size;
  return "";
}

// Whether the scaled card fits the frame is not judged here, because --size may come later on the
// line; chooseFrameLayout gets both in checkTogether.
std::string takeScale(const std::string& value, Options* options) {
  int scale = 0;
  if (!parseScale(value, &scale))
    return "bad --scale '" + value + "': give a whole number from 1 to " +
           std::to_string(kMaxScale);
  options->scale = scale;
  return "";
}

// Each accepted word is followed by the value it stands for. options->matrix is optional: left
// unset, it lets checkTogether pick the matrix by frame height.
std::string takeMatrix(const std::string& value, Options* options) {
  return takeOneOf("--matrix", value, "bt601", Matrix::Bt601, "bt709", Matrix::Bt709,
                   &options->matrix);
}

// The rate is stored in whatever form parseFrameRate fills in, which per the help turns decimals
// such as 29.97 into the exact 30000/1001.
std::string takeFps(const std::string& value, Options* options) {
  if (!parseFrameRate(value, &options->streams.frameRate)) {
    return "bad --fps '" + value +
           "': give frames a second as N, N/D or a decimal, e.g. 25, 30000/1001 or 29.97, "
           "at most 1000";
  }
  return "";
}

// Stores the choice without looking at the frame size: the even width and height that 420 needs
// are checked in checkTogether, once the layout can be chosen.
std::string takeChroma(const std::string& value, Options* options) {
  return takeOneOf("--chroma", value, "444", Chroma::k444, "420", Chroma::k420,
                   &options->streams.chroma);
}

// The choice goes straight into the stream options, which render() hands to MediaStreams.
std::string takeRange(const std::string& value, Options* options) {
  return takeOneOf("--range", value, "limited", Range::Limited, "full", Range::Full,
                   &options->streams.range);
}

// parseSampleRate works in int64_t while the stream options hold an int. The cast loses nothing,
// because a value above kMaxSampleRate has been refused before it.
std::string takeRate(const std::string& value, Options* options) {
  int64_t rate = 0;
  if (!parseSampleRate(value, &rate))
    return "bad --rate '" + value + "': give a sample rate from 8000 to 192000 Hz";
  options->streams.sampleRate = static_cast<int>(rate);
  return "";
}

// Unlike the other two-word choices this one stores plain integers; checkTogether uses the count
// to work out the bytes of a WAV frame.
std::string takeChannels(const std::string& value, Options* options) {
  return takeOneOf("--channels", value, "1", 1, "2", 2, &options->streams.channels);
}

// The level goes through a local, so the default peak in the stream options is left alone when the
// text is refused.
std::string takeLevel(const std::string& value, Options* options) {
  double dbfs = 0;
  if (!parseLevel(value, &dbfs))
    return "bad --level '" + value + "': give the peak in dBFS from -60 to 0, e.g. -18";
  options->streams.levelDbfs = dbfs;
  return "";
}

// The option takes no value, hence the unnamed parameter. It has its own function rather than
// setFlag because a pointer to a member of Options cannot name a field inside the nested streams.
std::string takeRealtime(const std::string&, Options* options) {
  options->streams.realtime = true;
  return "";
}

// A non-empty hub.host is what checkTogether and render() take as the sign that the run is a hub's
// screen, so nothing else records that --hub was given.
std::string takeHub(const std::string& value, Options* options) {
  std::string error;
  if (!parseHubUrl(value, &options->hub, &error)) return error;
  return "";
}

std::string takeHubCa(const std::string& value, Options* options) {
  options->hub.caFile = value;
  return "";
}

// An empty name counts as no name in checkTogether, so --hub with --screen '' is refused just as
// if --screen were missing.
std::string takeScreen(const std::string& value, Options* options) {
  options->hub.screen = value;
  return "";
}

// The program's own arguments (TOP BOTTOM CLOCK FREQ).
std::string takeWord(const std::string& word, bool, Options* options) {
  // The order of the words matters, as they are TOP, BOTTOM, CLOCK and FREQ by position. They are
  // kept raw here: render() copies them for the hub before programWords converts them for the
  // program.
  options->config.args.push_back(word);
  return "";
}

// clang-format off
constexpr OptionRow<Options> kRows[] = {
    {"--start", "'YYYY-MM-DD HH:MM:SS[.hh]'", "", "now",
     "local date and time at which the run starts (default: now);\n"
     "a 'T' may stand for the blank, a date alone is its\n"
     "midnight, and one digit of fraction is tenths",
     takeStart},
    {"--keys", "SCRIPT", "", "",
     "keys typed during the run, separated by blanks: a printable\n"
     "character types itself; <Esc> <Enter> <Space> <Tab>\n"
     "<Backspace> <Up> <Down> <Left> <Right> <PgUp> <PgDn> <Home>\n"
     "<End> <Ins> <Del> <F1>..<F10>, and <Break> for Ctrl+Break;\n"
     "+N lets N seconds (a fraction allowed) pass before the next\n"
     "key. Keys with no wait between them are typed in the same\n"
     "millisecond.",
     takeKeys},
    {"--seconds", "S", "at most 366 days", "2",
     "stop after S seconds of the program's time (default 2, at\n"
     "most 366 days; with --realtime, no limit); the run ends\n"
     "earlier when the program does. A live source for a\n"
     "player or a stream wants --realtime without --seconds:\n"
     "else --y4m - gives 2 s as fast as it can and stops",
     takeSeconds},
    {"--png", "FILE", "", "",
     "the screen at the moment the run stopped, as a PNG of\n"
     "--size",
     keepValue<Options, &Options::pngPath>},
    {"--state", "FILE", "", "",
     "the program state at that moment, as JSON",
     keepValue<Options, &Options::statePath>},
    {"--log", "FILE", "", "",
     "tones, silences, keys read and the exit, as JSON lines,\n"
     "written as the run goes",
     keepValue<Options, &Options::logPath>},
    {"--y4m", "FILE", "", "",
     "the screen as YUV4MPEG2 video, '-' for standard output:\n"
     "--size, progressive, square pixels, Y'CbCr by --matrix;\n"
     "frame k is the screen at the moment k / fps seconds",
     keepValue<Options, &Options::y4mPath>},
    {"--size", "WxH", "up to 7680x4320", "640x480",
     "frame size of --png and --y4m (default 640x480), up to\n"
     "7680x4320, or pal (720x576), ntsc (720x480), hd720 or\n"
     "720p, hd1080 or 1080p, uhd2160 or 2160p or 4k\n"
     "(3840x2160): the card at the largest whole-number\n"
     "scale that fits, each pixel an NxN block, centred on\n"
     "black, as the window shows it full-screen on a display\n"
     "of that size. --chroma 420 needs an even width and height",
     takeSize},
    {"--scale", "N", "1 to 9", "",
     "the card at scale N, 1 to 9: a 640Nx480N frame, or with\n"
     "--size the card centred in that frame (it must fit)",
     takeScale},
    {"--matrix", "bt601|bt709", "", "bt601 up to 576 lines, bt709 above",
     "Y'CbCr matrix of --y4m (default bt601 up to 576 lines,\n"
     "bt709 above, as encoders and players assume). A Y4M\n"
     "header cannot state it: tag the encoded video, e.g.\n"
     "ffmpeg -colorspace bt709 -color_primaries bt709\n"
     "-color_trc bt709",
     takeMatrix},
    {"--fps", "N[/D]", "at most 1000", "25",
     "frame rate of --y4m (default 25), e.g. 50 or 30000/1001,\n"
     "or a decimal: 12.5, and 23.976, 29.97, 59.94 for the\n"
     "exact rates 24000/1001, 30000/1001, 60000/1001; at most\n"
     "1000",
     takeFps},
    {"--chroma", "444|420", "", "444",
     "chroma planes of --y4m (default 444: C444, every pixel\n"
     "exact; 420: C420, each chroma sample the mean of 2x2)",
     takeChroma},
    {"--range", "limited|full", "", "limited",
     "code range of --y4m (default limited: Y 16..235, Cb and\n"
     "Cr 16..240; full: 0..255), stated in the header as\n"
     "XCOLORRANGE=LIMITED or XCOLORRANGE=FULL",
     takeRange},
    {"--wav", "FILE", "", "",
     "what the speaker played, as WAV, '-' for standard output:\n"
     "mono (or --channels 2), 16-bit PCM, as long as the run\n"
     "to the sample (at most about 12 h 25 min at 48000 Hz\n"
     "mono, half as long in stereo). A regular file\n"
     "gets its exact sizes at the end; a pipe gets the sizes\n"
     "of the --seconds asked for (the data ends sooner if the\n"
     "program ends first) or, with --realtime and no\n"
     "--seconds, the largest sizes a WAV can declare",
     keepValue<Options, &Options::wavPath>},
    {"--rate", "HZ", "8000 to 192000", "48000",
     "sample rate of --wav, 8000 to 192000 (default 48000)",
     takeRate},
    {"--channels", "N", "1 (mono, the default) or 2", "1",
     "channels of --wav: 1 (mono, the default) or 2 (stereo,\n"
     "the same sound in both, as AAC encoders and GStreamer\n"
     "sources expect)",
     takeChannels},
    {"--level", "DBFS", "-60 to 0 dBFS", "-10.6 dBFS",
     "peak level of --wav, -60 to 0 dBFS, the overshoot of the\n"
     "band-limited edges included, as a 1000 Hz tone peaks\n"
     "(default -10.6 dBFS: a square of -12 dBFS whose edges\n"
     "overshoot by 18 %; -10.5 at 8000 Hz)",
     takeLevel},
    {"--realtime", "", "", "",
     "pace the run against the wall clock: the program's time\n"
     "starts at --start and advances with the real clock, and\n"
     "each frame is written when its time comes. Keys come\n"
     "from --keys and also from standard input: each line holds\n"
     "one or more tokens of the --keys syntax, typed when the\n"
     "line arrives (+N waits count from then); a line past\n"
     "16 KiB is ignored with a message. While 10000 typed\n"
     "keys wait for their moment, standard input is not read\n"
     "further. What a pipe's reader has not taken yet waits\n"
     "in memory, so that the run keeps time; past 100 MiB the\n"
     "run ends with an error",
     takeRealtime},
    {"--hub", "ws://HOST:PORT", "", "",
     "with --realtime, join the miranox-hub there as a\n"
     "screen (its keys are typed as key lines are); a lost\n"
     "hub is joined again while the run goes on; a restart\n"
     "with new arguments carries the outputs on. wss://\n"
     "joins a hub served over HTTPS, its certificate checked\n"
     "against the system's certificate authorities",
     takeHub},
    {"--hub-ca", "FILE", "", "",
     "with a wss:// hub, trust the certificates in FILE\n"
     "(PEM: an authority, or the hub's own self-signed one)\n"
     "instead of the system's",
     takeHubCa},
    {"--screen", "NAME", "", "",
     "the screen's name on the hub",
     takeScreen},
    {"--ident", "", "", "",
     "the ident beside the card in --png and --y4m: the\n"
     "screen's name, frame size and scale, frame rate and hub\n"
     "offset, a large time code HH:MM:SS:FF and the frame's\n"
     "number, also as a block code miranox-verify reads. Drawn\n"
     "only on a frame wider than 4:3 with at least 144 pixels\n"
     "(times the scale) of black each side of the card, never\n"
     "over the card",
     setFlag<Options, &Options::ident>},
    {"--help", "", "", "",
     "show this help and exit",
     setFlag<Options, &Options::help>},
    {"--version", "", "", "",
     "show the version and exit",
     setFlag<Options, &Options::version>},
};
// clang-format on
static_assert(rowsAgreeWithHelp<Options>(kRows));

// One description serves both readCommandLine and optionHelp. takeWord receives the words that are
// not options.
constexpr CommandSyntax<Options> kSyntax{
    kRows, 19, true, " (an argument that starts with '-' goes after '--')", takeWord};

// The checks across options, once they are all read: the frame layout, one
// standard output at most, an output at all, a WAV that can hold the run.
int checkTogether(Options* options) {
  // Either of the two options being present demands the other, so the test is entered on one and
  // fails unless both are there. Real time is needed because the hub's keys and commands are
  // handled while the run waits for the wall clock.
  if (!options->hub.host.empty() || !options->hub.screen.empty()) {
    if (options->hub.host.empty() || options->hub.screen.empty())
      return usageError("--hub and --screen go together");
    if (!options->streams.realtime) return usageError("--hub needs --realtime");
  }
  if (!options->hub.caFile.empty() && !options->hub.secure)
    return usageError("--hub-ca is for a hub at wss://");
  // Asked with or without a hub, after the --hub-ca check above. The message goes out without
  // usageError's pointer to --help, but the exit status is the same.
  if (std::string error; !hubTlsReady(options->hub, &error)) {
    std::fprintf(stderr, "miranox-render: %s\n", error.c_str());
    return kExitUsage;
  }
  // Evenness for 4:2:0 is demanded only when a Y4M is written: --chroma 420 with just --png leaves
  // odd sizes alone. An empty string means the layout was filled in.
  if (const std::string error =
          chooseFrameLayout(options->size, options->scale,
                            options->y4mPath.has_value() && options->streams.chroma == Chroma::k420,
                            &options->streams.layout);
      !error.empty()) {
    return usageError(error);
  }
  // Has to follow chooseFrameLayout, since the default depends on the frame height it settles. By
  // the rule in the help, 640x480 gets bt601 and 1920x1080 gets bt709, unless --matrix was given.
  options->streams.matrix =
      options->matrix.value_or(defaultMatrix(options->streams.layout.frameHeight));
  // Holds pointers to the optional paths, so an output that was not asked for can be told from one
  // with a path. The order here sets the order of the names in the message below. A new output
  // needs an entry here, or it would not count as one.
  const std::array<std::pair<const char*, const std::optional<std::string>*>, 5> outputs = {{
      {"--png", &options->pngPath},
      {"--y4m", &options->y4mPath},
      {"--wav", &options->wavPath},
      {"--state", &options->statePath},
      {"--log", &options->logPath},
  }};
  // Name of the first output sent to '-'; empty while there is none. With --png - and --wav - the
  // loop stores "--png", then refuses at "--wav" naming both.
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
  // Replaces the default 2000 ms for a real-time run without --seconds. It must come before the
  // WAV check, which leaves endless runs out: their nominal length would exceed any WAV.
  if (options->streams.realtime && !options->secondsGiven) options->config.stopAfterMs = kEndlessMs;
  if (options->wavPath && options->config.stopAfterMs != kEndlessMs) {
    // Multiplying before dividing keeps fractions of a second: 500 ms at 8000 Hz is 4000000 / 1000
    // = 4000 samples, whereas dividing first would give 0. Even 366 days at 192000 Hz make a
    // product of about 6.1e15, far within 64 bits.
    const uint64_t samples =
        static_cast<uint64_t>(options->config.stopAfterMs) * options->streams.sampleRate / 1000;
    const int channels = options->streams.channels;
    // Bytes of one sample across the channels. In 16-bit mono that is 2, so 2 s at 48000 Hz are
    // 96000 samples and 192000 bytes.
    const auto frameBytes = static_cast<uint64_t>(wavFrameBytes(channels));
    if (frameBytes * samples > maxWavDataBytes(channels)) {
      // Both divisions round down, so the number of seconds named in the message does itself fit.
      return usageError("--seconds too long for --wav: a WAV holds at most " +
                        std::to_string(maxWavDataBytes(channels) / frameBytes /
                                       static_cast<uint64_t>(options->streams.sampleRate)) +
                        " seconds at " + std::to_string(options->streams.sampleRate) + " Hz");
    }
  }
  return 0;
}

}  // namespace

// Returning the status lets a caller write the message and leave in one statement, as render()
// also does for its own checks before any output is opened. The text goes through %s because it
// can quote the user's words, in which a percent sign must not be taken as a format.
int usageError(const std::string& message) {
  std::fprintf(stderr, "miranox-render: %s\nTry 'miranox-render --help' for more information.\n",
               message.c_str());
  return kExitUsage;
}

// Both limits are themselves accepted. *rate is written only on success, so a caller's earlier
// value survives a refused text.
bool parseSampleRate(const std::string& text, int64_t* rate) {
  int64_t value = 0;
  if (!parseWholeNumber(text, 6, &value)) return false;
  if (value < kMinSampleRate || value > kMaxSampleRate) return false;
  *rate = value;
  return true;
}

int parseOptions(int argc, char** argv, Options* options) {
  if (const std::string error = readCommandLine(kSyntax, argc, argv, options); !error.empty())
    return usageError(error);
  // Help and version need no output and no valid combination, so the cross-checks are skipped:
  // --help alone would otherwise fail with "nothing to write". An error from readCommandLine still
  // comes first.
  if (options->help || options->version) return 0;
  return checkTogether(options);
}

std::string renderHelp() {
  // The first piece is made a std::string because two C strings cannot be joined with +.
  return std::string(kHelpBefore) + "Options:\n" + optionHelp(kSyntax) + "\n" + kHelpAfter;
}
