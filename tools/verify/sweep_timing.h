// Frame timing from the sweep's states: runs of frames that keep one even beat, and the gaps
// between them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "card_model.h"

// A frame-timing event: frames missing before a frame, or a frame that
// shows the same moment as the one before it.
struct TimingEvent {
  enum class Kind { Dropped, Repeated } kind;
  int64_t frame = 0;  // the capture's frame number (from 0)
  int count = 1;      // frames missing (Dropped) or 1
  // For events found from the seconds digit: the frames between which the
  // second with too few or too many frames lies.
  int64_t fromFrame = 0;
  // A gap the picture cannot size: count is the least it may be.
  bool resolved = true;
};

// Frames that show one moment of the card, one after another.
struct FreezeSpan {
  int64_t frame = 0;   // the first frame that repeats its predecessor
  int64_t frames = 0;  // how many do
};

// The sweep tells the card's time only within one run (about 460 ms), to a
// step of about 11 ms. A run of frames that follow the capture's beat pins
// that time much finer: each frame's state bounds it, and together they
// narrow it to the overlap. A gap between two such runs is then sized by the
// one whole number of beats that fits both; where several fit (runs too
// short to pin the time, or a gap of a whole number of the sweep's turns),
// the gap is left unresolved and only its least size is given.
class SweepTiming {
 public:
  SweepTiming(const CardModel& model, double framePeriodMicros);

  // The state shown by a frame; frames not read are simply not given.
  void take(int64_t frame, int state) { take(frame, state, state); }
  // A frame that shows two states blended: its moment lies between the
  // earlier's start and the later's end.
  void take(int64_t frame, int earlier, int later);

  // The card's own frames against the capture's: a capture made at a higher
  // rate than the card shows some of its frames twice, in a steady pattern
  // (a cadence), which is no fault. Found from the first frames read.
  struct Cadence {
    double cardPeriodMicros = 0;  // the card's frame period as shown
    double ratio = 1;             // capture frames per card frame
    std::string name;             // "none", "2:2", "3:2", "6:5", "blended" or "N:M"
    // Most frames show two of the card's frames blended (a rate change by
    // interpolation): each frame is a moment of its own, between the two.
    bool blended = false;
  };
  const Cadence& cadence() const { return cadence_; }

  struct Result {
    int64_t dropped = 0;     // frames missing, the least for unresolved gaps
    int64_t repeated = 0;    // frames repeating their predecessor
    int64_t unresolved = 0;  // gaps whose size is not known
    std::vector<TimingEvent> events;
    std::vector<FreezeSpan> freezes;
  };
  Result finish();
  // Beats that a gap can span and still be told from a shorter one: the
  // sweep's turns and the frame's beat meet again after this many.
  int64_t aliasBeats() const { return aliasBeats_; }

 private:
  struct Gap {
    int64_t frameA = 0;    // the last frame before the gap
    int64_t frameB = 0;    // the first after it
    double timeAFrom = 0;  // card time of frame A (micros, within a turn)
    double timeATo = 0;
    int64_t repeatsBefore = 0;  // frames frozen just before the gap
  };
  struct Reading {
    int64_t frame;
    int earlier;
    int later;  // the same as earlier for a frame that shows one state
  };
  void probe();
  void place(const Reading& reading);
  bool fits(int64_t beat, double from, double to, double* newFrom, double* newTo) const;
  void startRun(int64_t frame, double from, double to);
  void closeRun(int64_t frame);
  void resolve(const Gap& gap, double timeBFrom, double timeBTo);
  void addEvent(const TimingEvent& event);
  void endFreeze();

  const CardModel& model_;
  double capturePeriodMicros_;
  double periodMicros_;  // the card's frame period: one beat
  Cadence cadence_;
  int64_t cadenceRepeats_ = 0;  // repeats in a row the cadence itself makes
  bool probed_ = false;
  std::vector<Reading> probe_;  // until probed
  double turnMicros_;
  int64_t aliasBeats_ = 0;
  Result result_;

  // The current run: the card time of its first frame lies in [from_, to_).
  bool inRun_ = false;
  int64_t lastFrame_ = 0;
  int64_t lastBeat_ = 0;  // beats from the run's first frame to the last frame
  double from_ = 0;
  double to_ = 0;
  int64_t freezeFrame_ = -1;
  int64_t freezeLength_ = 0;
  std::optional<Gap> pending_;
};

constexpr std::size_t kMaxEvents = 50;
constexpr std::size_t kMaxFreezes = 50;
