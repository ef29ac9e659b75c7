// The window program: the test card full-screen (or in a window) through SDL.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gfx/ident_drawing.h"
#include "hub_clock.h"
#include "hub_platform.h"
#include "miranox.h"
#include "platform.h"
#include "program_help.h"
#include "sdl/sdl_platform.h"
#include "state_record.h"

int main(int argc, char** argv) {
  std::vector<std::string> words(argv + 1, argv + argc);
  // Before the window backend starts (it opens the sound card): the answer
  // needs no display.
  if (const std::optional<int> answered = answerHelpOrVersion(words, stdout)) return *answered;
  // MIRANOX_WINDOWED=1 starts in a window instead of full-screen.
  const char* windowed = std::getenv("MIRANOX_WINDOWED");
  WindowOptions options;
  options.fullScreen = !(windowed != nullptr && std::string_view(windowed) == "1");

  // --ident, wherever it stands: the ident beside the card.
  const auto identWord = std::remove(words.begin(), words.end(), std::string("--ident"));
  options.ident = identWord != words.end();
  words.erase(identWord, words.end());

  HubLinkOptions hubOptions;
  std::string error;
  if (!takeHubOptions(&words, &hubOptions, &error) || !hubTlsReady(hubOptions, &error)) {
    std::fprintf(stderr, "miranox: %s\n", error.c_str());
    return 2;
  }
  std::optional<HubLink> link;
  if (!hubOptions.host.empty()) {
    options.identName = hubOptions.screen;
    options.identHub = [&link](double* offsetMs) {
      const HubClockEstimate clock = currentHubClock();
      *offsetMs = clock.synced ? clock.offsetMs : 0;
      return hubIdentLine(link && link->joined(), clock.synced, clock.stale, clock.offsetMs,
                          clock.errorMs);
    };
  }
  std::unique_ptr<Platform> window = createSdlPlatform(options);
  if (hubOptions.host.empty()) {
    installPlatform(window.get());
    return startMiranox("miranox", words);
  }

  // A screen of a hub: the hub's keys through the window's key delivery, and
  // a restart with new arguments runs the program again in the same window.
  hubOptions.kind = "window";
  hubOptions.args = words;
  link.emplace(hubOptions, wakeSdlPlatform);
  HubScreen screen(*link, [](int64_t elapsedMicros) {
    return stateRecordJson(state, std::nullopt, elapsedMicros);
  });
  screen.setIdentSwitch(setSdlIdent);
  HubPlatform joined(*window, screen);
  installPlatform(&joined);
  while (true) {
    const int exitCode = startMiranox("miranox", words);
    std::optional<std::vector<std::string>> restart = joined.takeRestart();
    // A restart ends the run with status 0; another end that came first (a
    // stop signal, Ctrl+Break) is the program's end.
    if (!restart || exitCode != 0) return exitCode;
    words = std::move(*restart);
    link->setArgs(words);
    screen.restarted();
  }
}
