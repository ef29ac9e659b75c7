// Runs a capture through the measures frame by frame and sums them up for the report.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "card_measures.h"
#include "card_model.h"
#include "card_orientation.h"
#include "field_timing.h"
#include "ident_reading.h"
#include "sweep_timing.h"
#include "wav_onsets.h"
#include "y4m_reader.h"

// Where the card moved in the frame, from this frame on.
struct PlacementChange {
  int64_t frame = 0;
  CardPlacement placement;
};

struct CheckSummary {
  Y4mStreamInfo stream;
  int64_t frames = 0;
  int64_t framesWithCard = 0;
  int64_t firstCardFrame = -1;
  CardPlacement placement;  // in the first frame with the card
  double rotationDeg = 0;   // the card turned by, clockwise, in that frame
  // A frame that matched the card's outline but showed it the wrong way
  // round is no card; the last such orientation is kept to say why.
  std::optional<OrientationCheck> wrongWayRound;
  std::vector<PlacementChange> placementChanges;
  CardMeasures measures;  // the mean over the frames measured
  int64_t framesMeasured = 0;

  // Timing. The source is "ident" when the ident's frame numbers were read
  // (exact), "sweep" when the video speed panel's sweep ran, "seconds" when
  // the clock's seconds were read, else "none".
  std::string timingSource = "none";
  double measuredFps = 0;  // frames per second of card time; 0 unknown
  int64_t dropped = 0;     // with unresolved gaps, the least
  int64_t repeated = 0;
  int64_t unresolvedGaps = 0;       // gaps the picture cannot size
  SweepTiming::Cadence cadence;     // sweep only
  FieldTiming::Result fields;       // the sweep read field by field
  std::vector<TimingEvent> events;  // the first kMaxEvents
  std::vector<FreezeSpan> freezes;  // sweep only
  // Black frames after the card first showed, as spans (frame, frames).
  std::vector<FreezeSpan> blacks;
  int64_t blackFrames = 0;
  double minIntervalMs = 0;  // frame to frame, sweep only
  double maxIntervalMs = 0;
  // The spread of the frames' times about the even beat that fits them
  // best: the narrowest band that holds them all (frames counted by the
  // beats they stand for, so that whole frames dropped or repeated are not
  // judder).
  double judderMs = 0;
  double sweepStepMs = 0;       // the sweep's time resolution
  int64_t secondsRead = 0;      // frames whose seconds field was read
  int64_t identFramesRead = 0;  // frames whose ident number was read
  uint32_t identFirst = 0;      // the first and the last number read
  uint32_t identLast = 0;
  int64_t secondChanges = 0;

  // Sound against picture.
  bool haveWav = false;
  WavOnsets wav;
  int64_t tonesMatched = 0;
  double avOffsetMs = 0;  // positive: sound late
  double avSpreadMs = 0;
  // The offset as a line through the tones' offsets against their times:
  // where it starts (at the first tone) and how it moves. Measured from
  // three tones over a second and a half on.
  bool driftMeasured = false;
  double avStartMs = 0;
  double driftMsPerMinute = 0;
};

constexpr std::size_t kMaxPlacementChanges = 20;
constexpr std::size_t kMaxBlackSpans = 50;
// The time signal's tone starts this long after its second's digit shows.
constexpr double kToneAfterDigitSec = 0.100;

class CaptureCheck {
 public:
  CaptureCheck(const CardModel& model, const Y4mStreamInfo& stream);

  // Takes the next frame of the capture, shown at the frame rate's beat.
  void takeFrame(const Picture& picture);
  // Takes the next frame at its own time (a container's timestamp), in
  // seconds on the sound's clock: the sound is timed against the frames'
  // times, their count against the frame rate.
  void takeFrame(const Picture& picture, double timeSec);
  int64_t framesTaken() const { return frame_; }
  // The luma lines the next frame is read on (non-zero for each), or null
  // when it is measured whole: between the full measures, only the lines of
  // the seconds field, the sweep's bar and those black is told on.
  const std::vector<char>* linesWanted();
  // Pairs the tone onsets with the seconds seen and completes the summary.
  CheckSummary finish(const std::optional<WavOnsets>& wav);

 private:
  struct SecondChange {
    int64_t frame;
    double timeSec;    // the frame's time
    double beforeSec;  // the time of the frame before it
    int value;
    int seconds;  // seconds passed since the previous change
    // The frame before showed the digit before: the change is the start of
    // a second, not a field that came back (after a panel, black, a cut).
    bool atBoundary;
    // Every frame since the previous change was read.
    bool unbroken;
  };
  void takeSeconds(int value);
  bool takeBlack(const Picture& picture);
  void endBlack(int64_t frame);
  // The state a frame shows; with `later`, two states blended, the later
  // weighing `weightLater`.
  void takeSweep(int state, int later = -1, double weightLater = 0);
  double framePeriodSec() const;

  const CardModel& model_;
  CheckSummary summary_;
  std::optional<CardPlacement> placement_;
  int64_t frame_ = 0;
  double frameTimeSec_ = 0;  // the time of the frame taken last
  double lastTimeSec_ = 0;   // and of the one before
  int64_t measureEvery_ = 25;
  CardMeasures sum_{};
  int64_t sumCount_ = 0;
  int64_t edgeCounts_[7] = {};  // frames with each optional measure
  double black_ = 16;
  double white_ = 235;
  LumaMatrix matrix_ = LumaMatrix::Bt601;
  int64_t blackFrom_ = -1;   // the black span under way
  std::vector<char> lines_;  // the lines wanted, for the placement of linesFor_
  std::optional<CardPlacement> linesFor_;

  // Seconds.
  int lastSeconds_ = kSecondsUnread;
  int64_t lastSecondsFrame_ = -2;
  bool secondsBroken_ = false;  // a frame went unread since the last change
  std::vector<SecondChange> changes_;

  // Sweep.
  int64_t sweepFrames_ = 0;
  int64_t sweepMoving_ = 0;
  int64_t lastSweepFrame_ = -2;
  int64_t lastSweepMicros_ = 0;
  int lastSweepState_ = -1;
  int lastWhole_ = -1;  // the states the last two frames read whole showed
  int beforeWhole_ = -1;
  int64_t sweepTimeMicros_ = 0;  // unwrapped time of the last read frame
  int64_t sweepFirstFrame_ = -1;
  int64_t sweepBeats_ = 0;  // frame periods counted from the first read frame
  SweepTiming sweepTiming_;
  IdentTiming identTiming_;
  FieldTiming fieldTiming_;
  double minInterval_ = 1e18;
  double maxInterval_ = 0;
  // The frames' (beat, time) points kept as their upper and lower convex
  // hulls: the spread about any straight beat lies on them, and they stay
  // small however long the capture.
  struct BeatPoint {
    int64_t beat;
    int64_t micros;
  };
  void addBeatPoint(BeatPoint point);
  double beatSpreadMicros() const;
  std::vector<BeatPoint> upperHull_;
  std::vector<BeatPoint> lowerHull_;
};
