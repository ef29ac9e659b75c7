// The keyboard service: a 15-keystroke buffer, a key test that never blocks
// and a key read that gives 0 and then the scan code for an extended key.
#pragma once

#include <cstdint>

// PC scan codes of the extended keys the program knows.
constexpr uint8_t kScanUp = 0x48;
constexpr uint8_t kScanDown = 0x50;
constexpr uint8_t kScanLeft = 0x4B;
constexpr uint8_t kScanRight = 0x4D;
constexpr uint8_t kScanPageUp = 0x49;
constexpr uint8_t kScanPageDown = 0x51;
constexpr uint8_t kScanHome = 0x47;
constexpr uint8_t kScanEnd = 0x4F;
constexpr uint8_t kScanInsert = 0x52;
constexpr uint8_t kScanDelete = 0x53;
constexpr uint8_t kScanF1 = 0x3B;  // F1..F10 are 0x3B..0x44
constexpr uint8_t kKeyEsc = 27;

// True when a keystroke (or the second code of an extended one) is waiting.
// Never blocks; lets the platform take input and a moment pass.
bool keyPressed();
// Waits for a key and returns one character: 0 for an extended key, whose
// scan code the next call returns.
uint8_t readKey();

// Empties the buffer and forgets a pending scan code.
void resetKeyboard();
