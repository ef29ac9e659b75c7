// The headless backend: virtual time, scripted keys, a recorded speaker.
//
// Time advances by exactly the delays the program asks for, 1 ms for a key
// test that finds no key, and up to the next scripted key for a blocking key
// read; drawing takes no time. Every speaker change is recorded with its time.
// The run stops (RunStopped is thrown) when the virtual time would move past
// the stop time, so the screen and state can be taken as they stand at that
// moment: after all that the program does at that instant.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "platform.h"

// One scripted keystroke, typed atMs milliseconds after the start.
struct ScriptedKey {
  int64_t atMs = 0;
  Keystroke key;
  bool isBreak = false;  // Ctrl+Break instead of a keystroke
};

// A speaker change: divisor 0 is silence.
struct SpeakerChange {
  int64_t atMicros = 0;
  unsigned divisor = 0;
  unsigned requestedHz = 0;
};

// A character the program read. speakerChangesBefore is how many speaker
// changes had been recorded when it was read, which orders the two logs
// exactly where they share a time.
struct KeyRead {
  int64_t atMicros = 0;
  uint8_t code = 0;
  std::size_t speakerChangesBefore = 0;
};

// Thrown from a time-advancing call when the virtual time would pass the stop.
// A hook may throw it too, to stop the run where it stands.
struct RunStopped {};

// Whether the backend keeps its speaker log and key reads. A long run that
// only streams its output drops them, so its memory does not grow with time.
enum class EventLog { Keep, Drop };

class HeadlessPlatform : public Platform {
 public:
  // start: the local date and time at virtual time 0. stopAfterMs: the run
  // stops when time would move past that much virtual time. keys in time
  // order.
  HeadlessPlatform(LocalDateTime start, std::vector<ScriptedKey> keys, int64_t stopAfterMs);

  bool openScreen() override;
  void closeScreen() override;
  int64_t monotonicMicros() override;
  void sleepUntil(int64_t deadlineMicros) override;
  void idle() override;
  void waitForInput() override;
  LocalDateTime localDateTime() override;
  void setSpeaker(unsigned divisor, unsigned requestedHz) override;
  void noteKeyRead(uint8_t code) override;

  // Virtual microseconds since the start.
  int64_t nowMicros() const { return nowMicros_; }
  const std::vector<SpeakerChange>& speakerLog() const { return speakerLog_; }
  const std::vector<KeyRead>& keyReads() const { return keyReads_; }
  bool screenOpen() const { return screenOpen_; }
  // Makes openScreen fail, as when there is no display.
  void setScreenAvailable(bool available) { screenAvailable_ = available; }
  // With EventLog::Drop, speakerLog() and keyReads() stay empty.
  void setEventLog(EventLog eventLog) { eventLog_ = eventLog; }
  // Caps how far one step of a blocking key read moves the time (0: no cap,
  // it jumps to the next scripted key or the stop). A hook that paces the
  // run against the wall clock and hands over keys of its own needs the
  // wait to come back now and then.
  void setWaitStepMicros(int64_t micros) { waitStepMicros_ = micros; }

  // Called before the virtual time moves from `fromMicros` to `toMicros`; the
  // framebuffer then shows what stood on the screen during that interval.
  // Used by exporters that take frames or audio off the timeline.
  std::function<void(int64_t fromMicros, int64_t toMicros)> onAdvance;
  // Called with every speaker change as it is made, whether or not the log
  // is kept.
  std::function<void(const SpeakerChange& change)> onSpeaker;

 private:
  void advanceTo(int64_t micros);  // delivers due keys, throws RunStopped
  bool deliverDueKeys();           // true when a key or break was delivered

  LocalDateTime start_;
  std::vector<ScriptedKey> keys_;
  std::size_t nextKey_ = 0;
  int64_t stopMicros_;
  int64_t nowMicros_ = 0;
  bool screenOpen_ = false;
  bool screenAvailable_ = true;
  EventLog eventLog_ = EventLog::Keep;
  int64_t waitStepMicros_ = 0;
  std::vector<SpeakerChange> speakerLog_;
  std::vector<KeyRead> keyReads_;
};

// The local date and time `micros` after `start`, in plain civil time (no
// time zone or daylight-saving jumps), with the day of the week computed.
LocalDateTime addMicros(const LocalDateTime& start, int64_t micros);
