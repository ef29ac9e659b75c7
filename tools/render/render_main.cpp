// miranox-render: runs the test card headless in virtual time and writes what it showed.
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "hub_clock.h"
#include "hub_screen.h"
#include "machine/machine_clock.h"
#include "media_streams.h"
#include "miranox.h"
#include "png_writer.h"
#include "render_options.h"
#include "render_run.h"
#include "run_outputs.h"
#include "standard_descriptors.h"
#include "state_json.h"
#include "stop_signals.h"
#include "stream_file.h"
#include "time_arguments.h"

#ifndef MIRANOX_VERSION
#define MIRANOX_VERSION "unknown"
#endif

namespace {

// How long a live render on a hub waits for the hub's time before it starts
// on the machine's own clock, which it then keeps for the run.
constexpr std::chrono::milliseconds kHubStartPatience{3000};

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
void writeEndOutputs(const Options& options, const RenderResult& result, MediaStreams* streams,
                     RunOutputs* outputs) {
  if (outputs->png) {
    std::string png;
    const IdentPicture* ident =
        streams->identOf(streams->frameAt(result.elapsedMicros), result.elapsedMicros);
    if (encodePng(result.screen, &png, options.streams.layout, {}, ident)) {
      outputs->png->write(png);
    } else {
      outputs->png->abandon("the PNG image cannot be encoded");
    }
  }
  if (outputs->state) outputs->state->write(stateJson(result));
}

int render(int argc, char** argv, unsigned closedDescriptors) {
  Options options;
  if (const int status = parseOptions(argc, argv, &options); status != 0) return status;
  if (options.help) {
    std::fputs(renderHelp().c_str(), stdout);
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
  options.config.args = programWords("miranox-render", options.config.args);
  // A hub's screen joins before it starts: it starts on the hub's time.
  std::optional<HubLink> hubLink;
  if (!options.hub.host.empty()) {
    options.hub.kind = "render";
    options.hub.args = hubArgs;
    hubLink.emplace(options.hub, nullptr);
  }
  if (!options.startGiven)
    options.config.start = hubLink ? hubStartTime(kHubStartPatience) : systemLocalDateTime();
  // The clock's year box holds four digits: a run stops within the year 9999.
  if (options.config.stopAfterMs != kEndlessMs &&
      addMicros(options.config.start, options.config.stopAfterMs * 1000).year > kMaxStartYear) {
    return usageError("--seconds runs past the end of the year " + std::to_string(kMaxStartYear) +
                      ", the last year the card's clock shows: start earlier or stop sooner");
  }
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
  // The log goes to its file as the run makes it, in blocks: memory stays
  // flat however long the run.
  options.config.eventLog = EventLog::Drop;
  std::string logBlock;
  constexpr std::size_t kLogBlockBytes = 1 << 16;
  if (outputs.log) {
    options.config.onLogEvent = [&](const LogEvent& event) {
      logBlock += logJsonLine(event);
      if (logBlock.size() >= kLogBlockBytes) {
        outputs.log->write(logBlock);
        logBlock.clear();
      }
    };
  }

  // A hub's screen: its keys typed as key lines are, its commands looked at
  // whenever the run waits for the wall clock. A restart with new arguments
  // stops the run where it stands; the next one carries the streams on.
  std::optional<HubScreen> hubScreen;
  std::optional<std::vector<std::string>> restart;
  MediaStreams* streamsShown = nullptr;  // the streams, once made: a hub's ident switch
  if (hubLink) {
    hubScreen.emplace(*hubLink, [](int64_t elapsedMicros) {
      return stateRecordJson(state, std::nullopt, elapsedMicros);
    });
    streamOptions.onWallWait = [&](HeadlessPlatform& headless) {
      auto asked = hubScreen->pump(headless.nowMicros(), [&](const std::vector<HubKey>& keys) {
        std::vector<ScriptedKey> typed;
        for (const HubKey& key : keys) typed.push_back({key.atMs, key.key, key.isBreak});
        headless.typeKeys(typed);
      });
      if (asked && !restart) {
        restart = std::move(asked);
        throw RunStopped{};
      }
    };
    streamOptions.onKeyRead = [&](uint8_t code) { hubScreen->keyRead(code); };
    hubScreen->setIdentSwitch([&streamsShown](bool on) {
      if (streamsShown != nullptr) streamsShown->setIdent(on);
    });
  }
  streamOptions.ident = options.ident;
  streamOptions.startMicrosOfDay = microsOfDay(options.config.start);
  if (hubLink) {
    streamOptions.identText.name = options.hub.screen;
    streamOptions.identHubLine = [&] {
      const HubClockEstimate clock = currentHubClock();
      return hubIdentLine(hubLink->joined(), clock.synced, clock.stale, clock.offsetMs,
                          clock.errorMs);
    };
  }
  MediaStreams streams(streamOptions, outputs.y4m ? &*outputs.y4m : nullptr,
                       outputs.wav ? &*outputs.wav : nullptr);
  options.config.observer = &streams;
  streamsShown = &streams;
  const int64_t totalMs = options.config.stopAfterMs;
  const LocalDateTime firstStart = options.config.start;
  RenderResult result = runRender(options.config);
  while (restart && !streams.stoppedBySignal()) {
    // The run's length and a start time given count across the restarts.
    const int64_t coveredMs = streams.coveredMicros() / 1000;
    if (totalMs != kEndlessMs) {
      if (coveredMs >= totalMs) break;
      options.config.stopAfterMs = totalMs - coveredMs;
    }
    options.config.start =
        options.startGiven ? addMicros(firstStart, coveredMs * 1000) : systemLocalDateTime();
    options.config.args = programWords("miranox-render", *restart);
    hubLink->setArgs(*restart);
    restart.reset();
    streams.continueWithNextRun();
    hubScreen->restarted();
    result = runRender(options.config);
  }
  if (restart) hubScreen->restarted("the run has reached its end");
  if (outputs.log) outputs.log->write(logBlock);

  streams.finish(result.elapsedMicros);
  writeEndOutputs(options, result, &streams, &outputs);
  // All of them written, or none put in place.
  if (const std::vector<std::string> failures = publishAll(&outputs); !failures.empty()) {
    for (const std::string& failure : failures) report(failure);
    return kExitOutputFailed;
  }
  return result.exitCode.value_or(0);
}

}  // namespace

int main(int argc, char** argv) {
  // Before anything is opened: no output may take a standard descriptor's
  // number, and a stop signal from the first moment on ends the run cleanly.
  const unsigned closedDescriptors = openClosedStandardDescriptors();
  watchStopSignals();
  try {
    return render(argc, argv, closedDescriptors);
  } catch (const std::bad_alloc&) {
    // The outputs' temporary files went with the run's unwinding.
    report("out of memory: no output file was put in place");
    return kExitOutputFailed;
  }
}
