// Verdicts from the measures, and the report as text and as JSON.
#include "verify_report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <sstream>

namespace {

// Grey steps further than this (a share of the swing) from the card's are
// not the card's curve; bar luma with a larger error fits neither matrix.
constexpr double kStepTolerance = 0.03;
// Signal to noise from which a capture counts as clean: 8-bit coding and a
// good encoder stay above it.
constexpr double kCleanSnrDb = 40;
// The bars' hue and saturation within these count as sent.
constexpr double kHueToleranceDeg = 3;
constexpr double kSaturationTolerance = 0.05;
// Chroma within this many capture pixels of luma counts as aligned.
constexpr double kChromaDelayTolerancePx = 0.5;
// A drift within this many ms a minute (about 17 ppm) is a steady clock.
constexpr double kSteadyDriftMsPerMinute = 1;
constexpr double kMatrixTolerance = 0.03;
// The swing of limited range read as full, and of full read as limited.
constexpr double kLimitedAsFull = 219.0 / 255.0;
constexpr double kFullAsLimited = 255.0 / 219.0;
constexpr double kSwingTolerance = 0.03;
// Levels within this many code values of the expected count as sent.
constexpr double kLevelTolerance = 5;
// A chroma edge this much wider (card pixels) than the luma edge shows a
// halved chroma resolution.
constexpr double kHalvedChromaExtra = 0.9;

std::string format(const char* pattern, double value) {
  char text[64];
  std::snprintf(text, sizeof text, pattern, value);
  // No "-0.0" or "+0.0": the sign of a value that rounds to zero is dropped.
  if ((text[0] == '-' || text[0] == '+') && std::strspn(text + 1, "0.") == std::strlen(text + 1))
    return text + 1;
  return text;
}

std::string number(double value, int decimals) {
  if (!std::isfinite(value)) return "null";
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  // No "-0.0": a value that rounds to zero has no sign.
  if (text[0] == '-' && std::strspn(text + 1, "0.") == std::strlen(text + 1)) return text + 1;
  return text;
}

std::string subsamplingName(bool halvedAcross, bool halvedDown) {
  return halvedAcross ? (halvedDown ? "4:2:0" : "4:2:2") : (halvedDown ? "4:4:0" : "4:4:4");
}

std::string fileChroma(const std::string& tag) {
  if (tag.rfind("420", 0) == 0) return "4:2:0";
  if (tag == "422") return "4:2:2";
  if (tag == "444") return "4:4:4";
  return "none";
}

bool halved(double chroma, double luma) {
  return std::isfinite(chroma) && std::isfinite(luma) && chroma - luma > kHalvedChromaExtra;
}

// The card's chroma shows a halving in a direction that the file's planes
// at this scale do not explain.
bool subsampledByChain(const Verdicts& v) {
  const auto across = [](const std::string& name) { return name == "4:2:0" || name == "4:2:2"; };
  const auto down = [](const std::string& name) { return name == "4:2:0" || name == "4:4:0"; };
  return (across(v.subsampling) && !across(v.expectedSubsampling)) ||
         (down(v.subsampling) && !down(v.expectedSubsampling));
}

// The card's width against its height as shown: the scales times the
// pixel aspect the stream gives (square when it gives none).
double displayAspect(const CheckSummary& s) {
  const double pixel = s.stream.pixelAspectNum > 0
                           ? static_cast<double>(s.stream.pixelAspectNum) /
                                 static_cast<double>(s.stream.pixelAspectDen)
                           : 1.0;
  return s.placement.scaleX / s.placement.scaleY * pixel;
}

double maxCut(const CardPlacement& p) {
  return std::max(std::max(p.cutLeft, p.cutRight), std::max(p.cutTop, p.cutBottom));
}

const char* expectedMatrixName(ExpectedMatrix m) {
  return m == ExpectedMatrix::Bt601 ? "BT.601" : "BT.709";
}

std::string headerFields(char tag) {
  return tag == 't'   ? "top first"
         : tag == 'b' ? "bottom first"
         : tag == 'p' ? "progressive"
         : tag == 'm' ? "mixed"
                      : "not stated";
}

// What the fields show: "interlaced, top first", "interlaced, bottom
// first", "progressive" or "unknown" (the sweep not read field by field).
std::string pictureFields(const CheckSummary& s) {
  const FieldTiming::Result& f = s.fields;
  if (f.framesRead == 0) return "unknown";
  // Most frames with both fields read show them at two moments.
  if (2 * f.framesApart <= f.framesRead) return "progressive";
  return 2 * f.topFirst >= f.framesApart ? "interlaced, top first" : "interlaced, bottom first";
}

std::string tonesText(int64_t n) { return std::to_string(n) + (n == 1 ? " tone" : " tones"); }

int64_t longestSpan(const std::vector<FreezeSpan>& spans) {
  int64_t longest = 0;
  for (const FreezeSpan& span : spans) longest = std::max(longest, span.frames);
  return longest;
}

// "N spans, longest L ms at frame F" or "none".
std::string spansText(const std::vector<FreezeSpan>& spans, double periodMs) {
  if (spans.empty()) return "none";
  const FreezeSpan* longest = &spans.front();
  for (const FreezeSpan& span : spans) {
    if (span.frames > longest->frames) longest = &span;
  }
  return std::to_string(spans.size()) + (spans.size() == 1 ? " span" : " spans") + ", longest " +
         number(static_cast<double>(longest->frames) * periodMs, 0) + " ms from frame " +
         std::to_string(longest->frame);
}

std::string spansJson(const std::vector<FreezeSpan>& spans, double periodMs) {
  std::string out = "[";
  for (std::size_t i = 0; i < spans.size(); ++i) {
    out += (i ? ", " : "") + std::string("{\"frame\": ") + std::to_string(spans[i].frame) +
           ", \"frames\": " + std::to_string(spans[i].frames) +
           ", \"ms\": " + number(static_cast<double>(spans[i].frames) * periodMs, 1) + "}";
  }
  return out + "]";
}

std::string eventsText(const CheckSummary& s) {
  std::string out;
  constexpr std::size_t kShown = 3;
  for (std::size_t i = 0; i < s.events.size(); ++i) {
    const TimingEvent& e = s.events[i];
    if (i == kShown) {
      out += ", ...";
      break;
    }
    if (!out.empty()) out += ", ";
    const bool exact = s.timingSource == "sweep";
    if (e.kind == TimingEvent::Kind::Dropped) {
      out += (e.resolved ? "" : "at least ") + std::to_string(e.count) + " dropped " +
             (exact ? "before frame " + std::to_string(e.frame)
                    : "in frames " + std::to_string(e.fromFrame) + ".." + std::to_string(e.frame));
    } else {
      out += exact ? "frame " + std::to_string(e.frame) + " repeated"
                   : std::to_string(e.count) + " repeated in frames " +
                         std::to_string(e.fromFrame) + ".." + std::to_string(e.frame);
    }
  }
  return out;
}

}  // namespace

