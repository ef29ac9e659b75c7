// The machine layer: what a backend (window or headless) must provide.
//
// A backend presents the framebuffer, delivers keystrokes, plays the speaker
// and tells the time. It never reads the program's state. PC semantics (the
// 15-key buffer, two-read extended keys, ignored low tones, paced delays)
// live in the portable services on top of it, so both backends behave alike.
#pragma once

#include <cstdint>

// The frequency of the PC's timer that divides down to the speaker's tone:
// the speaker plays kTimerHz / divisor Hz.
constexpr unsigned kTimerHz = 1193181;

// A calendar date and time of day as the local clock gives it.
struct LocalDateTime {
  int year = 1970;
  int month = 1;      // 1..12
  int day = 1;        // 1..31
  int dayOfWeek = 4;  // 0 = Sunday .. 6 = Saturday
  int hour = 0;
  int minute = 0;
  int second = 0;
  int hundredths = 0;
};

// One keystroke as the PC keyboard buffer holds it: a character, or for an
// extended key character 0 and the PC scan code.
struct Keystroke {
  uint8_t character = 0;
  uint8_t scanCode = 0;
};

class Platform {
 public:
  virtual ~Platform() = default;

  // Opens the 640x480 screen; false when there is no display.
  virtual bool openScreen() = 0;
  // Closes the screen (the text screen comes back).
  virtual void closeScreen() = 0;

  // Monotonic time in microseconds since an arbitrary origin.
  virtual int64_t monotonicMicros() = 0;
  // Lets time pass until monotonicMicros() >= deadline, presenting the
  // framebuffer and taking input meanwhile. The headless backend jumps there.
  virtual void sleepUntil(int64_t deadlineMicros) = 0;
  // Called by a key test that found the buffer empty: take input, and let a
  // little time pass so a polling loop does not spin (the headless backend
  // advances its clock by exactly 1 ms).
  virtual void idle() = 0;
  // Called by a blocking key read while the buffer is empty: wait until input
  // may have arrived (the headless backend jumps to the next scripted key).
  virtual void waitForInput() = 0;

  // The local date and time now.
  virtual LocalDateTime localDateTime() = 0;

  // The speaker: divisor of the 1193181 Hz timer (the tone is 1193181 / d
  // Hz), or 0 for silence. Called only when the state actually changes;
  // requestedHz is the whole number the program asked for (0 with silence).
  virtual void setSpeaker(unsigned divisor, unsigned requestedHz) = 0;

  // Called by a delay of 0 ms, which does not wait: show what was drawn if
  // the display is due for it, without letting time pass, so that an
  // animation run at full speed still shows its motion. The default does
  // nothing.
  virtual void showProgress() {}

  // Told of every character the program reads, for backends that log the
  // run. The default does nothing.
  virtual void noteKeyRead(uint8_t /*code*/) {}
};

// The platform the services use (platform_registry.cpp). Installed by main()
// or a test harness.
void installPlatform(Platform* platform);
bool platformInstalled();
Platform& platform();

// Implemented by the services (keyboard.cpp, program_end.cpp), called by the
// backends.
//
// Hands keystrokes from a backend to the portable keyboard buffer (15
// keystrokes; further ones are dropped, as on the PC).
void pushKeystroke(Keystroke key);
// Ctrl+Break: the next key test or key read ends the program with code 255.
void pushBreak();
// Asks the program to end cleanly, as Esc would but at once: silence, close
// the screen, exit with exitCode. Backends call it for a closed window or a
// signal; it takes effect at the next key test, key read or delay.
void requestQuit(int exitCode);
