// One headless run of the program, as miranox-render, miranox-verify and the tests use it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "gfx/graphics.h"
#include "headless/headless_platform.h"
#include "program_state.h"

// Follows a run as it happens, for outputs that are streamed rather than
// taken at the end. Either call may throw RunStopped to end the run there.
class RenderObserver {
 public:
  virtual ~RenderObserver() = default;
  // Called once with the run's backend, before the program starts: a
  // real-time observer paces its output by it and types keys through it.
  virtual void started(HeadlessPlatform& /*headless*/) {}
  // The virtual time is about to move from fromMicros to toMicros; the
  // framebuffer shows what stands on the screen all that while.
  virtual void advance(int64_t fromMicros, int64_t toMicros) = 0;
  // The speaker changed at change.atMicros.
  virtual void speakerChanged(const SpeakerChange& change) = 0;
};

struct RenderConfig {
  // The program's own arguments (TOP BOTTOM CLOCK FREQ) in code page 437, as
  // argumentsFromUtf8 gives them.
  std::vector<std::string> args;
  LocalDateTime start;  // local date and time at the start
  std::vector<ScriptedKey> keys;
  int64_t stopAfterMs = 2000;
  bool screenAvailable = true;
  // EventLog::Drop leaves RenderResult's log and speaker empty, so a long
  // run's memory stays flat.
  EventLog eventLog = EventLog::Keep;
  RenderObserver* observer = nullptr;  // not owned; may be null
  Pacing pacing = Pacing::Virtual;     // see HeadlessPlatform::setPacing
};

// One event of the run's log, in time order.
struct LogEvent {
  enum class Kind { Tone, Silence, Key, Exit } kind;
  int64_t atMicros = 0;
  int value = 0;  // Hz for Tone, key code for Key, exit code for Exit
};

struct RenderResult {
  std::optional<int> exitCode;  // nullopt when the run was stopped
  int64_t elapsedMicros = 0;
  Framebuffer screen;       // the framebuffer when the run ended or stopped
  ProgramState state;       // the ProgramState at that moment
  bool screenOpen = false;  // the graphics screen, not the text screen, stands
  std::vector<LogEvent> log;
  std::vector<SpeakerChange> speaker;
  std::vector<KeyRead> keyReads;
};

// Runs the program headless from a fresh start and returns what it did.
RenderResult runRender(const RenderConfig& config);
