// Sounding the test tone at the frequency the program holds.
#pragma once

#include <cstdint>
#include <optional>

#include "program_state.h"
#include "services/numbers.h"
#include "services/speaker.h"

// The range of the test tone: the frequency panel holds toneFrequency within
// it, and a tone from the command line starts only strictly inside it.
constexpr double kLowestToneHz = 20.0;
constexpr double kHighestToneHz = 20000.0;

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
