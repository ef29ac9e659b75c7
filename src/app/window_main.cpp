// The window program: the test card full-screen (or in a window) through SDL.
#include <cstdlib>
#include <memory>
#include <string_view>

#include "miranox.h"
#include "platform.h"
#include "sdl/sdl_platform.h"

int main(int argc, char** argv) {
  // MIRANOX_WINDOWED=1 starts in a window instead of full-screen.
  const char* windowed = std::getenv("MIRANOX_WINDOWED");
  WindowOptions options;
  options.fullScreen = !(windowed != nullptr && std::string_view(windowed) == "1");

  std::unique_ptr<Platform> window = createSdlPlatform(options);
  installPlatform(window.get());
  return startMiranox("miranox", {argv + 1, argv + argc});
}
