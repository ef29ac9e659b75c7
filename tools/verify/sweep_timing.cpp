// Runs of frames on one beat pinned by the sweep's states, and gaps sized by the beats that fit
// them.
#include "sweep_timing.h"

#include <algorithm>
#include <cmath>

namespace {

// Frame instants and state edges may differ by rounding: each state's span
// is widened by this much on either side.
constexpr double kSlackMicros = 200;
// Beats further apart than this in a turn count as different.
constexpr double kAliasToleranceMicros = 1000;
constexpr int64_t kMaxAliasBeats = 100000;
// Frames read before the cadence is judged, and the card rates it snaps to.
constexpr std::size_t kProbeFrames = 96;
// A capture is blended when this share of its frames shows two states at once.
constexpr double kBlendedShare = 0.05;
// The share of a capture frame by which a blended capture's frames that read
// as one state may still lie off that state.
constexpr double kBlendedSlackShare = 0.15;
constexpr double kCardRates[] = {24000.0 / 1001, 24, 25, 30000.0 / 1001, 30, 50,
                                 60000.0 / 1001, 60};

double wrap(double value, double turn) {
  const double r = std::fmod(value, turn);
  return r < 0 ? r + turn : r;
}

}  // namespace

SweepTiming::SweepTiming(const CardModel& model, double framePeriodMicros)
    : model_(model),
      capturePeriodMicros_(framePeriodMicros),
      periodMicros_(framePeriodMicros),
      turnMicros_(static_cast<double>(model.sweepRunMicros)) {
  cadence_.cardPeriodMicros = framePeriodMicros;
  cadence_.name = "none";
}

void SweepTiming::take(int64_t frame, int earlier, int later) {
  if (turnMicros_ <= 0 || earlier < 0 || later < 0) return;
  if (probed_) {
    place({frame, earlier, later});
    return;
  }
  probe_.push_back({frame, earlier, later});
  if (probe_.size() >= kProbeFrames) probe();
}

void SweepTiming::probe() {
  probed_ = true;
  // The share of frames that show a new moment of the card, from the
  // frames read one after another.
  // How many frames in a row show each state, over the frames read one
  // after another. A state the card holds over two of its own frames (where
  // one run of the sweep meets the next) shows for twice the cadence's
  // count: such runs say nothing of the cadence and are left out.
  std::vector<int64_t> runs;
  int64_t length = 1;
  int64_t blends = 0;
  for (const Reading& r : probe_) blends += r.earlier != r.later;
  for (std::size_t i = 1; i < probe_.size(); ++i) {
    const bool next = probe_[i].frame == probe_[i - 1].frame + 1;
    // A blend in the place of a repeat (a rate change that blends only
    // the frames it would show twice) holds on to the state before it.
    const bool same =
        probe_[i - 1].earlier == probe_[i - 1].later && probe_[i].earlier == probe_[i - 1].earlier;
    if (next && same) {
      ++length;
      continue;
    }
    if (next) runs.push_back(length);
    length = 1;
  }
  std::vector<int64_t> sorted = runs;
  std::sort(sorted.begin(), sorted.end());
  const int64_t median = sorted.empty() ? 0 : sorted[sorted.size() / 2];
  int64_t frames = 0, kept = 0;
  for (const int64_t run : runs) {
    if (median >= 2 ? run >= 2 * median : run > 2 * median) continue;
    frames += run;
    ++kept;
  }
  if (kept >= static_cast<int64_t>(kProbeFrames / 4)) {
    const double ratio = static_cast<double>(frames) / static_cast<double>(kept);
    // The card runs at one of the usual rates; the nearest within 3 % of
    // what the frames show is taken, else the capture's own.
    const double shown = capturePeriodMicros_ * ratio;
    double nearest = 0;
    for (const double fps : kCardRates) {
      if (std::abs(1e6 / fps / shown - 1) < std::abs(1e6 / nearest / shown - 1)) nearest = fps;
    }
    if (ratio > 1.1 && std::abs(1e6 / nearest / shown - 1) <= 0.03) {
      periodMicros_ = 1e6 / nearest;
      cadence_.cardPeriodMicros = periodMicros_;
      cadence_.ratio = periodMicros_ / capturePeriodMicros_;
      cadenceRepeats_ = static_cast<int64_t>(std::ceil(cadence_.ratio - 1e-6)) - 1;
    }
    const double r = cadence_.ratio;
    cadence_.name = std::abs(r - 1) < 0.01      ? "none"
                    : std::abs(r - 2) < 0.01    ? "2:2"
                    : std::abs(r - 1.25) < 0.01 ? "3:2"
                    : std::abs(r - 1.2) < 0.01  ? "6:5"
                                                : std::to_string(std::lround(r * 100)) + ":100";
  }
  if (static_cast<double>(blends) >= kBlendedShare * static_cast<double>(probe_.size())) {
    cadence_.name = "blended";
    cadence_.blended = true;
  }
  aliasBeats_ = kMaxAliasBeats;
  for (int64_t b = 1; b < kMaxAliasBeats; ++b) {
    const double r = wrap(static_cast<double>(b) * periodMicros_, turnMicros_);
    if (std::min(r, turnMicros_ - r) <= kAliasToleranceMicros) {
      aliasBeats_ = b;
      break;
    }
  }
  for (const Reading& r : probe_) place(r);
  probe_.clear();
  probe_.shrink_to_fit();
}

