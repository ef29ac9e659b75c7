// The measures of every frame, the seconds and the sweep read frame by frame, and the summary.
#include "capture_check.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "gfx/ident_drawing.h"

namespace {

// The sweep counts as running when most frames show it off its plain state.
constexpr double kSweepRunningShare = 0.3;

// Measures that a frame may lack (NaN), each averaged over the frames that have it.
constexpr int kOptionalMeasures = 7;

void addMeasures(CardMeasures* sum, const CardMeasures& m, int64_t* edgeCounts) {
  for (int i = 0; i < kGreySteps; ++i) {
    sum->steps[static_cast<std::size_t>(i)] += m.steps[static_cast<std::size_t>(i)];
    sum->sentLuma[static_cast<std::size_t>(i)] = m.sentLuma[static_cast<std::size_t>(i)];
  }
  sum->black += m.black;
  sum->white += m.white;
  sum->bt601Error += m.bt601Error;
  sum->bt709Error += m.bt709Error;
  sum->noiseSigma += m.noiseSigma;
  for (int g = 0; g < kGratingGroups; ++g)
    sum->modulation[static_cast<std::size_t>(g)] += m.modulation[static_cast<std::size_t>(g)];
  double* sums[kOptionalMeasures] = {
      &sum->lumaEdgeAcross, &sum->chromaEdgeAcross, &sum->lumaEdgeDown, &sum->chromaEdgeDown,
      &sum->hueErrorDeg,    &sum->saturation,       &sum->chromaDelayPx};
  const double values[kOptionalMeasures] = {m.lumaEdgeAcross, m.chromaEdgeAcross, m.lumaEdgeDown,
                                            m.chromaEdgeDown, m.hueErrorDeg,      m.saturation,
                                            m.chromaDelayPx};
  for (int i = 0; i < kOptionalMeasures; ++i) {
    if (std::isfinite(values[i])) {
      *sums[i] += values[i];
      ++edgeCounts[i];
    }
  }
}

CardMeasures meanMeasures(CardMeasures sum, int64_t n, const int64_t* edgeCounts) {
  if (n == 0) return sum;
  const double d = static_cast<double>(n);
  for (double& v : sum.steps) v /= d;
  sum.black /= d;
  sum.white /= d;
  sum.bt601Error /= d;
  sum.bt709Error /= d;
  sum.noiseSigma /= d;
  for (double& v : sum.modulation) v /= d;
  double* sums[kOptionalMeasures] = {&sum.lumaEdgeAcross, &sum.chromaEdgeAcross, &sum.lumaEdgeDown,
                                     &sum.chromaEdgeDown, &sum.hueErrorDeg,      &sum.saturation,
                                     &sum.chromaDelayPx};
  for (int i = 0; i < kOptionalMeasures; ++i) {
    *sums[i] = edgeCounts[i] > 0 ? *sums[i] / static_cast<double>(edgeCounts[i]) : std::nan("");
  }
  return sum;
}

// The line through the tones' offsets (seconds) against their times, when
// they are enough (three, over a second and a half). A digit read a frame
// late puts one tone a frame off: the slope is the median of the slopes
// between tones half the run apart, the start the median of the offsets
// less it, so that a few such tones move neither.
double median(std::vector<double> values) {
  const std::size_t mid = values.size() / 2;
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(mid), values.end());
  if (values.size() % 2 == 1) return values[mid];
  const double upper = values[mid];
  return 0.5 * (upper + *std::max_element(values.begin(),
                                          values.begin() + static_cast<std::ptrdiff_t>(mid)));
}

