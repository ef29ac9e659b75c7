// The window program: the test card full-screen (or in a window) through SDL.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "miranox.h"
#include "platform.h"
#include "program_help.h"
#include "sdl/sdl_platform.h"

int main(int argc, char** argv) {
  const std::vector<std::string> words(argv + 1, argv + argc);
  // Before the window backend starts (it opens the sound card): the answer
  // needs no display.
  if (const std::optional<int> answered = answerHelpOrVersion(words, stdout)) return *answered;
  // MIRANOX_WINDOWED=1 starts in a window instead of full-screen.
  const char* windowed = std::getenv("MIRANOX_WINDOWED");
  WindowOptions options;
  options.fullScreen = !(windowed != nullptr && std::string_view(windowed) == "1");

  std::unique_ptr<Platform> window = createSdlPlatform(options);
  installPlatform(window.get());
  return startMiranox("miranox", words);
}
