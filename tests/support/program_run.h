// The whole program run headless from a fresh start, for tests that drive it by its keys.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "gfx/framebuffer.h"
#include "headless/headless_platform.h"
#include "program_state.h"

struct ProgramRun {
  std::vector<std::string> args;  // the program's own arguments (TOP BOTTOM CLOCK FREQ)
  LocalDateTime start;            // local date and time at the start
  std::vector<ScriptedKey> keys;
  int64_t stopAfterMs = 2000;
  // Called as the headless platform's hooks of the same names: before the
  // time moves on, and with every speaker change.
  std::function<void(int64_t fromMicros, int64_t toMicros)> onAdvance;
  std::function<void(const SpeakerChange& change)> onSpeaker;
  // Drop: a long run keeps no speaker log and no key reads.
  EventLog eventLog = EventLog::Keep;
};

// What the run did, taken when it ended or was stopped.
struct ProgramResult {
  std::optional<int> exitCode;  // nullopt when the run was stopped
  int64_t elapsedMicros = 0;
  bool screenOpen = false;  // the graphics screen, not the text screen, stands
  Framebuffer screen;
  ProgramState state;
  std::vector<SpeakerChange> speaker;
  std::vector<KeyRead> keyReads;
};

// Runs runMiranox on a headless platform of its own, installed for the run
// only.
ProgramResult runProgram(const ProgramRun& run);
// The same, the run given field by field.
ProgramResult runProgram(LocalDateTime start, int64_t stopAfterMs,
                         std::vector<ScriptedKey> keys = {}, std::vector<std::string> args = {});