void fitDrift(const std::vector<double>& times, const std::vector<double>& offsets,
              CheckSummary* s) {
  constexpr std::size_t kLeastTones = 3;
  constexpr double kLeastSpanSec = 1.5;
  if (times.size() < kLeastTones || times.back() - times.front() < kLeastSpanSec) return;
  const std::size_t half = (times.size() + 1) / 2;
  std::vector<double> slopes;
  for (std::size_t i = 0; i + half < times.size(); ++i) {
    if (times[i + half] > times[i])
      slopes.push_back((offsets[i + half] - offsets[i]) / (times[i + half] - times[i]));
  }
  if (slopes.empty()) return;
  const double slope = median(slopes);
  std::vector<double> starts;
  for (std::size_t i = 0; i < times.size(); ++i)
    starts.push_back(offsets[i] - slope * (times[i] - times.front()));
  s->driftMeasured = true;
  s->driftMsPerMinute = slope * 60e3;
  s->avStartMs = median(starts) * 1e3;
}

bool placementMoved(const CardPlacement& a, const CardPlacement& b) {
  return std::abs(a.offsetX - b.offsetX) > 1.0 || std::abs(a.offsetY - b.offsetY) > 1.0 ||
         std::abs(a.scaleX / b.scaleX - 1) > 0.005 || std::abs(a.scaleY / b.scaleY - 1) > 0.005;
}

// The grid black is told on: some 36 lines spread over the frame, and
// along them some 20000 pixels in all. Few lines keep the reads of a frame
// few (the lines between are passed over).
struct BlackGrid {
  int lineStride;
  int pixelStride;
};
BlackGrid blackGrid(int width, int height) {
  constexpr int kLines = 36;
  constexpr int64_t kPixels = 20000;
  const int lineStride = std::max(1, height / kLines);
  const int64_t lines = (height + lineStride - 1) / lineStride;
  return {lineStride, static_cast<int>(std::max<int64_t>(1, width * lines / kPixels))};
}

// Positive when a, b, c turn counterclockwise (time up, beats across).
double turn(int64_t ax, int64_t ay, int64_t bx, int64_t by, int64_t cx, int64_t cy) {
  return static_cast<double>(bx - ax) * static_cast<double>(cy - ay) -
         static_cast<double>(by - ay) * static_cast<double>(cx - ax);
}

}  // namespace

CaptureCheck::CaptureCheck(const CardModel& model, const Y4mStreamInfo& stream)
    : model_(model),
      sweepTiming_(model,
                   1e6 * static_cast<double>(stream.rateDen) / static_cast<double>(stream.rateNum)),
      fieldTiming_(model) {
  summary_.stream = stream;
  // The full measures once a second of video; the timing every frame.
  measureEvery_ =
      std::max<int64_t>(1, std::llround(static_cast<double>(stream.rateNum) / stream.rateDen));
}

double CaptureCheck::framePeriodSec() const {
  return static_cast<double>(summary_.stream.rateDen) / summary_.stream.rateNum;
}

void CaptureCheck::takeFrame(const Picture& picture) {
  takeFrame(picture, static_cast<double>(frame_) / (1.0 / framePeriodSec()));
}

