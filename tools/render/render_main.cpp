// miranox-render: runs the test card headless in virtual time and writes what it showed.
#include <cstdio>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "render/output_file.h"
#include "render/png_writer.h"
#include "render/render_run.h"
#include "render/state_json.h"

#ifndef MIRANOX_VERSION
#define MIRANOX_VERSION "unknown"
#endif

namespace {

constexpr int kExitUsage = 2;
constexpr int kExitOutputFailed = 1;

constexpr const char* kHelp =
    "Usage: miranox-render [OPTION]... [--] [TOP [BOTTOM [CLOCK [FREQ]]]]\n"
    "Runs the MIRANOX test card headless, in virtual time, and writes what it\n"
    "showed. TOP, BOTTOM, CLOCK and FREQ are the program's own arguments: the\n"
    "two captions (a '~' stands for a blank), '-' to start with the clock off,\n"
    "and the test-tone frequency in Hz.\n"
    "\n"
    "Options:\n"
    "  --start 'YYYY-MM-DD HH:MM:SS[.hh]'\n"
    "                   local date and time at which the run starts (default: now)\n"
    "  --keys SCRIPT    keys typed during the run, separated by blanks: a printable\n"
    "                   character types itself; <Esc> <Enter> <Space> <Tab>\n"
    "                   <Backspace> <Up> <Down> <Left> <Right> <PgUp> <PgDn> <Home>\n"
    "                   <End> <Ins> <Del> <F1>..<F10>, and <Break> for Ctrl+Break;\n"
    "                   +N lets N seconds (a fraction allowed) pass before the next\n"
    "                   key. Keys with no wait between them are typed in the same\n"
    "                   millisecond.\n"
    "  --seconds S      stop after S seconds of the program's time (default 2, at\n"
    "                   most 366 days); the run ends earlier when the program does\n"
    "  --png FILE       the screen when the run stopped, as a 640x480 PNG\n"
    "  --state FILE     the program state when the run stopped, as JSON\n"
    "  --log FILE       tones, silences, keys read and the exit, as JSON lines\n"
    "  --help           show this help and exit\n"
    "  --version        show the version and exit\n"
    "\n"
    "Virtual time: a delay takes exactly its milliseconds, a key test that finds\n"
    "no key 1 ms, a key read waits for the next scripted key; drawing takes no\n"
    "time. The same options give the same files, byte for byte.\n"
    "\n"
    "Exit status: the program's own code when it ended (0 after Esc, 255 after\n"
    "<Break>), 0 when the run was stopped, 1 when an output cannot be written,\n"
    "2 for bad options.\n";

struct Options {
  RenderConfig config;
  bool startGiven = false;
  std::optional<std::string> pngPath;
  std::optional<std::string> statePath;
  std::optional<std::string> logPath;
  bool help = false;
  bool version = false;
};

int usageError(const std::string& message) {
  std::fprintf(stderr, "miranox-render: %s\nTry 'miranox-render --help' for more information.\n",
               message.c_str());
  return kExitUsage;
}

// The local date and time now, as the program's clock would read it.
LocalDateTime localNow() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  localtime_r(&now.tv_sec, &local);
  LocalDateTime result;
  result.year = local.tm_year + 1900;
  result.month = local.tm_mon + 1;
  result.day = local.tm_mday;
  result.dayOfWeek = local.tm_wday;
  result.hour = local.tm_hour;
  result.minute = local.tm_min;
  result.second = local.tm_sec < 60 ? local.tm_sec : 59;  // a leap second holds at :59
  result.hundredths = static_cast<int>(now.tv_nsec / 10'000'000);
  return result;
}

// Fills *options from the command line; 0 when it is good, else the exit
// status after a usage message.
int parseOptions(int argc, char** argv, Options* options) {
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (optionsEnded || arg.size() < 2 || arg.substr(0, 2) != "--") {
      options->config.args.emplace_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    std::string name(arg);
    std::string value;
    bool hasValue = false;
    if (const std::size_t equals = name.find('='); equals != std::string::npos) {
      value = name.substr(equals + 1);
      name.resize(equals);
      hasValue = true;
    }
    if (name == "--help" || name == "--version") {
      if (hasValue) return usageError("option '" + name + "' takes no value");
      (name == "--help" ? options->help : options->version) = true;
      continue;
    }
    if (name != "--start" && name != "--keys" && name != "--seconds" && name != "--png" &&
        name != "--state" && name != "--log") {
      return usageError("unknown option '" + name + "'");
    }
    if (!hasValue) {
      if (i + 1 == argc) return usageError("option '" + name + "' needs a value");
      value = argv[++i];
    }
    if (name == "--start") {
      if (!parseStartTime(value, &options->config.start)) {
        return usageError("bad --start '" + value + "': give a real date and time as 'YYYY-MM-DD HH:MM:SS[.hh]'");
      }
      options->startGiven = true;
    } else if (name == "--keys") {
      std::string error;
      if (!parseKeyScript(value, &options->config.keys, &error)) return usageError(error);
    } else if (name == "--seconds") {
      if (!parseSeconds(value, &options->config.stopAfterMs)) {
        return usageError("bad --seconds '" + value + "': give seconds from 0 to 31622400, e.g. 2 or 0.5");
      }
    } else if (name == "--png") {
      options->pngPath = value;
    } else if (name == "--state") {
      options->statePath = value;
    } else {
      options->logPath = value;
    }
  }
  return 0;
}

bool writeOutput(const std::string& path, std::string_view bytes) {
  std::string error;
  if (writeOutputFile(path, bytes, &error)) return true;
  std::fprintf(stderr, "miranox-render: %s\n", error.c_str());
  return false;
}

}  // namespace

int main(int argc, char** argv) {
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
  if (!options.startGiven) options.config.start = localNow();

  const RenderResult result = runRender(options.config);

  bool written = true;
  if (options.pngPath) {
    std::string png;
    if (!encodePng(result.screen, &png)) {
      std::fprintf(stderr, "miranox-render: cannot encode the PNG image\n");
      written = false;
    } else {
      written = writeOutput(*options.pngPath, png) && written;
    }
  }
  if (options.statePath) written = writeOutput(*options.statePath, stateJson(result)) && written;
  if (options.logPath) written = writeOutput(*options.logPath, logJsonLines(result)) && written;
  if (!written) return kExitOutputFailed;
  return result.exitCode.value_or(0);
}