bool SweepTiming::fits(int64_t beat, double from, double to, double* newFrom, double* newTo) const {
  // The run's first frame, seen from this one `beat` beats later.
  double lo = from - static_cast<double>(beat) * periodMicros_;
  double hi = to - static_cast<double>(beat) * periodMicros_;
  const double shift =
      std::round((0.5 * (from_ + to_) - 0.5 * (lo + hi)) / turnMicros_) * turnMicros_;
  lo = std::max(lo + shift, from_);
  hi = std::min(hi + shift, to_);
  if (lo > hi) return false;
  *newFrom = lo;
  *newTo = hi;
  return true;
}

void SweepTiming::addEvent(const TimingEvent& event) {
  if (result_.events.size() < kMaxEvents) result_.events.push_back(event);
}

void SweepTiming::endFreeze() {
  if (freezeFrame_ >= 0 && freezeLength_ > cadenceRepeats_ && result_.freezes.size() < kMaxFreezes)
    result_.freezes.push_back({freezeFrame_, freezeLength_});
  freezeFrame_ = -1;
  freezeLength_ = 0;
}

void SweepTiming::startRun(int64_t frame, double from, double to) {
  inRun_ = true;
  lastFrame_ = frame;
  lastBeat_ = 0;
  from_ = from;
  to_ = to;
}

void SweepTiming::place(const Reading& reading) {
  const int64_t frame = reading.frame;
  const SweepState& earlier = model_.sweepStates[static_cast<std::size_t>(reading.earlier)];
  const SweepState& later = model_.sweepStates[static_cast<std::size_t>(reading.later)];
  // In a blended capture a frame that reads as one state may still hold a
  // little of its neighbour: its moment may lie a little either side.
  const double slack =
      kSlackMicros + (cadence_.blended ? kBlendedSlackShare * capturePeriodMicros_ : 0);
  const double from = static_cast<double>(earlier.startMicros) - slack;
  double to = static_cast<double>(later.startMicros + later.durationMicros) + slack;
  if (later.startMicros < earlier.startMicros) to += turnMicros_;
  if (!inRun_) {
    startRun(frame, from, to);
    return;
  }
  const int64_t frames = frame - lastFrame_;
  // The card's frames that the capture's frames stand for.
  const int64_t beats =
      frames == 1 ? 1 : std::llround(static_cast<double>(frames) / cadence_.ratio);
  double newFrom = 0, newTo = 0;
  if (fits(lastBeat_ + beats, from, to, &newFrom, &newTo)) {
    // On the beat, with any frames not read between kept to it.
    endFreeze();
    lastBeat_ += beats;
  } else if (frames == 1 && fits(lastBeat_, from, to, &newFrom, &newTo)) {
    if (freezeFrame_ < 0) freezeFrame_ = frame;
    ++freezeLength_;
    // The cadence's own repeats are no fault; those beyond it are.
    if (freezeLength_ > cadenceRepeats_) {
      ++result_.repeated;
      addEvent({TimingEvent::Kind::Repeated, frame, 1, frame, true});
    }
  } else {
    closeRun(frame);
    startRun(frame, from, to);
    return;
  }
  from_ = newFrom;
  to_ = newTo;
  lastFrame_ = frame;
}

void SweepTiming::closeRun(int64_t frame) {
  // The run that ends here also sizes the gap before it.
  if (pending_) resolve(*pending_, from_, to_);
  const double beatMicros = static_cast<double>(lastBeat_) * periodMicros_;
  pending_ = Gap{lastFrame_, frame, from_ + beatMicros, to_ + beatMicros,
                 freezeFrame_ >= 0 ? freezeLength_ : 0};
  if (cadence_.ratio > 1) pending_->repeatsBefore = 0;
  endFreeze();
}

void SweepTiming::resolve(const Gap& gap, double timeBFrom, double timeBTo) {
  const int64_t frames = std::max<int64_t>(
      1, std::llround(static_cast<double>(gap.frameB - gap.frameA) / cadence_.ratio));
  // The card time that passed between the two frames lies in
  // [least, least + width], give or take whole turns of the sweep.
  const double least = timeBFrom - gap.timeATo;
  const double width = timeBTo - gap.timeAFrom - least;
  int64_t fitting = 0;
  int64_t first = -1;
  for (int64_t b = 0; b < frames + aliasBeats_; ++b) {
    if (wrap(static_cast<double>(b) * periodMicros_ - least, turnMicros_) <= width) {
      if (first < 0) first = b;
      ++fitting;
    }
  }
  // Frames frozen just before the gap stood for the time that passed.
  const int64_t shown = frames + gap.repeatsBefore;
  if (fitting == 1) {
    if (first > shown) {
      const int64_t lost = first - shown;
      result_.dropped += lost;
      addEvent({TimingEvent::Kind::Dropped, gap.frameB, static_cast<int>(lost), gap.frameA, true});
    }
    return;
  }
  const int64_t atLeast = std::max<int64_t>(0, first - shown);
  result_.dropped += atLeast;
  ++result_.unresolved;
  addEvent({TimingEvent::Kind::Dropped, gap.frameB, static_cast<int>(atLeast), gap.frameA, false});
}

SweepTiming::Result SweepTiming::finish() {
  if (!probed_) probe();
  endFreeze();
  if (pending_) resolve(*pending_, from_, to_);
  pending_.reset();
  // Gaps are sized only when the run after them ends: the events in frame order.
  std::stable_sort(result_.events.begin(), result_.events.end(),
                   [](const TimingEvent& a, const TimingEvent& b) { return a.frame < b.frame; });
  return result_;
}
