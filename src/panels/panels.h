// The panels drawn over the colour bars of the CentreBand.
#pragma once

#include <cstdint>

// The value of sweepDirection by which the video speed panel asks for the
// shortened closing.
constexpr uint16_t kShortClosingMarker = 3;

// Opening animation: the band becomes a plain colour 6 field, then
// "Hit any key ..." is written. With lastKey 'v' only the left half opens.
void openPanel();
// Closing animation: the bars are repainted line by line; with
// sweepDirection 3 only the cyan and green bars, and sweepDirection becomes 0.
void closePanel();

// Each panel blanks the clock fields, opens, runs its keys, closes, sets
// fullRedraw and returns with the closing key in lastKey.
void showHelpPages();
void drawHelpPage(int page);
void runFrequencyPanel();
void roundToneFrequency();
void runVideoSpeedPanel();
void showMakerCard();
