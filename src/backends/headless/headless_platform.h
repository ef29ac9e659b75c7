// The headless backend: virtual time, scripted keys, a recorded speaker.
//
// Time advances by exactly the delays the program asks for, 1 ms for a key
// test that finds no key, and up to the next scripted key for a blocking key
// read; drawing takes no time. Every speaker change is recorded with its time.
// The run stops (RunStopped is thrown) when the virtual time would move past
// the stop time, so the screen and state can be taken as they stand at that
// moment: after all that the program does at that instant.
//
// In real time (Pacing::WallClock) the same virtual time is held to the
// monotonic clock, and keys typed while the run goes on are delivered when
// their moment comes on that clock: the backend then does what the window's
// does, with a tool feeding it keys and taking its output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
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

// Whether the virtual time runs as fast as the program goes, or is held to
// the wall clock.
enum class Pacing { Virtual, WallClock };

// In real time, how far one step of a blocking key read moves the time at
// most, so that keys typed meanwhile reach it.
constexpr int64_t kWallClockWaitStepMicros = 10'000;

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
  // With Pacing::WallClock, the wall clock starts with the first stretch of
  // time (once the picture of time 0 stands), and every later move of the
  // time waits until as much has passed on it.
  void setPacing(Pacing pacing) { pacing_ = pacing; }
  Pacing pacing() const { return pacing_; }

  // In real time: waits until the wall clock reaches the run's time
  // `virtualNanos`, meanwhile delivering typed keys as they fall due and
  // calling onWallWait. An onAdvance hook calls it to place its output within
  // a stretch (a frame at its own moment). Returns at once in virtual time.
  void holdUntil(int64_t virtualNanos);
  // Keys typed now, while the run goes on: each key's atMs counts from this
  // moment, the run's time the wall clock has reached (in virtual time, the
  // current time). They are delivered, in time order with any typed before,
  // when their moment comes.
  void typeKeys(const std::vector<ScriptedKey>& keys);
  // How many typed keys wait for their moment.
  std::size_t typedKeysWaiting() const { return typedKeys_.size(); }

  // Called before the virtual time moves from `fromMicros` to `toMicros`; the
  // framebuffer then shows what stood on the screen during that interval.
  // Used by exporters that take frames or audio off the timeline.
  std::function<void(int64_t fromMicros, int64_t toMicros)> onAdvance;
  // Called with every speaker change as it is made, whether or not the log
  // is kept.
  std::function<void(const SpeakerChange& change)> onSpeaker;
  // Called in real time while the backend waits for the wall clock, with the
  // longest it may take in nanoseconds: a feeder waits on its descriptors
  // there (typed keys, output a reader has not taken yet) and may come back
  // early. It may throw RunStopped. Without it the backend sleeps.
  std::function<void(int64_t timeoutNanos)> onWallWait;
  // Called with every character the program reads, whether or not the log
  // is kept.
  std::function<void(uint8_t code)> onKeyRead;

 private:
  void advanceTo(int64_t micros);  // delivers due keys, throws RunStopped
  bool deliverDueKeys();           // scripted and typed; true when a key or break was delivered
  bool deliverTypedKeys();         // true when a typed key or break was delivered
  // The run's time the wall clock has reached, in microseconds, at most the
  // target of the hold under way.
  int64_t wallPositionMicros();

  LocalDateTime start_;
  std::vector<ScriptedKey> keys_;
  std::size_t nextKey_ = 0;
  int64_t stopMicros_;
  int64_t nowMicros_ = 0;
  bool screenOpen_ = false;
  bool screenAvailable_ = true;
  EventLog eventLog_ = EventLog::Keep;
  Pacing pacing_ = Pacing::Virtual;
  bool wallStarted_ = false;
  int64_t wallOriginNanos_ = 0;   // the wall clock at the run's time 0
  int64_t holdTargetMicros_ = 0;  // the run's time the current hold waits for
  int64_t wallPositionMicros_ = 0;
  std::deque<ScriptedKey> typedKeys_;  // atMs on the run's timeline
  std::vector<SpeakerChange> speakerLog_;
  std::vector<KeyRead> keyReads_;
};

// The local date and time `micros` after `start`, in plain civil time (no
// time zone or daylight-saving jumps), with the day of the week computed.
LocalDateTime addMicros(const LocalDateTime& start, int64_t micros);
