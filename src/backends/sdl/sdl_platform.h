// The window backend: an SDL2 window, the sound card as the speaker.
#pragma once

#include <memory>

#include "platform.h"

struct WindowOptions {
  bool fullScreen = true;  // false: start in a window (MIRANOX_WINDOWED=1)
};

// Creates the window backend. Video opens in openScreen(); audio is opened
// apart from video, and without a working audio device the program runs
// silent. SIGINT, SIGTERM and SIGHUP become a clean quit (requestQuit); a second
// one ends the process at once with the first one's status. A closed window,
// or one that another client destroyed, is a quit with status 0.
std::unique_ptr<Platform> createSdlPlatform(const WindowOptions& options);

// Wakes a window that waits for input, from any thread (a key from a hub).
void wakeSdlPlatform();