Verdicts judge(const CheckSummary& s, ExpectedMatrix matrix, const CheckBounds& bounds) {
  Verdicts v;
  const CardMeasures& m = s.measures;
  v.range = s.stream.range == CodeRange::Full ? "full" : "limited";
  v.expectedBlack = s.stream.range == CodeRange::Full ? 0 : 16;
  v.expectedWhite = s.stream.range == CodeRange::Full ? 255 : 235;
  const double swing = (m.white - m.black) / (v.expectedWhite - v.expectedBlack);
  // Steps that no longer rise, or the ends at the code limits, are clipped.
  v.clipped = m.black <= 1 || m.white >= 254 || m.steps[1] - m.steps[0] < 3;
  if (std::abs(m.black - v.expectedBlack) <= kLevelTolerance &&
      std::abs(m.white - v.expectedWhite) <= kLevelTolerance) {
    v.levels = "ok";
  } else if (std::abs(swing - kLimitedAsFull) <= kSwingTolerance &&
             std::abs(m.black - (v.expectedBlack + v.expectedBlack * kLimitedAsFull)) <=
                 kLevelTolerance) {
    v.levels = "lifted";
  } else if (std::abs(swing - kFullAsLimited) <= kSwingTolerance &&
             m.black <= v.expectedBlack - v.expectedBlack * kFullAsLimited + kLevelTolerance) {
    v.levels = "crushed";
  } else {
    v.levels = "off";
  }
  // The steps between the ends against the card's curve: a chain that bends
  // the curve (gamma) keeps black and white where they were.
  const double range = std::max(1.0, m.white - m.black);
  double logSum = 0;
  int logCount = 0;
  for (int i = 1; i + 1 < kGreySteps; ++i) {
    const double shown = (m.steps[static_cast<std::size_t>(i)] - m.black) / range;
    const double sent = m.sentLuma[static_cast<std::size_t>(i)];
    v.stepError = std::max(v.stepError, std::abs(shown - sent));
    if (shown > 0.01 && shown < 0.99 && sent > 0.01 && sent < 0.99) {
      logSum += std::log(shown) / std::log(sent);
      ++logCount;
    }
  }
  v.gamma = logCount > 0 ? logSum / logCount : 1;
  v.snrDb = !std::isfinite(m.noiseSigma) ? std::nan("")
            : m.noiseSigma > 0 ? 20 * std::log10(std::max(1.0, m.white - m.black) / m.noiseSigma)
                               : std::numeric_limits<double>::infinity();
  v.matrix = m.bt601Error <= m.bt709Error ? "BT.601" : "BT.709";
  v.matrixFits = std::min(m.bt601Error, m.bt709Error) <= kMatrixTolerance;
  v.fileChroma = fileChroma(s.stream.chromaTag);
  if (v.fileChroma == "none") {
    v.subsampling = "none";
    v.expectedSubsampling = "none";
  } else {
    const bool fileAcross = v.fileChroma == "4:2:0" || v.fileChroma == "4:2:2";
    const bool fileDown = v.fileChroma == "4:2:0";
    const bool planesAcross = fileAcross && s.placement.scaleX < kChromaResolvedScale;
    const bool planesDown = fileDown && s.placement.scaleY < kChromaResolvedScale;
    v.expectedSubsampling = subsamplingName(planesAcross, planesDown);
    // The chroma is never finer than the file's planes carry (a chain that
    // blurs luma as much, such as a low rate, narrows the gap between them).
    v.subsampling = subsamplingName(planesAcross || halved(m.chromaEdgeAcross, m.lumaEdgeAcross),
                                    planesDown || halved(m.chromaEdgeDown, m.lumaEdgeDown));
  }
  (void)matrix;

  if (bounds.maxAvOffsetMs && s.tonesMatched > 0 &&
      std::abs(s.avOffsetMs) > *bounds.maxAvOffsetMs) {
    v.failures.push_back("A/V offset " + format("%+.1f", s.avOffsetMs) + " ms is beyond " +
                         format("%.1f", *bounds.maxAvOffsetMs) + " ms");
  }
  if (bounds.maxAvOffsetMs && s.tonesMatched == 0) {
    v.failures.push_back("A/V offset not measured (no time-signal tone matched a seconds digit)");
  }
  // A bound on a figure that was not measured cannot hold.
  const bool timed = s.timingSource != "none";
  if (bounds.maxDropped && !timed) {
    v.failures.push_back("dropped frames not measured (no seconds or sweep read)");
  } else if (bounds.maxDropped && s.dropped > *bounds.maxDropped) {
    v.failures.push_back((s.unresolvedGaps > 0 ? "at least " : "") + std::to_string(s.dropped) +
                         " frames dropped, more than " + std::to_string(*bounds.maxDropped));
  } else if (bounds.maxDropped && s.unresolvedGaps > 0) {
    v.failures.push_back(std::to_string(s.unresolvedGaps) +
                         " gaps in the frames that the picture cannot size (at least " +
                         std::to_string(s.dropped) + " dropped)");
  }
  if (bounds.maxRepeated && !timed) {
    v.failures.push_back("repeated frames not measured (no seconds or sweep read)");
  } else if (bounds.maxRepeated && s.repeated > *bounds.maxRepeated) {
    v.failures.push_back(std::to_string(s.repeated) + " frames repeated, more than " +
                         std::to_string(*bounds.maxRepeated));
  }
  const double periodMs =
      1000.0 * static_cast<double>(s.stream.rateDen) / static_cast<double>(s.stream.rateNum);
  if (bounds.maxFreezeMs && s.timingSource != "sweep") {
    v.failures.push_back("freezes not measured (the sweep did not run)");
  } else if (bounds.maxFreezeMs && longestSpan(s.freezes) * periodMs > *bounds.maxFreezeMs) {
    v.failures.push_back("a freeze of " + format("%.0f", longestSpan(s.freezes) * periodMs) +
                         " ms, longer than " + format("%.0f", *bounds.maxFreezeMs) + " ms");
  }
  if (bounds.maxBlackMs && longestSpan(s.blacks) * periodMs > *bounds.maxBlackMs) {
    v.failures.push_back("black for " + format("%.0f", longestSpan(s.blacks) * periodMs) +
                         " ms, longer than " + format("%.0f", *bounds.maxBlackMs) + " ms");
  }
  if (bounds.maxDriftMsPerMinute && !s.driftMeasured) {
    v.failures.push_back(
        "A/V drift not measured (fewer than three tones over a second and a half)");
  } else if (bounds.maxDriftMsPerMinute &&
             std::abs(s.driftMsPerMinute) > *bounds.maxDriftMsPerMinute) {
    v.failures.push_back("A/V drift " + format("%+.2f", s.driftMsPerMinute) +
                         " ms a minute is beyond " + format("%.2f", *bounds.maxDriftMsPerMinute));
  }
  if ((bounds.maxHueErrorDeg || bounds.maxSaturationErrorPct) && !std::isfinite(m.hueErrorDeg)) {
    v.failures.push_back("colour not measured (the capture has no chroma)");
  } else {
    if (bounds.maxHueErrorDeg && std::abs(m.hueErrorDeg) > *bounds.maxHueErrorDeg) {
      v.failures.push_back("hue off by " + format("%+.1f", m.hueErrorDeg) + " degrees, more than " +
                           format("%.1f", *bounds.maxHueErrorDeg));
    }
    const double saturationError = (m.saturation - 1) * 100;
    if (bounds.maxSaturationErrorPct && std::abs(saturationError) > *bounds.maxSaturationErrorPct) {
      v.failures.push_back("saturation off by " + format("%+.1f", saturationError) +
                           " %, more than " + format("%.1f", *bounds.maxSaturationErrorPct));
    }
  }
  if (bounds.maxChromaDelayPx && !std::isfinite(m.chromaDelayPx)) {
    v.failures.push_back("chroma delay not measured (no chroma edge read)");
  } else if (bounds.maxChromaDelayPx && std::abs(m.chromaDelayPx) > *bounds.maxChromaDelayPx) {
    v.failures.push_back("chroma " + format("%+.1f", m.chromaDelayPx) +
                         " px off the luma, more than " + format("%.1f", *bounds.maxChromaDelayPx));
  }
  if (bounds.minSnrDb && std::isnan(v.snrDb)) {
    v.failures.push_back("noise not measured (no grey step in the frame)");
  } else if (bounds.minSnrDb && v.snrDb < *bounds.minSnrDb) {
    v.failures.push_back("signal to noise " + format("%.1f", v.snrDb) + " dB, less than " +
                         format("%.1f", *bounds.minSnrDb) + " dB");
  }
  if (bounds.minModulation && m.modulation.back() < *bounds.minModulation) {
    v.failures.push_back("finest gratings keep " + format("%.2f", m.modulation.back()) +
                         ", less than " + format("%.2f", *bounds.minModulation));
  }
  if (bounds.maxCutPx && maxCut(s.placement) > *bounds.maxCutPx) {
    v.failures.push_back("card cut by " + format("%.1f", maxCut(s.placement)) + " px, more than " +
                         format("%.1f", *bounds.maxCutPx));
  }
  return v;
}

