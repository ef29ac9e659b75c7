// The watch: one capture check an interval, its line, and totals kept as sums and extremes.
#include "watch_loop.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <utility>
#include <vector>

#include "capture_check.h"

namespace {

// The tallest frame that counts as standard definition (576i/576p).
constexpr int kLastStandardDefinitionLine = 576;
// Failures kept for the last line, the first of each kind.
constexpr std::size_t kMaxFailures = 20;
// How long after an interval's end its sound is waited for: the sound's
// lag allowed past the end, and the picture's time past it at the longest.
constexpr double kSoundLagSec = 0.5;
constexpr double kLongestWaitSec = 3.0;
// Tone onsets held ahead of the picture at most (about a quarter of an hour).
constexpr std::size_t kMaxOnsetsAhead = 1000;

std::string format(const char* pattern, double value) {
  char text[64];
  std::snprintf(text, sizeof text, pattern, value);
  return text;
}

std::string jsonNumber(double value, const char* pattern = "%.2f") {
  return std::isfinite(value) ? format(pattern, value) : "null";
}

double longestMs(const std::vector<FreezeSpan>& spans, double periodMs) {
  int64_t longest = 0;
  for (const FreezeSpan& span : spans) longest = std::max(longest, span.frames);
  return static_cast<double>(longest) * periodMs;
}

// The figures of one interval, or of the watch so far.
struct Figures {
  int64_t frames = 0;
  int64_t framesWithCard = 0;
  bool timed = false;  // dropped and repeated were measured
  // Intervals with the card whose frames could not be timed (totals only).
  int64_t untimedIntervals = 0;
  int64_t dropped = 0;
  int64_t repeated = 0;
  int64_t unresolvedGaps = 0;
  int64_t freezes = 0;
  double longestFreezeMs = 0;
  int64_t blackFrames = 0;
  double longestBlackMs = 0;
  int64_t tones = 0;
  double avOffsetMs = NAN;
  double driftMsPerMinute = NAN;
  double black = NAN;
  double white = NAN;
};

// The totals: sums and extremes, and the least-squares line through the
// intervals' offsets (weighted by their tones) for the drift.
struct Totals {
  Figures f;
  double worstOffsetMs = 0;
  double sw = 0, st = 0, so = 0, stt = 0, sto = 0;
  int64_t intervals = 0;
  int64_t intervalsWithCard = 0;
  std::vector<std::string> failures;

