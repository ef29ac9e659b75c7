// The one program-wide record of settings, clock values and flags.
#pragma once

#include <array>
#include <cstdint>
#include <string>

enum class ClockMode : uint16_t { Off = 0, On = 1, Blanked = 3 };
enum class SoundMode : uint16_t { Off = 0, Tone = 1, TimeSignal = 2 };

// Numbers of the colour presets; 7 is the normal picture.
enum PalettePreset : uint16_t {
  kPresetGrey = 0,
  kPresetDarkest = 3,
  kPresetNormal = 7,
  kPresetLightest = 9,
  kPresetInverted = 15,
  kPresetRed = 16,
  kPresetGreen = 17,
  kPresetBlue = 18,
};

// Texts the program stores are cut to this many characters.
constexpr std::size_t kShortTextMax = 31;

// Every field is zero when the program starts; start-up sets its own values.
// Fields in a fixed order, with the widths that the key table's arithmetic
// relies on.
struct ProgramState {
  uint8_t lastKey = 0;  // key read last; 'x' is the idle value
  ClockMode clockMode = ClockMode::Off;
  SoundMode soundMode = SoundMode::Off;
  int16_t helpPage = 0;  // 1..4 while the help is shown
  uint16_t day = 0;
  uint16_t hundredths = 0;
  uint16_t hour = 0;
  uint16_t paletteIndex = 0;  // a PalettePreset number
  uint16_t minute = 0;
  uint16_t month = 0;
  uint16_t weekDayCount = 0;
  uint16_t sweepDelay = 0;      // ms between two steps of the bar sweep
  uint16_t sweepDirection = 0;  // 0 forward, 1 reverse, 3 speed panel closing
  uint16_t fullRedraw = 0;      // 1: the next clock drawing repaints every field
  uint16_t second = 0;
  uint16_t leapYear = 0;
  uint16_t dayOfWeek = 0;  // 0 = Sunday as read; 7 for Sunday once drawn
  uint16_t weekNumber = 0;
  uint16_t year = 0;
  double frequencyStep = 0.0;
  double toneFrequency = 0.0;  // Hz
  std::string topText;
  std::string bottomText;

  // The clock's record of its own drawing, which keeps a field from going
  // stale and a second from going undrawn: the text each clock field shows
  // ("" for a blank box, in the clock's drawing order), the second drawn last
  // and the second whose time-signal tone sounded last (date and time packed
  // by the clock; 0 for none). Empty until the first drawing of a run, which
  // start-up and `+` always make a full one.
  std::array<std::string, 8> clockFieldTexts;
  uint64_t clockDrawnSecond = 0;
  uint64_t clockSignalSecond = 0;
};

// The single instance, reachable from every subsystem.
extern ProgramState state;
