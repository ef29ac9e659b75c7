// Keyboard, speaker, delay, clock, argument and program-end services.
//
// These behave as the PC and DOS services the program was written against:
// a key test that never blocks, a key read that gives 0 and then the scan
// code for an extended key, tones at or below 18 Hz ignored, delays in whole
// milliseconds, the local date and time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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

// Plays 1193181 / (1193181 div hz) Hz until the next tone or silence; at 18
// Hz or below nothing happens and the speaker stays as it was.
void tone(unsigned hz);
void silence();
// The speaker's sound as last set: the divisor, 0 when silent.
unsigned speakerDivisor();

// Waits ms milliseconds. A delay that follows another within a few
// milliseconds continues that one's deadline, so sleeps do not drift.
void delayMs(unsigned ms);

struct TimeOfDay {
  uint16_t hour = 0;
  uint16_t minute = 0;
  uint16_t second = 0;
  uint16_t hundredths = 0;
};
struct CalendarDate {
  uint16_t year = 0;
  uint16_t month = 0;
  uint16_t day = 0;
  uint16_t dayOfWeek = 0;  // 0 = Sunday .. 6 = Saturday
};
TimeOfDay readTime();
CalendarDate readDate();

// Ends the program with exitCode. Unwinds to the runner (runMiranox), which
// returns the code; nothing after the call runs.
[[noreturn]] void endProgram(int exitCode);
// Thrown by endProgram; caught only by the runner.
struct ProgramEnd {
  int exitCode;
};

// The command tail: the arguments joined with blanks and split again at every
// run of characters of code 32 and below, as DOS splits a command tail, so an
// argument never holds a blank (a "~" in a caption stands for one).
void setCommandLine(const std::vector<std::string>& args);
// The n-th argument (1-based); empty when absent.
std::string argument(int n);

// Puts the services back to the state of a process that has just started:
// empty keyboard buffer, silent speaker, no pending break or quit.
void resetServices();
