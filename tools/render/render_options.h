// miranox-render's command line: its options, read by the option table, and its help.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "frame_size.h"
#include "hub_link.h"
#include "media_streams.h"
#include "render_run.h"

constexpr int kExitUsage = 2;
constexpr int kExitOutputFailed = 1;
// The run length of a real-time run without --seconds: until it is stopped.
constexpr int64_t kEndlessMs = INT64_MAX / 4000;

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
  bool ident = false;
  bool help = false;
  bool version = false;
};

// Fills *options from the command line; 0 when it is good, else kExitUsage
// after a usage message. Before '--', every word that starts with '-' must be
// an option, except '-' alone (the clock switch).
int parseOptions(int argc, char** argv, Options* options);
// The text of --help.
std::string renderHelp();
// Writes the usage message and returns kExitUsage.
int usageError(const std::string& message);

// A --rate value: a whole number of Hz from kMinSampleRate to kMaxSampleRate.
bool parseSampleRate(const std::string& text, int64_t* rate);