std::string textReport(const CheckSummary& s, const Verdicts& v, ExpectedMatrix matrix) {
  std::ostringstream out;
  const CardMeasures& m = s.measures;
  const CardPlacement& p = s.placement;
  char line[256];
  const auto row = [&](const char* name, const std::string& measured, const std::string& expected,
                       const std::string& verdict) {
    std::snprintf(line, sizeof line, "%-11s %-42s %-26s %s\n", name, measured.c_str(),
                  expected.c_str(), verdict.c_str());
    out << line;
  };
  out << "miranox-verify: " << s.stream.width << "x" << s.stream.height << " C"
      << s.stream.chromaTag << (s.stream.chromaTag == "mono" ? " (monochrome: no chroma)" : "")
      << ", " << s.frames << " frames at " << s.stream.rateNum << "/" << s.stream.rateDen
      << " fps; card in " << s.framesWithCard << " from frame " << s.firstCardFrame << " (match "
      << number(p.match, 3) << ")\n";
  std::snprintf(line, sizeof line, "%-11s %-42s %-26s %s\n", "MEASURE", "MEASURED", "EXPECTED",
                "VERDICT");
  out << line;

  const double aspect = displayAspect(s);
  row("scale",
      number(p.scaleX, 3) + " x " + number(p.scaleY, 3) + " (aspect " + number(aspect, 3) +
          (s.stream.pixelAspectNum > 0 ? ", pixels " + std::to_string(s.stream.pixelAspectNum) +
                                             ":" + std::to_string(s.stream.pixelAspectDen)
                                       : "") +
          ")",
      "same both ways",
      std::abs(aspect - 1) <= 0.01 ? "ok" : "WRONG ASPECT " + number(aspect, 2) + ":1");
  row("offset", number(p.offsetX, 1) + ", " + number(p.offsetY, 1) + " px", "-", "");
  std::string cut;
  for (const auto& [name, px] : {std::pair{"left", p.cutLeft}, std::pair{"right", p.cutRight},
                                 std::pair{"top", p.cutTop}, std::pair{"bottom", p.cutBottom}}) {
    if (px > 0.5) cut += (cut.empty() ? "" : ", ") + std::string(name) + " " + number(px, 0);
  }
  row("cut edges", cut.empty() ? "none" : cut + " px", "none", cut.empty() ? "ok" : "CUT");
  if (!s.placementChanges.empty()) {
    row("moves",
        std::to_string(s.placementChanges.size()) + " times, first at frame " +
            std::to_string(s.placementChanges.front().frame),
        "none", "MOVES");
  }
  row("levels", "black " + number(m.black, 1) + ", white " + number(m.white, 1),
      number(v.expectedBlack, 0) + " / " + number(v.expectedWhite, 0) + " (" + v.range + ")",
      v.levels == "ok"       ? "ok"
      : v.levels == "lifted" ? "LIFTED: limited range read as full"
      : v.levels == "crushed"
          ? "CRUSHED: full range read as limited"
          : "OFF: gain " + number((m.white - m.black) / (v.expectedWhite - v.expectedBlack), 2) +
                ", black " + format("%+.1f", m.black - v.expectedBlack));
  std::string steps, sent;
  for (int i = 0; i < kGreySteps; ++i) {
    if (i > 0) {
      steps += ' ';
      sent += ' ';
    }
    steps += number(m.steps[static_cast<std::size_t>(i)], 0);
    sent += number(v.expectedBlack + m.sentLuma[static_cast<std::size_t>(i)] *
                                         (v.expectedWhite - v.expectedBlack),
                   0);
  }
  row("grey steps", steps + " (gamma " + number(v.gamma, 2) + ")", sent,
      v.clipped                      ? "CLIPPED"
      : v.stepError > kStepTolerance ? "NONLINEAR"
                                     : "ok");
  row("matrix",
      v.matrix + " (errors 601 " + number(m.bt601Error, 3) + ", 709 " + number(m.bt709Error, 3) +
          ")",
      expectedMatrixName(matrix),
      !v.matrixFits                            ? "OFF: neither matrix fits the bars"
      : v.matrix == expectedMatrixName(matrix) ? "ok"
                                               : "WRONG MATRIX");
  std::string gratings;
  for (int g = 0; g < kGratingGroups; ++g) {
    if (g > 0) gratings += ' ';
    gratings += std::to_string(kGratingBarWidths[static_cast<std::size_t>(g)]);
    gratings += ':';
    gratings += number(std::max(0.0, m.modulation[static_cast<std::size_t>(g)]), 2);
  }
  const double finest = m.modulation.back();
  row("sharpness", gratings, "1.00 each",
      finest >= 0.9   ? "ok"
      : finest >= 0.5 ? "SOFT"
                      : "BLURRED");
  if (std::isfinite(m.hueErrorDeg)) {
    const bool hueOk = std::abs(m.hueErrorDeg) <= kHueToleranceDeg;
    const bool saturationOk = std::abs(m.saturation - 1) <= kSaturationTolerance;
    row("colour",
        "hue " + format("%+.1f", m.hueErrorDeg) + " deg, saturation " +
            number(m.saturation * 100, 0) + " %",
        "0 deg, 100 %",
        hueOk && saturationOk ? "ok"
        : !hueOk              ? "HUE"
                              : "SATURATION");
  }
  if (std::isfinite(m.chromaDelayPx)) {
    row("chroma lag", format("%+.1f", m.chromaDelayPx) + " px (+ chroma right of luma)", "0 px",
        std::abs(m.chromaDelayPx) <= kChromaDelayTolerancePx ? "ok" : "DELAYED");
  }
  row("noise",
      (std::isnan(v.snrDb)      ? std::string("not measured")
       : std::isfinite(v.snrDb) ? number(v.snrDb, 1) + " dB"
                                : std::string("none")) +
          " (sigma " + number(m.noiseSigma, 2) + " codes in the grey steps)",
      ">= " + number(kCleanSnrDb, 0) + " dB",
      std::isnan(v.snrDb)      ? ""
      : v.snrDb >= kCleanSnrDb ? "ok"
                               : "NOISY");
  if (v.fileChroma == "none") {
    row("chroma", "not measured (a monochrome capture)", "-", "");
  } else {
    row("chroma",
        v.subsampling + " (edges " + number(m.chromaEdgeAcross, 1) + " / " +
            number(m.chromaEdgeDown, 1) + " px, luma " + number(m.lumaEdgeAcross, 1) + ")",
        v.expectedSubsampling + " (file " + v.fileChroma + ")",
        subsampledByChain(v) ? "SUBSAMPLED BY THE CHAIN" : "ok");
  }

  const double fps = static_cast<double>(s.stream.rateNum) / s.stream.rateDen;
  if (s.timingSource == "none") {
    row("timing", "not measured (no seconds or sweep read)", "-", "");
  } else {
    row("frame rate", number(s.measuredFps, 2) + " fps (from the " + s.timingSource + ")",
        number(fps, 2) + " fps", std::abs(s.measuredFps - fps) <= 0.02 * fps ? "ok" : "OFF");
    const std::string events = eventsText(s);
    row("frames",
        (s.unresolvedGaps > 0 ? "at least " : "") + std::to_string(s.dropped) + " dropped, " +
            std::to_string(s.repeated) + " repeated",
        "0, 0",
        s.dropped > 0 || s.unresolvedGaps > 0 ? "DROPPED"
        : s.repeated > 0                      ? "REPEATED"
                                              : "ok");
    if (!events.empty()) row("events", events, "none", "");
    if (s.timingSource == "sweep" && s.cadence.name != "none") {
      row("cadence",
          s.cadence.name + " (card at " + number(1e6 / s.cadence.cardPeriodMicros, 3) +
              " fps, each frame " + number(s.cadence.ratio, 2) + " times)",
          "none", "CADENCE");
    }
    if (s.timingSource == "sweep") {
      row("judder",
          number(s.judderMs, 1) + " ms" +
              (s.maxIntervalMs > 0 ? " (intervals " + number(s.minIntervalMs, 0) + ".." +
                                         number(s.maxIntervalMs, 0) + " ms)"
                                   : " (no two frames a beat apart)"),
          "< " + number(1.5 * s.sweepStepMs, 1) + " ms (sweep step " + number(s.sweepStepMs, 0) +
              ")",
          s.judderMs < 1.5 * s.sweepStepMs ? "ok" : "UNEVEN");
    }
  }
  const std::string fields = pictureFields(s);
  if (fields != "unknown") {
    const bool interlaced = fields != "progressive";
    const char h = s.stream.interlace;
    const bool headerInterlaced = h == 't' || h == 'b';
    const std::string verdict =
        interlaced == headerInterlaced
            ? (!interlaced || (h == 't') == (fields == "interlaced, top first") ? "ok"
                                                                                : "FIELD ORDER")
        : interlaced ? "INTERLACED"
                     : "PROGRESSIVE";
    row("interlace",
        fields + (interlaced ? ", fields " + number(s.fields.meanIntervalMs, 1) + " ms apart" : ""),
        "header: " + headerFields(h), verdict);
  }
  const double periodMs = 1000.0 / fps;
  if (s.timingSource == "sweep")
    row("freezes", spansText(s.freezes, periodMs), "none", s.freezes.empty() ? "ok" : "FROZEN");
  row("black", spansText(s.blacks, periodMs), "none", s.blacks.empty() ? "ok" : "BLACK");
  if (!s.haveWav) {
    row("a/v offset", "no sound given", "-", "");
  } else if (s.tonesMatched == 0) {
    row("a/v offset",
        "not measured (" + tonesText(static_cast<int64_t>(s.wav.onsetsSec.size())) +
            ", none matched)",
        "-", "");
  } else {
    row("a/v offset",
        format("%+.1f", s.avOffsetMs) + " ms (spread " + number(s.avSpreadMs, 1) + " ms, " +
            tonesText(s.tonesMatched) + ")",
        "0 (+late)",
        std::abs(s.avOffsetMs) <= 2 ? "ok"
        : s.avOffsetMs > 0          ? "SOUND LATE"
                                    : "SOUND EARLY");
  }
  if (s.driftMeasured) {
    row("a/v drift",
        "from " + format("%+.1f", s.avStartMs) + " ms, " + format("%+.2f", s.driftMsPerMinute) +
            " ms a minute (" + format("%+.0f", s.driftMsPerMinute / 60e3 * 1e6) + " ppm)",
        "0 (+later)", std::abs(s.driftMsPerMinute) <= kSteadyDriftMsPerMinute ? "ok" : "DRIFTS");
  }
  for (const std::string& failure : v.failures) out << "FAIL: " << failure << "\n";
  return out.str();
}