void CaptureCheck::takeFrame(const Picture& picture, double timeSec) {
  lastTimeSec_ = frame_ > 0 ? frameTimeSec_ : timeSec - framePeriodSec();
  frameTimeSec_ = timeSec;
  const int64_t frame = frame_++;
  summary_.frames = frame_;
  if (placement_ && takeBlack(picture)) return;
  // A card seen the wrong way round is looked for again once a second.
  if (!placement_ && summary_.wrongWayRound && frame % measureEvery_ != 0) return;
  const bool measureNow = !placement_ || frame % measureEvery_ == 0;
  if (measureNow) {
    std::optional<CardPlacement> found =
        placement_ ? followCard(picture, model_, *placement_) : findCard(picture, model_);
    if (found && !placement_) {
      const OrientationCheck orientation = checkOrientation(picture, model_, *found);
      if (orientation.best != CardOrientation::Upright) {
        summary_.wrongWayRound = orientation;
        found.reset();
      } else if (const double deg = measureRotationDeg(picture, model_, *found);
                 std::abs(deg) > kMaxRotationDeg) {
        summary_.wrongWayRound = OrientationCheck{CardOrientation::Tilted, orientation.match, deg};
        found.reset();
      } else {
        summary_.rotationDeg = deg;
      }
    } else if (!found && !placement_ && !summary_.wrongWayRound && frame % measureEvery_ == 0) {
      // Once a second until the card shows: is it there the wrong way round?
      summary_.wrongWayRound = findTurnedCard(picture, model_);
    }
    if (found) {
      if (!placement_) {
        summary_.placement = *found;
        summary_.firstCardFrame = frame;
      } else if (placementMoved(*found, *placement_) &&
                 summary_.placementChanges.size() < kMaxPlacementChanges) {
        summary_.placementChanges.push_back({frame, *found});
      }
      placement_ = found;
      const CardMeasures m = measureCard(picture, model_, *found);
      black_ = m.black;
      white_ = m.white;
      // The templates in the luma the capture carries: a chain that
      // decodes the card as BT.709 changes the coloured bar the sweep runs in.
      matrix_ = m.bt709Error < m.bt601Error ? LumaMatrix::Bt709 : LumaMatrix::Bt601;
      addMeasures(&sum_, m, edgeCounts_);
      ++sumCount_;
    } else if (!placement_) {
      return;
    }
  }
  if (!placement_) return;
  ++summary_.framesWithCard;
  identTiming_.take(frame, readIdentNumber(picture, *placement_, black_, white_));
  takeSeconds(readSeconds(picture, model_, *placement_, black_, white_, matrix_));
  // The state before, and the one as far on again as the sweep moved then.
  const int states = static_cast<int>(model_.sweepStates.size());
  const int next =
      lastWhole_ >= 0 && beforeWhole_ >= 0
          ? ((2 * lastWhole_ - beforeWhole_) % std::max(1, states) + states) % std::max(1, states)
          : -1;
  const int state =
      readSweep(picture, model_, *placement_, black_, white_, matrix_, -1, {next, lastWhole_});
  beforeWhole_ = lastWhole_;
  lastWhole_ = state;
  // Fields at two moments comb the bar, so that the frame reads as no state;
  // the first field in time then times the frame. A frame read whole is
  // looked at field by field only now and then (and always when the header
  // says interlaced), which is enough to tell progressive.
  const char order = summary_.stream.interlace;
  const bool interlaced = order == 't' || order == 'b';
  if (state < 0 || interlaced || frame % measureEvery_ == 0) {
    const int first = fieldTiming_.take(picture, *placement_, black_, white_, matrix_);
    if (state >= 0 || first >= 0) {
      // A frame the header calls interlaced is timed by its first field
      // when the fields read: the whole frame may still pass for a state
      // where the two moments look alike (where one run meets the next).
      takeSweep(interlaced && first >= 0 ? first : state >= 0 ? state : first);
    } else if (!interlaced) {
      // Neither whole nor field by field: two frames blended into one?
      if (const std::optional<SweepBlend> blend =
              readSweepBlend(picture, model_, *placement_, black_, white_, matrix_))
        takeSweep(blend->earlier, blend->later, blend->weightLater);
    }
  } else {
    takeSweep(state);
  }
}

const std::vector<char>* CaptureCheck::linesWanted() {
  if (!placement_ || frame_ % measureEvery_ == 0) return nullptr;
  const CardPlacement& p = *placement_;
  if (!linesFor_ || std::memcmp(&*linesFor_, &p, sizeof p) != 0) {
    const int height = summary_.stream.height;
    lines_.assign(static_cast<std::size_t>(height), 0);
    const int stride = blackGrid(summary_.stream.width, height).lineStride;
    for (int y = 0; y < height; y += stride) lines_[static_cast<std::size_t>(y)] = 1;
    // Each box's lines and two more each side, which the bilinear samples
    // at its edges touch.
    const auto want = [&](double top, double bottom) {
      const int from = static_cast<int>(std::floor(p.captureY(top))) - 2;
      const int to = static_cast<int>(std::ceil(p.captureY(bottom))) + 2;
      for (int y = std::max(0, from); y <= std::min(height - 1, to); ++y)
        lines_[static_cast<std::size_t>(y)] = 1;
    };
    for (const CardBox& box : {kSweepBar, kSecondsBox}) want(box.y1, box.y2 + 1);
    // The ident's block code, read in every frame that shows it.
    want(identCodeCellTopPx(0), identCodeCellTopPx(kIdentCodeRows));
    linesFor_ = p;
  }
  return &lines_;
}

