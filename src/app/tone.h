// Sounding the test tone at the frequency the program holds.
#pragma once

#include <cstdint>
#include <optional>

#include "app/program_state.h"
#include "platform/numbers.h"
#include "platform/services.h"

// Plays toneFrequency rounded to the nearest whole number of Hz, halves away
// from zero. The speaker takes 0..65535 Hz (and ignores 18 Hz or less); a
// value whose rounding falls outside that range, or that is not finite,
// cannot be played, so the speaker is silenced instead of playing a wrong
// tone. Callers set soundMode themselves.
inline void soundToneFrequency() {
  std::optional<int32_t> hz = roundToInt32(state.toneFrequency);
  if (!hz || *hz < 0 || *hz > 0xFFFF) {
    silence();
    return;
  }
  tone(static_cast<unsigned>(*hz));
}
