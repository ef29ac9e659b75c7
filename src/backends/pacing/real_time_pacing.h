// The pacing every real-time backend shares: presents when due, wake times, polls that wait for the
// next second.
#pragma once

#include <cstdint>
#include <limits>

// A real-time backend (the window, the page) derives from it, provides its
// primitives and answers the platform's calls with the paced* calls:
//
//   sleepUntil -> pacedSleepUntil     idle         -> pacedIdle
//   waitForInput -> pacedWaitForInput showProgress -> pacedShowProgress
//
// What is drawn is shown at most once a present interval, never so close to
// the end of a delay that the present could hold it up, and a wait never
// outlasts a due present. A key test that finds nothing while the program is
// busy (it drew or waited since the previous one) lets kBusyIdleMicros pass;
// a loop that only polls waits until just after the clock's next second,
// when the clock has work again, and wakes on that second to within a
// fraction of a millisecond.
class RealTimePacing {
 public:
  static constexpr int64_t kForever = std::numeric_limits<int64_t>::max() / 4;
  // A key test that found nothing while the program is busy lets this much
  // time pass (or until input arrives): a delay that follows within a few
  // milliseconds still continues the previous one's deadline.
  static constexpr int64_t kBusyIdleMicros = 2000;
  // A poll in a loop that only polls lasts until this long after the
  // clock's next whole second (the clock the program reads: a hub's when it
  // set one) ...
  static constexpr int64_t kAfterSecondMicros = 150;
  // ... waking on input until this long before it, and sleeping the rest
  // without looking at input, so that timer slack does not make the second
  // late.
  static constexpr int64_t kSecondApproachMicros = 3000;

  virtual ~RealTimePacing() = default;

 protected:
  // longestWaitMicros: the longest a wait may last before the backend looks
  // at its events again (kForever: the backend's wait wakes on them).
  RealTimePacing(int64_t presentIntervalMicros, int64_t longestWaitMicros)
      : presentIntervalMicros_(presentIntervalMicros), longestWaitMicros_(longestWaitMicros) {}

  // --- The primitives a backend provides ---
  // The monotonic clock in microseconds.
  virtual int64_t now() = 0;
  // Shows the framebuffer's pending rectangle (and palette).
  virtual void present() = 0;
  // Waits until `until` (kForever: no time limit), or with wakeOnInput
  // until input arrives, whichever comes first.
  virtual void waitUntil(int64_t now, int64_t until, bool wakeOnInput) = 0;
  // Microseconds from now to the next whole second of the clock the program
  // reads.
  virtual int64_t microsToNextSecond() = 0;
  // True when something drawn waits to be shown on a screen that is there.
  virtual bool presentPending() const = 0;

  // --- What a backend may add ---
  // The last stretch to the clock's next second, slept without looking at
  // input; a backend whose timers are coarse may end it more exactly.
  virtual void sleepToSecond(int64_t now, int64_t until) { waitUntil(now, until, false); }
  // How close to the end of a delay a present may still start.
  virtual int64_t presentGuardMicros() const { return 2000; }
  // True when the program is to end: waits return at once.
  virtual bool quitting() const { return false; }
  // Called before each look at the clock in a delay, and at the start of
  // every other paced call: a backend takes its input there.
  virtual void beforeSleepStep() {}
  virtual void beforePoll() {}
  // Told how each kind of wait ended, for backends that time their sound by it.
  virtual void sleepEnded(int64_t /*deadlineMicros*/) {}
  virtual void idleWaited(int64_t /*wakeMicros*/) {}
  virtual void inputWaited() {}

  // The paced answers to the platform's calls.
  void pacedSleepUntil(int64_t deadlineMicros);
  void pacedIdle();
  void pacedWaitForInput();
  // True when it presented.
  bool pacedShowProgress();

  // Presents when something waits to be shown and the last present is a
  // present interval ago; true when it did.
  bool presentIfDue(int64_t now);
  // Counts the next present interval from now (after a present the backend
  // made itself, e.g. when the screen opened).
  void presentedAt(int64_t now) { nextPresentMicros_ = now + presentIntervalMicros_; }
  void setPresentInterval(int64_t micros) { presentIntervalMicros_ = micros; }
  int64_t presentIntervalMicros() const { return presentIntervalMicros_; }
  // The moment a wait that would last until `deadline` wakes: no later than
  // the longest wait, nor than the next due present unless that would come
  // within the present guard of the deadline.
  int64_t wakeTime(int64_t now, int64_t deadline) const;

 private:
  static constexpr int64_t kMicrosPerSecond = 1000000;
  // From now to kAfterSecondMicros after the clock's next second, or after
  // the second that has just begun while that moment is still to come.
  int64_t untilJustAfterSecond();

  int64_t presentIntervalMicros_;
  int64_t longestWaitMicros_;
  int64_t nextPresentMicros_ = 0;
  uint64_t idleGeneration_ = 0;
  bool sleptSinceIdle_ = false;
};