bool CaptureCheck::takeBlack(const Picture& picture) {
  // As ffmpeg's blackdetect: black when nearly every pixel lies within a
  // tenth of the range above the black level. Some twenty thousand pixels
  // in an even grid are enough to tell.
  const double threshold = black_ + 0.1 * (white_ - black_);
  const BlackGrid grid = blackGrid(picture.width, picture.height);
  int64_t samples = 0, dark = 0;
  for (int y = 0; y < picture.height; y += grid.lineStride) {
    const uint8_t* line = picture.luma.data() + static_cast<std::size_t>(y) * picture.width;
    for (int x = 0; x < picture.width; x += grid.pixelStride, ++samples)
      dark += line[x] <= threshold;
  }
  const bool black = samples > 0 && dark >= 0.98 * static_cast<double>(samples);
  const int64_t frame = frame_ - 1;
  if (black) {
    if (blackFrom_ < 0) blackFrom_ = frame;
    ++summary_.blackFrames;
  } else {
    endBlack(frame);
  }
  return black;
}

void CaptureCheck::endBlack(int64_t frame) {
  if (blackFrom_ >= 0 && summary_.blacks.size() < kMaxBlackSpans)
    summary_.blacks.push_back({blackFrom_, frame - blackFrom_});
  blackFrom_ = -1;
}

void CaptureCheck::takeSeconds(int value) {
  const int64_t frame = frame_ - 1;
  if (value == kSecondsUnread || value == kSecondsBlank) {
    secondsBroken_ = true;
    return;
  }
  ++summary_.secondsRead;
  if (lastSeconds_ >= 0 && value != lastSeconds_) {
    changes_.push_back({frame, frameTimeSec_, lastTimeSec_, value, (value - lastSeconds_ + 60) % 60,
                        lastSecondsFrame_ == frame - 1, !secondsBroken_});
    secondsBroken_ = false;
  }
  lastSeconds_ = value;
  lastSecondsFrame_ = frame;
}

void CaptureCheck::takeSweep(int state, int later, double weightLater) {
  const int64_t frame = frame_ - 1;
  if (state < 0) return;
  if (later < 0) later = state;
  ++sweepFrames_;
  if (state != 0 || later != 0) ++sweepMoving_;
  // The plain bar shows before the sweep starts too: timing begins with
  // the first frame that shows the sweep under way.
  if (sweepFirstFrame_ < 0 && state == 0 && later == 0) return;
  const int64_t run = std::max<int64_t>(1, model_.sweepRunMicros);
  const int64_t start = model_.sweepStates[static_cast<std::size_t>(state)].startMicros;
  const int64_t ahead =
      ((model_.sweepStates[static_cast<std::size_t>(later)].startMicros - start) % run + run) % run;
  // A blend's moment lies between its two states by their weights.
  const int64_t micros = (start + std::llround(weightLater * static_cast<double>(ahead))) % run;
  const double periodMicros = framePeriodSec() * 1e6;
  if (lastSweepFrame_ == frame - 1 && model_.sweepRunMicros > 0) {
    const int64_t run = model_.sweepRunMicros;
    const int64_t delta = ((micros - lastSweepMicros_) % run + run) % run;
    const int64_t beats = std::llround(static_cast<double>(delta) / periodMicros);
    sweepTimeMicros_ += delta;
    if (beats == 1) {
      minInterval_ = std::min(minInterval_, delta / 1000.0);
      maxInterval_ = std::max(maxInterval_, delta / 1000.0);
    }
    sweepBeats_ += beats;
    addBeatPoint({sweepBeats_, sweepTimeMicros_});
  } else if (sweepFirstFrame_ < 0) {
    sweepFirstFrame_ = frame;
    addBeatPoint({0, 0});
  }
  sweepTiming_.take(frame, state, later);
  lastSweepFrame_ = frame;
  lastSweepMicros_ = micros;
  lastSweepState_ = state;
}

