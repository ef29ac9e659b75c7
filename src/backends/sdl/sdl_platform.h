// The window backend: an SDL2 window, the sound card as the speaker.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform.h"

struct WindowOptions {
  bool fullScreen = true;  // false: start in a window (MIRANOX_WINDOWED=1)
  // The ident beside the card (gfx/ident_drawing.h) from the start, on a
  // window wider than 4:3 with room for it: identName is the screen's name;
  // identHub, when set, gives the hub line and the hub clock's offset to
  // this machine's in ms (0 when not synced), asked at each present.
  bool ident = false;
  std::string identName = "miranox";
  std::function<std::string(double* offsetMs)> identHub;
};

// Creates the window backend. Video opens in openScreen(); audio is opened
// apart from video, and without a working audio device the program runs
// silent. SIGINT, SIGTERM and SIGHUP become a clean quit (requestQuit); a second
// one ends the process at once with the first one's status. A closed window,
// or one that another client destroyed, is a quit with status 0.
std::unique_ptr<Platform> createSdlPlatform(const WindowOptions& options);

// Wakes a window that waits for input, from any thread (a key from a hub).
void wakeSdlPlatform();
// Turns the ident on or off, from any thread (a hub's switch).
void setSdlIdent(bool on);
