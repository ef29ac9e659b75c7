// Drives the window program under its own Xvfb: screen grabs, typed keys, exit statuses.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/files.h"

// An RGB picture, 8 bits per channel, rows top to bottom.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;

  uint32_t at(int x, int y) const {
    const uint8_t* p = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
    return (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
  }
};

// An Xvfb of its own. The server picks a display number that no other
// server holds (-displayfd), so tests can run side by side.
class XServer {
 public:
  XServer() = default;
  ~XServer();
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;

  // Starts a screen of width x height at 24 bits; false when it could not.
  bool start(int width, int height);
  std::string display() const {
    std::string name = ":";
    name += std::to_string(number_);
    return name;
  }
  int width() const { return width_; }
  int height() const { return height_; }

  // The whole screen as it shows now; empty on failure.
  Image grab() const;
  // Runs a command line with DISPLAY set to this server; its exit status.
  int run(const std::string& command, std::string* output = nullptr) const;
  // Types keys with xdotool into the program's window (names as xdotool
  // knows them: "i", "Escape", "F1", "alt+Return").
  bool typeKeys(const std::string& keys) const;
  // Asks the window to close, as a window manager's close button does.
  bool closeWindow() const;
  // Waits until the program's window is mapped; false after 10 s.
  bool waitForWindow() const;
  // Stops the server process (SIGSTOP): a server that does not answer, until
  // resume() or the end of the server.
  void pause() const;
  void resume() const;
  // Starts openbox on this server and waits until it has announced itself;
  // false when it could not. It ends with the server.
  bool startWindowManager();
  // True when the root window has the property `name`.
  bool rootHasProperty(const char* name) const;

 private:
  pid_t pid_ = -1;
  pid_t windowManagerPid_ = -1;
  int number_ = -1;
  int width_ = 0;
  int height_ = 0;
};

// The window program (or any program) started with a given environment.
class Program {
 public:
  // Starts `exe` with `args`; the environment is the test's own without
  // DISPLAY and SDL_*, plus `env`. Standard error goes to `errPath`.
  Program(const std::string& exe, const std::vector<std::string>& args,
          const std::map<std::string, std::string>& env, const std::string& errPath);
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  bool started() const { return pid_ > 0; }
  void signal(int signalNumber) const;
  // The exit status (128 + signal for a program killed by one), or nothing
  // if it is still running after `timeout`.
  std::optional<int> waitExit(std::chrono::milliseconds timeout);

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
};

// True when the tools the window tests need are installed.
bool haveWindowTools(std::string* missing);

// Skips the test when Xvfb, xdotool or ImageMagick's import is missing.
#define SKIP_WITHOUT_WINDOW_TOOLS()                                                 \
  do {                                                                              \
    std::string missing;                                                            \
    if (!haveWindowTools(&missing)) GTEST_SKIP() << missing << " is not installed"; \
  } while (false)

// The headless render tool's picture of a run: `options` before "--", then
// the program's arguments.
Image renderReference(const ScratchDir& dir, const std::vector<std::string>& options,
                      const std::vector<std::string>& args);

// The picture at a whole-number scale, centred on a black screen of width x
// height.
Image centredView(const Image& picture, int width, int height, int scale);
// The 640x480 picture as the window shows it full-screen on a width x height
// display: the largest whole-number scale that fits, centred on black.
Image fullScreenView(const Image& picture, int width, int height);

// Empty when equal; else how many pixels differ and where the first is.
std::string describeDifference(const Image& actual, const Image& expected);

// Grabs the screen until it equals `expected` or `timeout` has passed. Returns
// the difference of the last grab (empty on a match); on a mismatch writes
// both pictures as PPM files named after `label` in the temporary folder.
std::string waitForScreen(const XServer& x, const Image& expected,
                          std::chrono::milliseconds timeout, const std::string& label);
