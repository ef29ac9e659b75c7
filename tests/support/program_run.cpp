// The whole program run headless from a fresh start.
#include "support/program_run.h"

#include <utility>

#include "gfx/graphics.h"
#include "miranox.h"
#include "support/headless_screen.h"

ProgramResult runProgram(const ProgramRun& run) {
  HeadlessScreen screen(run.start, run.keys, run.stopAfterMs, OpenScreen::No);
  screen.headless().onAdvance = run.onAdvance;
  screen.headless().onSpeaker = run.onSpeaker;
  screen.headless().setEventLog(run.eventLog);
  ProgramResult result;
  try {
    result.exitCode = runMiranox(run.args);
  } catch (const RunStopped&) {
    result.exitCode.reset();
  }
  result.elapsedMicros = screen.nowMicros();
  result.screenOpen = screen.headless().screenOpen();
  result.screen = framebuffer();
  result.state = state;
  result.speaker = screen.headless().speakerLog();
  result.keyReads = screen.headless().keyReads();
  return result;
}

ProgramResult runProgram(LocalDateTime start, int64_t stopAfterMs, std::vector<ScriptedKey> keys,
                         std::vector<std::string> args) {
  ProgramRun run;
  run.args = std::move(args);
  run.start = start;
  run.keys = std::move(keys);
  run.stopAfterMs = stopAfterMs;
  return runProgram(run);
}
