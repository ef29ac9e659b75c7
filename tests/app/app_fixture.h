// A headless program for calling start-up and main-loop passes directly.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "miranox.h"
#include "services/command_line.h"
#include "services/keyboard.h"
#include "support/program_screen.h"

// A fresh headless platform, graphics, services and state, as runMiranox
// starts with them, with the given command line; the screen is left closed.
class HeadlessProgram : public ProgramScreen {
 public:
  explicit HeadlessProgram(const std::vector<std::string>& args = {})
      : ProgramScreen(LocalDateTime{2024, 6, 3, 1, 10, 0, 20, 0}, {}, kStopAfterMs,
                      OpenScreen::No) {
    setCommandLine(args);
  }

  // The frequency the speaker plays now, 0 when silent.
  unsigned playingHz() {
    const std::vector<SpeakerChange>& log = headless().speakerLog();
    return log.empty() ? 0 : log.back().requestedHz;
  }
  // Types one key and runs one pass of the main loop.
  bool pressAndPass(uint8_t character) {
    pushKeystroke(Keystroke{character, 0});
    return runMainLoopPass();
  }

 private:
  static constexpr int64_t kStopAfterMs = 3600 * 1000;
};
