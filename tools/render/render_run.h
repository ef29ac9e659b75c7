// One headless run of the program, as miranox-render and the tests use it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "program_state.h"
#include "gfx/graphics.h"
#include "headless/headless_platform.h"

// Follows a run as it happens, for outputs that are streamed rather than
// taken at the end. Either call may throw RunStopped to end the run there.
class RenderObserver {
 public:
  virtual ~RenderObserver() = default;
  // The virtual time is about to move from fromMicros to toMicros; the
  // framebuffer shows what stands on the screen all that while.
  virtual void advance(int64_t fromMicros, int64_t toMicros) = 0;
  // The speaker changed at change.atMicros.
  virtual void speakerChanged(const SpeakerChange& change) = 0;
};

struct RenderConfig {
  std::vector<std::string> args;  // the program's own arguments (TOP BOTTOM CLOCK FREQ)
  LocalDateTime start;            // local date and time at the start
  std::vector<ScriptedKey> keys;
  int64_t stopAfterMs = 2000;
  bool screenAvailable = true;
  // EventLog::Drop leaves RenderResult's log and speaker empty, so a long
  // run's memory stays flat.
  EventLog eventLog = EventLog::Keep;
  RenderObserver* observer = nullptr;  // not owned; may be null
  int64_t waitStepMicros = 0;          // see HeadlessPlatform::setWaitStepMicros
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
  Framebuffer screen;    // the framebuffer when the run ended or stopped
  ProgramState state;    // the ProgramState at that moment
  std::vector<LogEvent> log;
  std::vector<SpeakerChange> speaker;
};

// Runs the program headless from a fresh start and returns what it did.
RenderResult runRender(const RenderConfig& config);

// Parses a key script ("a b <Esc> +1.5 <F1> <Break>") into scripted keys;
// false with a message in *error for a bad token.
bool parseKeyScript(const std::string& script, std::vector<ScriptedKey>* keys, std::string* error);
// Parses 'YYYY-MM-DD HH:MM:SS[.hh]'; false when malformed or not a real date.
// Years kMinStartYear..kMaxStartYear; the day of the week is filled in.
bool parseStartTime(const std::string& text, LocalDateTime* out);
constexpr int kMinStartYear = 1900;
constexpr int kMaxStartYear = 9999;

// Parses a duration in seconds, a fraction allowed ("2", "0.5", ".25"),
// into whole milliseconds, rounded to the nearest. No sign, no exponent, at
// most kMaxRunSeconds.
bool parseSeconds(const std::string& text, int64_t* ms);
constexpr int64_t kMaxRunSeconds = 366LL * 24 * 3600;