  void add(const Figures& i, double midSec) {
    ++intervals;
    f.frames += i.frames;
    f.framesWithCard += i.framesWithCard;
    if (i.framesWithCard > 0) ++intervalsWithCard;
    f.timed = f.timed || i.timed;
    if (i.framesWithCard > 0 && !i.timed) ++f.untimedIntervals;
    f.dropped += i.dropped;
    f.repeated += i.repeated;
    f.unresolvedGaps += i.unresolvedGaps;
    f.freezes += i.freezes;
    f.longestFreezeMs = std::max(f.longestFreezeMs, i.longestFreezeMs);
    f.blackFrames += i.blackFrames;
    f.longestBlackMs = std::max(f.longestBlackMs, i.longestBlackMs);
    if (std::isfinite(i.black)) {
      f.black = i.black;
      f.white = i.white;
    }
    if (i.tones > 0 && std::isfinite(i.avOffsetMs)) {
      const double w = static_cast<double>(i.tones);
      f.tones += i.tones;
      sw += w;
      st += w * midSec;
      so += w * i.avOffsetMs;
      stt += w * midSec * midSec;
      sto += w * midSec * i.avOffsetMs;
      f.avOffsetMs = so / sw;
      if (std::abs(i.avOffsetMs) > std::abs(worstOffsetMs)) worstOffsetMs = i.avOffsetMs;
      const double d = sw * stt - st * st;
      if (intervals > 1 && d > 1e-9 * sw * sw) f.driftMsPerMinute = (sw * sto - st * so) / d * 60;
    }
  }
};

Figures figuresOf(const CheckSummary& s) {
  Figures f;
  const double periodMs =
      1000.0 * static_cast<double>(s.stream.rateDen) / static_cast<double>(s.stream.rateNum);
  f.frames = s.frames;
  f.framesWithCard = s.framesWithCard;
  f.timed = s.timingSource != "none";
  f.dropped = s.dropped;
  f.repeated = s.repeated;
  f.unresolvedGaps = s.unresolvedGaps;
  f.freezes = static_cast<int64_t>(s.freezes.size());
  f.longestFreezeMs = longestMs(s.freezes, periodMs);
  f.blackFrames = s.blackFrames;
  f.longestBlackMs = longestMs(s.blacks, periodMs);
  f.tones = s.tonesMatched;
  if (s.tonesMatched > 0) f.avOffsetMs = s.avOffsetMs;
  if (s.driftMeasured) f.driftMsPerMinute = s.driftMsPerMinute;
  if (s.framesMeasured > 0) {
    f.black = s.measures.black;
    f.white = s.measures.white;
  }
  return f;
}

std::string textFigures(const Figures& f) {
  std::string t = std::to_string(f.frames) + " frames";
  if (f.framesWithCard == 0) return t + ", no card";
  if (f.timed) {
    t += ", " + std::string(f.unresolvedGaps > 0 ? "at least " : "") + std::to_string(f.dropped) +
         " dropped, " + std::to_string(f.repeated) + " repeated";
    if (f.untimedIntervals > 0)
      t += " (" + std::to_string(f.untimedIntervals) +
           (f.untimedIntervals == 1 ? " interval" : " intervals") + " not timed)";
  } else {
    t += ", timing not measured";
  }
  if (f.freezes > 0)
    t += ", " + std::to_string(f.freezes) + " freezes (longest " +
         format("%.0f", f.longestFreezeMs) + " ms)";
  if (f.blackFrames > 0) t += ", black " + format("%.0f", f.longestBlackMs) + " ms at longest";
  if (std::isfinite(f.avOffsetMs)) {
    t += ", a/v " + format("%+.1f", f.avOffsetMs) + " ms";
  } else {
    t += ", a/v not measured";
  }
  if (std::isfinite(f.driftMsPerMinute))
    t += ", drift " + format("%+.2f", f.driftMsPerMinute) + " ms/min";
  if (std::isfinite(f.black))
    t += ", levels " + format("%.1f", f.black) + "/" + format("%.1f", f.white);
  return t;
}

std::string jsonFigures(const Figures& f) {
  return "{\"frames\": " + std::to_string(f.frames) +
         ", \"framesWithCard\": " + std::to_string(f.framesWithCard) +
         ", \"timed\": " + (f.timed ? "true" : "false") +
         ", \"untimedIntervals\": " + std::to_string(f.untimedIntervals) +
         ", \"dropped\": " + std::to_string(f.dropped) +
         ", \"repeated\": " + std::to_string(f.repeated) +
         ", \"unresolvedGaps\": " + std::to_string(f.unresolvedGaps) +
         ", \"freezes\": " + std::to_string(f.freezes) +
         ", \"longestFreezeMs\": " + jsonNumber(f.longestFreezeMs, "%.0f") +
         ", \"blackFrames\": " + std::to_string(f.blackFrames) +
         ", \"longestBlackMs\": " + jsonNumber(f.longestBlackMs, "%.0f") +
         ", \"tonesMatched\": " + std::to_string(f.tones) +
         ", \"avOffsetMs\": " + jsonNumber(f.avOffsetMs) +
         ", \"driftMsPerMinute\": " + jsonNumber(f.driftMsPerMinute, "%.3f") +
         ", \"black\": " + jsonNumber(f.black, "%.1f") +
         ", \"white\": " + jsonNumber(f.white, "%.1f") + "}";
}

std::string jsonText(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// The bounds over the whole watch that no interval alone can break: the
// sums of dropped and repeated frames; and those that were never measured.
void judgeTotals(const Totals& t, const CheckBounds& b, std::vector<std::string>* failures) {
  const Figures& f = t.f;
  if ((b.maxDropped || b.maxRepeated) && !f.timed)
    failures->push_back("frames dropped and repeated not measured (no seconds or sweep read)");
  if (b.maxDropped && f.timed && f.dropped > *b.maxDropped)
    failures->push_back(std::to_string(f.dropped) + " frames dropped in all, more than " +
                        std::to_string(*b.maxDropped));
  if (b.maxRepeated && f.timed && f.repeated > *b.maxRepeated)
    failures->push_back(std::to_string(f.repeated) + " frames repeated in all, more than " +
                        std::to_string(*b.maxRepeated));
  if (b.maxAvOffsetMs && f.tones == 0)
    failures->push_back("A/V offset not measured (no time-signal tone matched a seconds digit)");
  if (b.maxDriftMsPerMinute && std::isfinite(f.driftMsPerMinute) &&
      std::abs(f.driftMsPerMinute) > *b.maxDriftMsPerMinute)
    failures->push_back("A/V drift " + format("%+.2f", f.driftMsPerMinute) +
                        " ms a minute over the watch is beyond " +
                        format("%.2f", *b.maxDriftMsPerMinute));
}

}  // namespace

bool writeOut(const std::string& text) {
  errno = 0;
  if (std::fputs(text.c_str(), stdout) < 0 || std::fflush(stdout) != 0) {
    std::fprintf(stderr, "miranox-verify: cannot write standard output: %s\n",
                 std::strerror(errno != 0 ? errno : EIO));
    return false;
  }
  return true;
}

int watchCapture(CaptureInput* input, const CardModel& model, const WatchSettings& settings) {
  const Y4mStreamInfo& info = input->info();
  const ExpectedMatrix matrix = settings.matrix.value_or(
      info.height > kLastStandardDefinitionLine ? ExpectedMatrix::Bt709 : ExpectedMatrix::Bt601);
  // Drift is told over the watch; an interval is too short for it.
  CheckBounds intervalBounds = settings.bounds;
  intervalBounds.maxDriftMsPerMinute.reset();
  intervalBounds.maxDropped.reset();
  intervalBounds.maxRepeated.reset();
  intervalBounds.maxAvOffsetMs.reset();
  const double periodSec = static_cast<double>(info.rateDen) / static_cast<double>(info.rateNum);
  Totals totals;
  // The interval under way, and the one before while its sound comes in: a
  // container may carry the sound up to a second or so after the picture.
  struct Interval {
    std::unique_ptr<CaptureCheck> check;
    double startSec = 0;
    double endSec = 0;
    bool carried = false;  // its first frame is the last of the one before
  };
  Interval current;
  std::optional<Interval> waiting;
  Picture picture;
  Picture last;  // the frame before, carried into the next interval
  double atSec = 0;
  double lastSec = 0;
  double watchStartSec = 0;
  std::deque<double> onsets;  // of the sound read ahead of the picture
  std::string error;

  const auto close = [&](Interval& interval) -> bool {
    // The tones whose digit showed before the interval's end are its own:
    // a digit shown first by the frame at the end (the next interval's
    // first) is the next one's.
    WavOnsets own;
    own.sampleRate = input->sampleRate();
    own.channels = 1;
    const double endSec = interval.endSec - 0.5 * periodSec;
    while (!onsets.empty() && onsets.front() - kToneAfterDigitSec < endSec) {
      own.onsetsSec.push_back(onsets.front());
      onsets.pop_front();
    }
    const CheckSummary s =
        interval.check->finish(input->hasSound() ? std::optional<WavOnsets>(own) : std::nullopt);
    interval.check.reset();
    Figures f = figuresOf(s);
    // The frame carried in was counted by the interval before.
    if (interval.carried) {
      f.frames -= 1;
      f.framesWithCard = std::max<int64_t>(0, f.framesWithCard - 1);
    }
    if (s.framesWithCard > 0) {
      const Verdicts v = judge(s, matrix, intervalBounds);
      for (const std::string& failure : v.failures) {
        const bool known = std::find(totals.failures.begin(), totals.failures.end(), failure) !=
                           totals.failures.end();
        if (!known && totals.failures.size() < kMaxFailures) totals.failures.push_back(failure);
      }
      if (settings.bounds.maxAvOffsetMs && std::isfinite(f.avOffsetMs) &&
          std::abs(f.avOffsetMs) > *settings.bounds.maxAvOffsetMs &&
          totals.failures.size() < kMaxFailures)
        totals.failures.push_back("A/V offset " + format("%+.1f", f.avOffsetMs) + " ms at " +
                                  format("%.1f", interval.startSec - watchStartSec) +
                                  " s is beyond " + format("%.1f", *settings.bounds.maxAvOffsetMs) +
                                  " ms");
    }
    totals.add(f, (interval.startSec + interval.endSec) / 2);
    const std::string line =
        settings.json ? "{\"from\": " + format("%.3f", interval.startSec) +
                            ", \"to\": " + format("%.3f", interval.endSec) +
                            ", \"interval\": " + jsonFigures(f) +
                            ", \"total\": " + jsonFigures(totals.f) + "}\n"
                      : format("%9.1f s", interval.endSec - watchStartSec) + "  last " +
                            textFigures(f) + "\n            total " + textFigures(totals.f) + "\n";
    return writeOut(line);
  };
  // The interval before is closed once the sound has passed its end by the
  // lag allowed, or the picture has by the longest wait.
  const auto soundIn = [&](const Interval& interval) {
    return !input->hasSound() || input->soundReachedSec() >= interval.endSec + kSoundLagSec ||
           atSec >= interval.endSec + kLongestWaitSec;
  };

  bool first = true;
  while (input->readFrame(&picture, &atSec, &error)) {
    if (first) {
      watchStartSec = current.startSec = atSec;
      current.check = std::make_unique<CaptureCheck>(model, info);
      first = false;
    } else if (atSec - current.startSec >= settings.intervalSec) {
      if (waiting && !close(*waiting)) return -1;
      current.endSec = atSec;
      waiting = std::move(current);
      current = Interval{std::make_unique<CaptureCheck>(model, info), atSec, 0, true};
      current.check->takeFrame(last, lastSec);
    }
    current.check->takeFrame(picture, atSec);
    lastSec = atSec;
    for (const double onset : input->takeOnsets()) onsets.push_back(onset);
    // Sound far ahead of the picture is not held on end.
    while (onsets.size() > kMaxOnsetsAhead) onsets.pop_front();
    if (waiting && soundIn(*waiting)) {
      if (!close(*waiting)) return -1;
      waiting.reset();
    }
    std::swap(picture, last);
  }
  if (!error.empty()) std::fprintf(stderr, "miranox-verify: %s\n", error.c_str());
  for (const double onset : input->takeOnsets()) onsets.push_back(onset);
  if (waiting && !close(*waiting)) return -1;
  if (current.check && current.check->framesTaken() > (current.carried ? 1 : 0)) {
    current.endSec = lastSec + 1e-6;
    if (!close(current)) return -1;
  }
  judgeTotals(totals, settings.bounds, &totals.failures);
  std::string end;
  if (settings.json) {
    end = "{\"end\": true, \"intervals\": " + std::to_string(totals.intervals) +
          ", \"total\": " + jsonFigures(totals.f) +
          ", \"worstAvOffsetMs\": " + jsonNumber(totals.worstOffsetMs) + ", \"failures\": [";
    for (std::size_t i = 0; i < totals.failures.size(); ++i)
      end += (i ? ", " : "") + jsonText(totals.failures[i]);
    end += "]}\n";
  } else {
    end = "miranox-verify: watched " + std::to_string(totals.intervals) +
          " intervals: " + textFigures(totals.f) + "\n";
    for (const std::string& failure : totals.failures) end += "FAIL: " + failure + "\n";
  }
  if (!writeOut(end)) return -1;
  if (totals.intervalsWithCard == 0) return 3;
  return totals.failures.empty() ? 0 : 1;
}