void CaptureCheck::addBeatPoint(BeatPoint p) {
  // Beats never go back; at the same beat the upper hull keeps the latest
  // time and the lower hull the earliest.
  const auto add = [&p](std::vector<BeatPoint>& hull, bool upper) {
    if (!hull.empty() && hull.back().beat == p.beat) {
      if (upper ? p.micros <= hull.back().micros : p.micros >= hull.back().micros) return;
      hull.pop_back();
    }
    while (hull.size() >= 2) {
      const BeatPoint& a = hull[hull.size() - 2];
      const BeatPoint& b = hull.back();
      const double t = turn(a.beat, a.micros, b.beat, b.micros, p.beat, p.micros);
      if (upper ? t < 0 : t > 0) break;
      hull.pop_back();
    }
    hull.push_back(p);
  };
  add(upperHull_, true);
  add(lowerHull_, false);
}

double CaptureCheck::beatSpreadMicros() const {
  if (upperHull_.size() < 2) return 0;
  // The spread about the beat at slope s (microseconds per beat).
  const auto spread = [this](double s) {
    double high = -1e300, low = 1e300;
    for (const BeatPoint& p : upperHull_) high = std::max(high, p.micros - s * p.beat);
    for (const BeatPoint& p : lowerHull_) low = std::min(low, p.micros - s * p.beat);
    return high - low;
  };
  // The spread is convex in the slope and least at the slope of a hull
  // edge: the narrowest band of an even beat that holds every frame.
  double least = 1e300;
  for (const std::vector<BeatPoint>* hull : {&upperHull_, &lowerHull_}) {
    for (std::size_t i = 1; i < hull->size(); ++i) {
      const BeatPoint& a = (*hull)[i - 1];
      const BeatPoint& b = (*hull)[i];
      least = std::min(least, spread(static_cast<double>(b.micros - a.micros) /
                                     static_cast<double>(b.beat - a.beat)));
    }
  }
  return least;
}

