// The whole program run headless from a fresh start.
#include "support/program_run.h"

#include <utility>

#include "render_run.h"

namespace {

// Hands the run's moments to the hooks of a ProgramRun.
class HookObserver : public RenderObserver {
 public:
  explicit HookObserver(const ProgramRun& run) : run_(run) {}
  void advance(int64_t fromMicros, int64_t toMicros) override {
    // Either hook may be left unset, and calling an empty std::function throws, so each is tested
    // first.
    if (run_.onAdvance) run_.onAdvance(fromMicros, toMicros);
  }
  void speakerChanged(const SpeakerChange& change) override {
    if (run_.onSpeaker) run_.onSpeaker(change);
  }

 private:
  // A reference, not a copy: the ProgramRun must outlive the observer.
  const ProgramRun& run_;
};

}  // namespace

ProgramResult runProgram(const ProgramRun& run) {
  HookObserver observer(run);
  RenderConfig config;
  config.args = run.args;
  config.start = run.start;
  config.keys = run.keys;
  config.stopAfterMs = run.stopAfterMs;
  config.eventLog = run.eventLog;
  // With one hook set the observer is passed and the other callback does nothing; with neither,
  // the run gets a null observer. The pointer is to a local, which lives until after runRender
  // returns.
  config.observer = run.onAdvance || run.onSpeaker ? &observer : nullptr;
  RenderResult rendered = runRender(config);
  ProgramResult result;
  result.exitCode = rendered.exitCode;
  result.elapsedMicros = rendered.elapsedMicros;
  result.screenOpen = rendered.screenOpen;
  result.screen = rendered.screen;
  result.state = rendered.state;
  // The logs can be long, so they are moved out of rendered, which is not read again.
  result.speaker = std::move(rendered.speaker);
  result.keyReads = std::move(rendered.keyReads);
  return result;
}

ProgramResult runProgram(LocalDateTime start, int64_t stopAfterMs, std::vector<ScriptedKey> keys,
                         std::vector<std::string> args) {
  // The hooks stay empty and eventLog stays Keep, so this form runs without an observer.
  ProgramRun run;
  run.args = std::move(args);
  run.start = start;
  run.keys = std::move(keys);
  run.stopAfterMs = stopAfterMs;
  return runProgram(run);
}
