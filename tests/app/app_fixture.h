// A headless program for calling start-up and main-loop passes directly.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "gfx/graphics.h"
#include "headless/headless_platform.h"
#include "miranox.h"
#include "program_state.h"
#include "services/command_line.h"
#include "services/program_end.h"

// Installs a fresh headless platform and resets graphics, services and
// state, as runMiranox does, with the given command line.
class HeadlessProgram {
 public:
  explicit HeadlessProgram(const std::vector<std::string>& args = {})
      : headless_(LocalDateTime{2024, 6, 3, 1, 10, 0, 20, 0}, {}, kStopAfterMs) {
    installPlatform(&headless_);
    state = ProgramState{};
    resetGraphics();
    resetServices();
    setCommandLine(args);
  }
  ~HeadlessProgram() { installPlatform(nullptr); }
  HeadlessProgram(const HeadlessProgram&) = delete;
  HeadlessProgram& operator=(const HeadlessProgram&) = delete;

  HeadlessPlatform& headless() { return headless_; }
  // The frequency the speaker plays now, 0 when silent.
  unsigned playingHz() const {
    const std::vector<SpeakerChange>& log = headless_.speakerLog();
    return log.empty() ? 0 : log.back().requestedHz;
  }
  // Types one key and runs one pass of the main loop.
  bool pressAndPass(uint8_t character) {
    pushKeystroke(Keystroke{character, 0});
    return runMainLoopPass();
  }

 private:
  static constexpr int64_t kStopAfterMs = 3600 * 1000;
  HeadlessPlatform headless_;
};