CheckSummary CaptureCheck::finish(const std::optional<WavOnsets>& wav) {
  CheckSummary& s = summary_;
  endBlack(frame_);
  s.fields = fieldTiming_.result();
  s.measures = meanMeasures(sum_, sumCount_, edgeCounts_);
  s.framesMeasured = sumCount_;
  s.secondChanges = static_cast<int64_t>(changes_.size());
  const double fps = 1.0 / framePeriodSec();

  const bool sweepRunning =
      sweepFrames_ > 0 &&
      sweepMoving_ >= kSweepRunningShare * static_cast<double>(s.framesWithCard);
  if (sweepRunning) {
    s.timingSource = "sweep";
    SweepTiming::Result timing = sweepTiming_.finish();
    s.dropped = timing.dropped;
    s.repeated = timing.repeated;
    s.unresolvedGaps = timing.unresolved;
    s.cadence = sweepTiming_.cadence();
    s.events = std::move(timing.events);
    s.freezes = std::move(timing.freezes);
    s.minIntervalMs = minInterval_ < 1e17 ? minInterval_ : 0;
    s.maxIntervalMs = maxInterval_;
    s.judderMs = beatSpreadMicros() / 1000.0;
    s.sweepStepMs = static_cast<double>(model_.sweepRunMicros) / 1000.0 /
                    static_cast<double>(model_.sweepStates.size());
    if (sweepTimeMicros_ > 0)
      s.measuredFps = (lastSweepFrame_ - sweepFirstFrame_) / (sweepTimeMicros_ / 1e6);
  } else if (changes_.size() >= 2) {
    int64_t seconds = 0;
    int64_t frames = 0;
    for (std::size_t i = 1; i < changes_.size(); ++i) {
      const SecondChange& a = changes_[i - 1];
      const SecondChange& b = changes_[i];
      // Only whole seconds seen from their first frame to the next one's
      // are counted: a field that becomes readable mid-second says nothing
      // of the frames before it.
      if (!a.atBoundary || !b.atBoundary || !b.unbroken) continue;
      s.timingSource = "seconds";
      seconds += b.seconds;
      frames += b.frame - a.frame;
      // A second holds floor(fps) or ceil(fps) frames when none is lost.
      const int64_t shown = b.frame - a.frame;
      const double expected = fps * b.seconds;
      const int64_t least = static_cast<int64_t>(std::floor(expected + 1e-9));
      const int64_t most = static_cast<int64_t>(std::ceil(expected - 1e-9));
      TimingEvent event{TimingEvent::Kind::Dropped, b.frame, 0, a.frame};
      if (shown < least) {
        event.count = static_cast<int>(least - shown);
        s.dropped += event.count;
      } else if (shown > most) {
        event.kind = TimingEvent::Kind::Repeated;
        event.count = static_cast<int>(shown - most);
        s.repeated += event.count;
      }
      if (event.count > 0 && s.events.size() < kMaxEvents) s.events.push_back(event);
    }
    if (seconds > 0) s.measuredFps = static_cast<double>(frames) / static_cast<double>(seconds);
  }

  // The ident's numbers, where most frames show them, count every frame;
  // a capture faster than the card that the sweep found a cadence in keeps
  // the sweep's count, where the cadence's repeats are no repeated frames.
  s.identFramesRead = identTiming_.framesRead();
  const bool cadence = s.timingSource == "sweep" && s.cadence.name != "none";
  if (s.identFramesRead >= 2 && 2 * s.identFramesRead >= s.framesWithCard && !cadence) {
    s.timingSource = "ident";
    s.dropped = identTiming_.dropped();
    s.repeated = identTiming_.repeated();
    s.unresolvedGaps = 0;
    s.events = identTiming_.events();
    s.identFirst = identTiming_.firstNumber();
    s.identLast = identTiming_.lastNumber();
    const int64_t frames = identTiming_.lastFrame() - identTiming_.firstFrame();
    // Frames of the capture per second of the card's frames (numbered at
    // the capture's rate): below the rate when frames were dropped.
    if (identTiming_.numbersSpanned() > 0)
      s.measuredFps =
          fps * static_cast<double>(frames) / static_cast<double>(identTiming_.numbersSpanned());
  }

  if (wav) {
    s.haveWav = true;
    s.wav = *wav;
    // Each onset against the change of digit 100 ms before it: the digit
    // showed somewhere after the frame before the change and by the frame
    // of the change, so each pair bounds the offset from below and above.
    std::vector<double> lower;
    std::vector<double> toneTimes;
    double upper = 1e18;
    for (const double onset : wav->onsetsSec) {
      // The changes come in frame order: the nearest is one of the two
      // around the moment the digit should have shown.
      const double digitAt = onset - kToneAfterDigitSec;
      const auto next =
          std::lower_bound(changes_.begin(), changes_.end(), digitAt,
                           [](const SecondChange& c, double t) { return c.timeSec < t; });
      const SecondChange* best = nullptr;
      double bestGap = 0.5;
      for (auto c = next == changes_.begin() ? next : next - 1; c != changes_.end() && c <= next;
           ++c) {
        const double gap = std::abs(digitAt - c->timeSec);
        if (gap < bestGap) {
          bestGap = gap;
          best = &*c;
        }
      }
      if (best == nullptr) continue;
      lower.push_back(digitAt - best->timeSec);
      toneTimes.push_back(onset);
      upper = std::min(upper, digitAt - best->beforeSec);
    }
    s.tonesMatched = static_cast<int64_t>(lower.size());
    fitDrift(toneTimes, lower, &s);
    if (!lower.empty()) {
      std::sort(lower.begin(), lower.end());
      const double tightest = lower.back();
      // Bounds that agree give the tightest; else (a chain that moves the
      // sound about) the median.
      const double offset = tightest <= upper ? tightest : lower[lower.size() / 2];
      s.avOffsetMs = offset * 1000.0;
      s.avSpreadMs = (lower.back() - lower.front()) * 1000.0;
    }
  }
  return s;
}