namespace {

std::string streamJson(const CheckSummary& s, const std::string& range) {
  std::ostringstream o;
  o << "{\"width\": " << s.stream.width << ", \"height\": " << s.stream.height << ", \"fps\": \""
    << s.stream.rateNum << "/" << s.stream.rateDen << "\", \"chroma\": \"" << s.stream.chromaTag
    << "\", \"range\": \"" << range << "\", \"frames\": " << s.frames
    << ", \"framesWithCard\": " << s.framesWithCard << ", \"firstCardFrame\": " << s.firstCardFrame
    << "}";
  return o.str();
}

}  // namespace

std::string noCardJsonReport(const CheckSummary& s) {
  return "{\n  \"stream\": " +
         streamJson(s, s.stream.range == CodeRange::Full ? "full" : "limited") +
         ",\n  \"card\": null,\n  \"orientation\": " +
         (s.wrongWayRound ? "\"" + orientationName(*s.wrongWayRound) + "\"" : "null") +
         ",\n  \"failures\": [\"no test card found in " + std::to_string(s.frames) +
         " frames\"]\n}\n";
}

std::string jsonReport(const CheckSummary& s, const Verdicts& v, ExpectedMatrix matrix) {
  const CardMeasures& m = s.measures;
  const CardPlacement& p = s.placement;
  std::ostringstream o;
  o << "{\n";
  o << "  \"stream\": " << streamJson(s, v.range) << ",\n";
  o << "  \"geometry\": {\"scaleX\": " << number(p.scaleX, 4)
    << ", \"scaleY\": " << number(p.scaleY, 4) << ", \"offsetX\": " << number(p.offsetX, 2)
    << ", \"offsetY\": " << number(p.offsetY, 2)
    << ", \"rotationDeg\": " << number(s.rotationDeg, 2)
    << ", \"aspect\": " << number(displayAspect(s), 4) << ", \"pixelAspect\": \""
    << s.stream.pixelAspectNum << ":" << s.stream.pixelAspectDen << "\""
    << ", \"match\": " << number(p.match, 3) << ", \"cut\": {\"left\": " << number(p.cutLeft, 1)
    << ", \"right\": " << number(p.cutRight, 1) << ", \"top\": " << number(p.cutTop, 1)
    << ", \"bottom\": " << number(p.cutBottom, 1) << "}, \"moves\": [";
  for (std::size_t i = 0; i < s.placementChanges.size(); ++i) {
    const PlacementChange& c = s.placementChanges[i];
    o << (i ? ", " : "") << "{\"frame\": " << c.frame
      << ", \"scaleX\": " << number(c.placement.scaleX, 4)
      << ", \"scaleY\": " << number(c.placement.scaleY, 4)
      << ", \"offsetX\": " << number(c.placement.offsetX, 2)
      << ", \"offsetY\": " << number(c.placement.offsetY, 2) << "}";
  }
  o << "]},\n";
  o << "  \"levels\": {\"black\": " << number(m.black, 2) << ", \"white\": " << number(m.white, 2)
    << ", \"expectedBlack\": " << number(v.expectedBlack, 0)
    << ", \"expectedWhite\": " << number(v.expectedWhite, 0) << ", \"steps\": [";
  for (int i = 0; i < kGreySteps; ++i)
    o << (i ? ", " : "") << number(m.steps[static_cast<std::size_t>(i)], 2);
  o << "], \"clipped\": " << (v.clipped ? "true" : "false")
    << ", \"stepError\": " << number(v.stepError, 4) << ", \"gamma\": " << number(v.gamma, 3)
    << ", \"nonlinear\": " << (v.stepError > kStepTolerance ? "true" : "false")
    << ", \"verdict\": \"" << v.levels << "\"},\n";
  o << "  \"matrix\": {\"measured\": \"" << v.matrix << "\", \"expected\": \""
    << expectedMatrixName(matrix) << "\", \"errorBt601\": " << number(m.bt601Error, 4)
    << ", \"errorBt709\": " << number(m.bt709Error, 4)
    << ", \"fits\": " << (v.matrixFits ? "true" : "false") << "},\n";
  o << "  \"sharpness\": {\"barWidths\": [8, 5, 4, 2, 1], \"modulation\": [";
  for (int g = 0; g < kGratingGroups; ++g)
    o << (g ? ", " : "") << number(std::max(0.0, m.modulation[static_cast<std::size_t>(g)]), 3);
  o << "]},\n";
  o << "  \"chroma\": {\"subsampling\": \"" << v.subsampling << "\", \"expected\": \""
    << v.expectedSubsampling << "\", \"file\": \"" << v.fileChroma
    << "\", \"edgeAcross\": " << number(m.chromaEdgeAcross, 2)
    << ", \"edgeDown\": " << number(m.chromaEdgeDown, 2)
    << ", \"lumaEdgeAcross\": " << number(m.lumaEdgeAcross, 2)
    << ", \"lumaEdgeDown\": " << number(m.lumaEdgeDown, 2) << "},\n";
  o << "  \"colour\": {\"hueErrorDeg\": " << number(m.hueErrorDeg, 2)
    << ", \"saturationPct\": " << number(m.saturation * 100, 1)
    << ", \"chromaDelayPx\": " << number(m.chromaDelayPx, 2) << "},\n";
  o << "  \"noise\": {\"sigma\": " << number(m.noiseSigma, 3)
    << ", \"snrDb\": " << number(v.snrDb, 2) << "},\n";
  o << "  \"timing\": {\"source\": \"" << s.timingSource
    << "\", \"measuredFps\": " << number(s.measuredFps, 3) << ", \"dropped\": " << s.dropped
    << ", \"repeated\": " << s.repeated << ", \"unresolvedGaps\": " << s.unresolvedGaps
    << ", \"cadence\": \"" << (s.timingSource == "sweep" ? s.cadence.name : "unknown")
    << "\", \"cardFps\": "
    << number(s.timingSource == "sweep" ? 1e6 / s.cadence.cardPeriodMicros : 0, 3)
    << ", \"secondsRead\": " << s.secondsRead << ", \"judderMs\": " << number(s.judderMs, 1)
    << ", \"minIntervalMs\": " << number(s.minIntervalMs, 1)
    << ", \"maxIntervalMs\": " << number(s.maxIntervalMs, 1) << ", \"events\": [";
  for (std::size_t i = 0; i < s.events.size(); ++i) {
    const TimingEvent& e = s.events[i];
    o << (i ? ", " : "") << "{\"kind\": \""
      << (e.kind == TimingEvent::Kind::Dropped ? "dropped" : "repeated")
      << "\", \"frame\": " << e.frame << ", \"fromFrame\": " << e.fromFrame
      << ", \"count\": " << e.count << ", \"resolved\": " << (e.resolved ? "true" : "false") << "}";
  }
  const double periodMs =
      1000.0 * static_cast<double>(s.stream.rateDen) / static_cast<double>(s.stream.rateNum);
  o << "], \"freezes\": " << spansJson(s.freezes, periodMs)
    << ", \"black\": " << spansJson(s.blacks, periodMs) << ", \"blackFrames\": " << s.blackFrames
    << "},\n";
  o << "  \"interlace\": {\"header\": \"" << headerFields(s.stream.interlace)
    << "\", \"framesRead\": " << s.fields.framesRead
    << ", \"framesApart\": " << s.fields.framesApart << ", \"topFirst\": " << s.fields.topFirst
    << ", \"fieldIntervalMs\": " << number(s.fields.meanIntervalMs, 2) << ", \"picture\": \""
    << pictureFields(s) << "\"},\n";
  o << "  \"av\": {\"measured\": " << (s.tonesMatched > 0 ? "true" : "false")
    << ", \"offsetMs\": " << number(s.avOffsetMs, 2)
    << ", \"spreadMs\": " << number(s.avSpreadMs, 2)
    << ", \"startMs\": " << (s.driftMeasured ? number(s.avStartMs, 2) : "null")
    << ", \"driftMsPerMinute\": " << (s.driftMeasured ? number(s.driftMsPerMinute, 3) : "null")
    << ", \"driftPpm\": " << (s.driftMeasured ? number(s.driftMsPerMinute / 60e3 * 1e6, 1) : "null")
    << ", \"tones\": " << (s.haveWav ? s.wav.onsetsSec.size() : 0)
    << ", \"tonesMatched\": " << s.tonesMatched << "},\n";
  o << "  \"failures\": [";
  for (std::size_t i = 0; i < v.failures.size(); ++i) {
    o << (i ? ", " : "") << "\"";
    for (const char c : v.failures[i]) {
      if (c == '"' || c == '\\') o << '\\';
      o << c;
    }
    o << "\"";
  }
  o << "]\n}\n";
  return o.str();
}
