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
// A share of the card's own saturation, so 0.95 to 1.05 passes; the report shows it as 95 to 105
// %.
constexpr double kSaturationTolerance = 0.05;
// Chroma within this many capture pixels of luma counts as aligned.
constexpr double kChromaDelayTolerancePx = 0.5;
// A drift within this many ms a minute (about 17 ppm) is a steady clock.
constexpr double kSteadyDriftMsPerMinute = 1;
// Held against the smaller of the two matrix errors. Beyond it the report says "neither", however
// far apart the two errors are.
constexpr double kMatrixTolerance = 0.03;
// The swing of limited range read as full, and of full read as limited.
constexpr double kLimitedAsFull = 219.0 / 255.0;
// The two ratios are reciprocals, about 0.859 and 1.164, and a picture passed on unchanged has a
// swing of 1.
constexpr double kFullAsLimited = 255.0 / 219.0;
// Gives the windows 0.829 to 0.889 and 1.134 to 1.194. They do not overlap and both leave out 1,
// so a correct swing is not taken for a range mistake. Widening this past about 0.14 would break
// that.
constexpr double kSwingTolerance = 0.03;
// Levels within this many code values of the expected count as sent.
constexpr double kLevelTolerance = 5;
// A chroma edge this much wider (card pixels) than the luma edge shows a
// halved chroma resolution.
constexpr double kHalvedChromaExtra = 0.9;
// The card shown this much off square has the wrong aspect.
constexpr double kAspectTolerance = 0.01;
// Card pixels cut off below this count as none.
constexpr double kCutTolerancePx = 0.5;
// The finest gratings keep at least this much of their modulation through a
// clean chain; below kBlurredModulation the picture is blurred.
constexpr double kSharpModulation = 0.9;
// Between this and kSharpModulation the note says "soft". Both words come from the finest grating
// alone.
constexpr double kBlurredModulation = 0.5;
// The frame rate measured within this share of the capture's is its rate.
constexpr double kFrameRateTolerance = 0.02;
// Frames that stray from the beat by more than this many sweep steps judder.
constexpr double kJudderSweepSteps = 1.5;
// The sound within this many ms of the picture is on time.
constexpr double kAvOffsetToleranceMs = 2;

// A number with its decimals; "null" when it is not finite. A value that
// rounds to zero has no sign: "0.0", never "-0.0".
std::string number(double value, int decimals) {
  // JSON has no form for NaN or infinity, while null is valid there, so jsonReport() can write
  // measures through this function without testing them first.
  if (!std::isfinite(value)) return "null";
  char text[64];
  // snprintf cuts a text that does not fit the buffer, so a huge value loses its last digits but
  // does not write past the end.
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  // The test is on the printed text because the sign depends on the rounding: -0.04 with one
  // decimal prints as "-0.0", whose rest is nothing but zeros and a point, so the minus is
  // skipped. -0.06 prints as "-0.1" and keeps it.
  if (text[0] == '-' && std::strspn(text + 1, "0.") == std::strlen(text + 1)) return text + 1;
  return text;
}

// The same with its sign always shown, but for zero: "+1.5", "-0.2", "0.0".
std::string signedNumber(double value, int decimals) {
  const std::string text = number(value, decimals);
  // Works on the rounded text as well: 0.04 with one decimal is "0.0" and gets no plus, 0.06
  // becomes "+0.1". A negative number already carries its minus from number().
  if (text == "null" || text[0] == '-' || std::strspn(text.c_str(), "0.") == text.size())
    return text;
  return "+" + text;
}

// A bound as the user gave it: "5", "0.5", "2.25".
std::string boundNumber(double value) {
  char text[64];
  // %g drops trailing zeros and keeps six significant digits, so 5.0 prints as "5", and a bound of
  // a million or more changes to exponent form.
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

// What a figure is held against: the bound when one is given ("<= 5 ms
// (--max-freeze)"), else the card's own value and tolerance.
template <typename Bound>
std::string expectedText(const std::optional<Bound>& bound, const std::string& relation,
                         const std::string& unit, const char* option,
                         const std::string& otherwise) {
  // The bound is read only after this test. The caller builds the other text in either case, so it
  // must be valid without a bound too.
  if (!bound) return otherwise;
  return relation + boundNumber(static_cast<double>(*bound)) + unit + " (" + option + ")";
}

// The verdict of a figure that was measured: against the bound when one is
// given (FAIL beyond it), else against the card's own tolerance.
Verdict judged(bool bounded, bool beyondBound, bool beyondTolerance) {
  // A bound replaces the tolerance and is not added to it, so a bounded figure is never Warn. A
  // hue error of 4 degrees is Warn without a bound (the tolerance is 3), Ok with a bound of 5 and
  // Fail with a bound of 3.5.
  if (bounded) return beyondBound ? Verdict::Fail : Verdict::Ok;
  return beyondTolerance ? Verdict::Warn : Verdict::Ok;
}

// The verdict of a figure that was not measured: a bound that needs it
// cannot hold.
Verdict notMeasured(bool bounded) { return bounded ? Verdict::Fail : Verdict::Unmeasured; }

// Across means half as many chroma samples in a row, down half as many rows of chroma. Both
// together are 4:2:0, across alone is 4:2:2 and down alone 4:4:0.
std::string subsamplingName(bool halvedAcross, bool halvedDown) {
  return halvedAcross ? (halvedDown ? "4:2:0" : "4:2:2") : (halvedDown ? "4:4:0" : "4:4:4");
}

// The 420 tags come with suffixes, such as "420jpeg" or "420mpeg2", so they match by prefix; 422
// and 444 must match whole. Whatever else comes in, "mono" included, gives "none", which the
// chroma verdicts treat as a capture without chroma.
std::string fileChroma(const std::string& tag) {
  if (tag.rfind("420", 0) == 0) return "4:2:0";
  if (tag == "422") return "4:2:2";
  if (tag == "444") return "4:4:4";
  return "none";
}

// An edge that was not measured counts as not halved. The luma width is taken off because blur
// widens both edges alike: chroma 2.1 against luma 1.0 is 1.1 wider and halved, chroma 3.0 against
// luma 2.5 is only blurred.
bool halved(double chroma, double luma) {
  return std::isfinite(chroma) && std::isfinite(luma) && chroma - luma > kHalvedChromaExtra;
}

// The card's chroma shows a halving in a direction that the file's planes
// at this scale do not explain.
bool subsampledByChain(const Verdicts& v) {
  // Each direction is compared by itself, since the names have no simple order. Shown 4:2:0 where
  // 4:2:2 was expected is a halving down that the file does not explain; shown 4:2:2 where 4:2:0
  // was expected adds nothing. "none" is halved in neither direction.
  const auto across = [](const std::string& name) { return name == "4:2:0" || name == "4:2:2"; };
  const auto down = [](const std::string& name) { return name == "4:2:0" || name == "4:4:0"; };
  return (across(v.subsampling) && !across(v.expectedSubsampling)) ||
         (down(v.subsampling) && !down(v.expectedSubsampling));
}

// The card's width against its height as shown: the scales times the
// pixel aspect the stream gives (square when it gives none).
double displayAspect(const CheckSummary& s) {
  // Testing the numerator is what lets a stream without a pixel aspect through as square; the
  // denominator is not tested, so a stream that sets the first must set the second.
  const double pixel = s.stream.pixelAspectNum > 0
                           ? static_cast<double>(s.stream.pixelAspectNum) /
                                 static_cast<double>(s.stream.pixelAspectDen)
                           : 1.0;
  // Scales of 0.375 and 0.5333 give 0.703, which looks too narrow, but pixels of 64:45 bring it
  // back to 1.000. Above 1 the card is shown too wide.
  return s.placement.scaleX / s.placement.scaleY * pixel;
}

// The bound on cut edges holds for the worst single edge, not for the sum: 6 left and 6 right pass
// a bound of 8.
double maxCut(const CardPlacement& p) {
  return std::max(std::max(p.cutLeft, p.cutRight), std::max(p.cutTop, p.cutBottom));
}

// The strings must match those that measureVerdicts() writes to Verdicts::matrix, because
// judgePicture() compares the two as text.
const char* expectedMatrixName(ExpectedMatrix m) {
  return m == ExpectedMatrix::Bt601 ? "BT.601" : "BT.709";
}

// Takes the interlace letter of the stream header; a letter outside these four reads as "not
// stated".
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
  // Must come before the majority test: with nothing read, 0 <= 0 would pass below as progressive.
  if (f.framesRead == 0) return "unknown";
  // Most frames with both fields read show them at two moments.
  if (2 * f.framesApart <= f.framesRead) return "progressive";
  // The order is a majority too, taken among the frames whose fields lie apart. With 10 frames
  // read, 5 apart is still progressive; 6 apart is interlaced, and 3 of those 6 top first is
  // enough for "top first". judgeTiming() compares these texts, so they must stay as they are.
  return 2 * f.topFirst >= f.framesApart ? "interlaced, top first" : "interlaced, bottom first";
}

std::string tonesText(int64_t n) { return std::to_string(n) + (n == 1 ? " tone" : " tones"); }

// In frames, and 0 for no spans, so a duration bound is kept when nothing froze or went black.
int64_t longestSpan(const std::vector<FreezeSpan>& spans) {
  int64_t longest = 0;
  for (const FreezeSpan& span : spans) longest = std::max(longest, span.frames);
  return longest;
}

// "N spans, longest L ms from frame F" or "none".
std::string spansText(const std::vector<FreezeSpan>& spans, double periodMs) {
  if (spans.empty()) return "none";
  const FreezeSpan* longest = &spans.front();
  for (const FreezeSpan& span : spans) {
    // Strictly longer, so of several spans with the same length the earliest is named.
    if (span.frames > longest->frames) longest = &span;
  }
  // Four frames at 25 fps last 4 * 40 = 160 ms. The length is multiplied out before rounding, so
  // the error of the period does not add up.
  return std::to_string(spans.size()) + (spans.size() == 1 ? " span" : " spans") + ", longest " +
         number(static_cast<double>(longest->frames) * periodMs, 0) + " ms from frame " +
         std::to_string(longest->frame);
}

std::string spansJson(const std::vector<FreezeSpan>& spans, double periodMs) {
  std::string out = "[";
  for (std::size_t i = 0; i < spans.size(); ++i) {
    // The std::string in the middle makes the plus a concatenation; two character pointers cannot
    // be added.
    out += (i ? ", " : "") + std::string("{\"frame\": ") + std::to_string(spans[i].frame) +
           ", \"frames\": " + std::to_string(spans[i].frames) +
           ", \"ms\": " + number(static_cast<double>(spans[i].frames) * periodMs, 1) + "}";
  }
  return out + "]";
}

// A short list for the note of the events line; the JSON report gives the events in full.
std::string eventsText(const CheckSummary& s) {
  std::string out;
  constexpr std::size_t kShown = 3;
  for (std::size_t i = 0; i < s.events.size(); ++i) {
    const TimingEvent& e = s.events[i];
    // Reached only when a fourth event exists, so a list of exactly three ends without the dots.
    if (i == kShown) {
      out += ", ...";
      break;
    }
    if (!out.empty()) out += ", ";
    // The sweep and the frame numbers place an event at one frame. Another source only brackets
    // it, so the text then gives the range from fromFrame to frame.
    const bool exact = s.timingSource == "sweep" || s.timingSource == "ident";
    if (e.kind == TimingEvent::Kind::Dropped) {
      // For example "2 dropped before frame 120" when exact, or "at least 1 dropped in frames
      // 100..125" when the size of the gap is not resolved either.
      out += (e.resolved ? "" : "at least ") + std::to_string(e.count) + " dropped " +
             (exact ? "before frame " + std::to_string(e.frame)
                    : "in frames " + std::to_string(e.fromFrame) + ".." + std::to_string(e.frame));
    } else {
      // An exact repeat names just its frame; the count is printed only for a range.
      out += exact ? "frame " + std::to_string(e.frame) + " repeated"
                   : std::to_string(e.count) + " repeated in frames " +
                         std::to_string(e.fromFrame) + ".." + std::to_string(e.frame);
    }
  }
  return out;
}

// A text as a JSON string, quotes and backslashes escaped.
std::string jsonString(const std::string& text) {
  // The text must hold no control characters: only quotes and backslashes get an escape here.
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// The measures that judge() reads off the summary before it writes the
// lines: levels, curve, noise, matrix and chroma.
void measureVerdicts(const CheckSummary& s, Verdicts* v) {
  // Fills the fields of Verdicts that judgePicture() and jsonReport() read, so it has to run
  // before both. It uses neither the bounds nor the expected matrix; those come in when the lines
  // are written.
  const CardMeasures& m = s.measures;
  v->range = s.stream.range == CodeRange::Full ? "full" : "limited";
  v->expectedBlack = s.stream.range == CodeRange::Full ? 0 : 16;
  v->expectedWhite = s.stream.range == CodeRange::Full ? 255 : 235;
  // The swing received as a share of the swing expected, 1 for an unchanged picture. Black 16 and
  // white 235 in limited range give 219 / 219.
  const double swing = (m.white - m.black) / (v->expectedWhite - v->expectedBlack);
  // Steps that no longer rise, or the ends at the code limits, are clipped.
  v->clipped = m.black <= 1 || m.white >= 254 || m.steps[1] - m.steps[0] < 3;
  if (std::abs(m.black - v->expectedBlack) <= kLevelTolerance &&
      std::abs(m.white - v->expectedWhite) <= kLevelTolerance) {
    // Both ends must be right. This comes first because it is the plain case; the two range
    // mistakes below are told by the swing and black together.
    v->levelsFault = "none";
  } else if (std::abs(swing - kLimitedAsFull) <= kSwingTolerance &&
             std::abs(m.black - (v->expectedBlack + v->expectedBlack * kLimitedAsFull)) <=
                 kLevelTolerance) {
    // In limited range the code 16 read as full and written as limited becomes 16 + 16 * 0.859 =
    // 29.7, and 235 becomes 217.8. The swing is then 188.1 / 219 = 0.859, and black may lie
    // between 24.7 and 34.7.
    v->levelsFault = "lifted";
  } else if (std::abs(swing - kFullAsLimited) <= kSwingTolerance &&
             m.black <= v->expectedBlack - v->expectedBlack * kFullAsLimited + kLevelTolerance) {
    // In limited range black would land at 16 - 16 * 1.164 = -2.6, which the code limit stops at
    // 0. So black is tested only from above, here up to 2.4, together with a swing near 1.164.
    v->levelsFault = "crushed";
  } else {
    // A gain or an offset that fits neither range mistake; judgePicture() then puts both numbers
    // in the note.
    v->levelsFault = "off";
  }
  // The steps between the ends against the card's curve: a chain that bends
  // the curve (gamma) keeps black and white where they were.
  const double range = std::max(1.0, m.white - m.black);
  double logSum = 0;
  int logCount = 0;
  // The first and last step are left out, as black and white themselves set the scale for the
  // steps between them.
  for (int i = 1; i + 1 < kGreySteps; ++i) {
    const double shown = (m.steps[static_cast<std::size_t>(i)] - m.black) / range;
    const double sent = m.sentLuma[static_cast<std::size_t>(i)];
    // Keeps the worst step, as a share of the swing: a step shown at 0.46 that was sent at 0.50
    // gives 0.04, beyond kStepTolerance.
    v->stepError = std::max(v->stepError, std::abs(shown - sent));
    // Near 0 the logarithm runs off to minus infinity and near 1 it goes to zero, where it would
    // blow up the quotient. Such steps still count for stepError above.
    if (shown > 0.01 && shown < 0.99 && sent > 0.01 && sent < 0.99) {
      // If shown is sent to the power g, the quotient of the logarithms is g. A step sent at 0.5
      // and shown at 0.25 gives 2, and an unbent curve gives 1. The mean over the usable steps is
      // reported.
      logSum += std::log(shown) / std::log(sent);
      ++logCount;
    }
  }
  // With no usable step the gamma falls back to 1, a straight curve, and not to NaN.
  v->gamma = logCount > 0 ? logSum / logCount : 1;
  // Three outcomes that judgePicture() tells apart: NaN when no noise was measured, infinity when
  // there is none, otherwise the swing over sigma in decibels. A swing of 219 with a sigma of 2.19
  // is a ratio of 100, so 40 dB, just at kCleanSnrDb.
  v->snrDb = !std::isfinite(m.noiseSigma) ? std::nan("")
             : m.noiseSigma > 0 ? 20 * std::log10(std::max(1.0, m.white - m.black) / m.noiseSigma)
                                : std::numeric_limits<double>::infinity();
  // The nearer matrix is named even when neither fits, and a tie goes to BT.601. Read it together
  // with matrixFits; the text line prints "neither" in that case.
  v->matrix = m.bt601Error <= m.bt709Error ? "BT.601" : "BT.709";
  v->matrixFits = std::min(m.bt601Error, m.bt709Error) <= kMatrixTolerance;
  v->fileChroma = fileChroma(s.stream.chromaTag);
  // Without chroma planes there are no edges to compare, so the report's chroma line becomes
  // unmeasured.
  if (v->fileChroma == "none") {
    v->subsampling = "none";
    v->expectedSubsampling = "none";
  } else {
    const bool fileAcross = v->fileChroma == "4:2:0" || v->fileChroma == "4:2:2";
    const bool fileDown = v->fileChroma == "4:2:0";
    // Halved planes lose card detail only while the card is shown small. From kChromaResolvedScale
    // upwards the file's planes still resolve the card's chroma, so a halving seen there has to
    // come from the chain.
    const bool planesAcross = fileAcross && s.placement.scaleX < kChromaResolvedScale;
    const bool planesDown = fileDown && s.placement.scaleY < kChromaResolvedScale;
    v->expectedSubsampling = subsamplingName(planesAcross, planesDown);
    // The chroma is never finer than the file's planes carry (a chain that
    // blurs luma as much, such as a low rate, narrows the gap between them).
    v->subsampling = subsamplingName(planesAcross || halved(m.chromaEdgeAcross, m.lumaEdgeAcross),
                                     planesDown || halved(m.chromaEdgeDown, m.lumaEdgeDown));
  }
}

// The report's lines as judge() adds them, each named by its row.
class LineList {
 public:
  // Keeps a pointer and does not own the vector, which must outlive this object; in judge() it is
  // the lines member of the result.
  explicit LineList(std::vector<ReportLine>* lines) : lines_(lines) {}
  void add(std::size_t line, std::string figure, std::string expected, Verdict verdict,
           std::string note = "") {
    // The row is the index from reportLine(). It serves judge() as the sort key and the reports as
    // the index into kReportLines.
    lines_->push_back({line, std::move(figure), std::move(expected), verdict, std::move(note)});
  }

 private:
  std::vector<ReportLine>* lines_;
};

// Where the card lies: scale and aspect, offset, cut edges, moves.
void judgePlacement(const CheckSummary& s, const CheckBounds& bounds, LineList* out) {
  const CardPlacement& p = s.placement;
  const double aspect = displayAspect(s);
  // Symmetric about 1: 0.985 and 1.015 are both off, 0.995 is not.
  const bool aspectOff = std::abs(aspect - 1) > kAspectTolerance;
  out->add(
      reportLine("scale"),
      number(p.scaleX, 3) + " x " + number(p.scaleY, 3) + ", aspect " + number(aspect, 3) +
          (s.stream.pixelAspectNum > 0 ? " (pixels " + std::to_string(s.stream.pixelAspectNum) +
                                             ":" + std::to_string(s.stream.pixelAspectDen) + ")"
                                       : ""),
      "aspect 1.000 +/- " + number(kAspectTolerance, 3), aspectOff ? Verdict::Warn : Verdict::Ok,
      aspectOff ? std::string("wrong aspect: the card is shown ") +
                      (aspect > 1 ? "too wide" : "too narrow")
                : "");
  // Information only, since a card may lie anywhere in the frame; edges pushed out of it are
  // judged by the next line.
  out->add(reportLine("offset"), number(p.offsetX, 1) + ", " + number(p.offsetY, 1) + " px", "-",
           Verdict::Info);
  std::string cut;
  // Lists the edges above the tolerance: left 12.4, right 0, top 3.1 and bottom 0.2 give "left 12,
  // top 3". The text being empty also serves as the tolerance test for the verdict below.
  for (const auto& [name, px] : {std::pair{"left", p.cutLeft}, std::pair{"right", p.cutRight},
                                 std::pair{"top", p.cutTop}, std::pair{"bottom", p.cutBottom}}) {
    if (px > kCutTolerancePx)
      cut += (cut.empty() ? "" : ", ") + std::string(name) + " " + number(px, 0);
  }
  // The largest cut is held against the bound unrounded, so 8.4 fails a bound of 8 although the
  // figure shows 8.
  out->add(reportLine("cut edges"), cut.empty() ? "none" : cut + " px",
           expectedText(bounds.maxCutPx, "<= ", " px", "--max-cut", "none"),
           judged(bounds.maxCutPx.has_value(), bounds.maxCutPx && maxCut(p) > *bounds.maxCutPx,
                  !cut.empty()),
           cut.empty() ? "" : "card pixels cut off (overscan or cropping)");
  if (s.placementChanges.empty()) {
    out->add(reportLine("moves"), "none", "none", Verdict::Ok);
  } else {
    // One change is enough for Warn, as no bound exists for moves. The JSON report lists the
    // changes one by one.
    out->add(reportLine("moves"),
             std::to_string(s.placementChanges.size()) + " times, first at frame " +
                 std::to_string(s.placementChanges.front().frame),
             "none", Verdict::Warn, "the card moved in the frame");
  }
}

// Levels, grey steps, matrix, sharpness, colour, noise and chroma.
void judgePicture(const CheckSummary& s, ExpectedMatrix matrix, const CheckBounds& bounds,
                  const Verdicts& v, LineList* out) {
  const CardMeasures& m = s.measures;
  // The same ratio that measureVerdicts() calls swing; it is printed only when the levels are off
  // without a range mistake to explain them.
  const double gain = (m.white - m.black) / (v.expectedWhite - v.expectedBlack);
  out->add(reportLine("levels"), "black " + number(m.black, 1) + ", white " + number(m.white, 1),
           number(v.expectedBlack, 0) + " / " + number(v.expectedWhite, 0) + " +/- " +
               number(kLevelTolerance, 0) + " (" + v.range + ")",
           v.levelsFault == "none" ? Verdict::Ok : Verdict::Warn,
           v.levelsFault == "lifted"    ? "lifted: limited range read as full"
           : v.levelsFault == "crushed" ? "crushed: full range read as limited"
           : v.levelsFault == "off"
               ? "gain " + number(gain, 2) + ", black " +
                     signedNumber(m.black - v.expectedBlack, 1) + ": contrast or brightness changed"
               : "");
  // The steps against the card's curve between the black and white received:
  // the levels line judges the ends, this one the curve between them.
  std::string steps, curve;
  for (int i = 0; i < kGreySteps; ++i) {
    const std::size_t k = static_cast<std::size_t>(i);
    steps += (i ? " " : "") + number(m.steps[k], 0);
    // The expected steps are scaled to the black and white received, so wrong levels do not show
    // up here a second time. With black 16 and white 235, a step sent at 0.4 is expected at 16 +
    // 0.4 * 219 = 103.6, printed as 104.
    curve += (i ? " " : "") + number(m.black + m.sentLuma[k] * (m.white - m.black), 0);
  }
  // Clipping is named before this in the note, since clipped ends bend the curve as well and are
  // the more telling cause.
  const bool nonlinear = v.stepError > kStepTolerance;
  out->add(reportLine("grey steps"), steps + ", gamma " + number(v.gamma, 2),
           curve + " +/- " + number(kStepTolerance * 100, 0) + " %",
           v.clipped || nonlinear ? Verdict::Warn : Verdict::Ok,
           v.clipped   ? (m.black <= 1     ? "clipped: black at the code limit"
                          : m.white >= 254 ? "clipped: white at the code limit"
                                           : "clipped: the first step does not rise out of black")
           : nonlinear ? "nonlinear: a step lies " + number(v.stepError * 100, 0) +
                             " % of the swing off the card's curve"
                       : "");
  // Means something only when matrixFits holds, so the verdict needs both and the note tests the
  // fit first.
  const bool matrixRight = v.matrix == expectedMatrixName(matrix);
  out->add(reportLine("matrix"),
           (v.matrixFits ? v.matrix : std::string("neither")) + " (errors 601 " +
               number(m.bt601Error, 3) + ", 709 " + number(m.bt709Error, 3) + ")",
           std::string(expectedMatrixName(matrix)) + ", error <= " + number(kMatrixTolerance, 2),
           v.matrixFits && matrixRight ? Verdict::Ok : Verdict::Warn,
           !v.matrixFits  ? "neither matrix fits the bars' luma: it was bent or the colours changed"
           : !matrixRight ? "the other matrix: decoded as " +
                                std::string(expectedMatrixName(matrix)) + " it shows wrong colours"
                          : "");
  std::string gratings;
  for (int g = 0; g < kGratingGroups; ++g) {
    // Printed as width:modulation, such as "8:1.00". A modulation below zero is shown as 0, while
    // the verdict uses the value as measured.
    gratings += (g ? " " : "") + std::to_string(kGratingBarWidths[static_cast<std::size_t>(g)]) +
                ":" + number(std::max(0.0, m.modulation[static_cast<std::size_t>(g)]), 2);
  }
  // The last group is taken as the finest, so the groups must stay ordered from wide bars to
  // narrow ones.
  const double finest = m.modulation.back();
  // The note follows the card's own tolerance even when a bound decides the verdict: a finest
  // value of 0.6 with a bound of 0.5 is Ok and still noted as soft. Hue, saturation and chroma lag
  // work the same way.
  out->add(
      reportLine("sharpness"), gratings,
      expectedText(bounds.minModulation, "finest >= ", "", "--min-modulation",
                   "finest >= " + number(kSharpModulation, 2)),
      judged(bounds.minModulation.has_value(),
             bounds.minModulation && finest < *bounds.minModulation, finest < kSharpModulation),
      finest >= kSharpModulation     ? ""
      : finest >= kBlurredModulation ? "soft: the finest gratings lose modulation"
                                     : "blurred: the finest gratings are gone");

  // Built before the branch because the line states what was expected whether or not the hue could
  // be read.
  const std::string hueExpected =
      expectedText(bounds.maxHueErrorDeg, "0 +/- ", " deg", "--max-hue-error",
                   "0 +/- " + number(kHueToleranceDeg, 0) + " deg");
  const std::string saturationExpected =
      expectedText(bounds.maxSaturationErrorPct, "100 +/- ", " %", "--max-saturation-error",
                   "100 +/- " + number(kSaturationTolerance * 100, 0) + " %");
  // The hue error stands for saturation as well: when it is not finite, both lines are reported as
  // not measured.
  if (std::isfinite(m.hueErrorDeg)) {
    const double hue = m.hueErrorDeg;
    out->add(reportLine("hue"), signedNumber(hue, 1) + " deg", hueExpected,
             judged(bounds.maxHueErrorDeg.has_value(),
                    bounds.maxHueErrorDeg && std::abs(hue) > *bounds.maxHueErrorDeg,
                    std::abs(hue) > kHueToleranceDeg),
             std::abs(hue) > kHueToleranceDeg
                 ? std::string("the bars turned ") + (hue > 0 ? "anticlockwise" : "clockwise") +
                       " on a vectorscope"
                 : "");
    // The saturation is 1 when it equals the card's, so 1.08 is +8 %. The bound is given in
    // percent and the tolerance is a share, hence the two forms in the verdict.
    const double saturationPct = (m.saturation - 1) * 100;
    const bool paler = m.saturation < 1;
    out->add(reportLine("saturation"), number(m.saturation * 100, 0) + " %", saturationExpected,
             judged(bounds.maxSaturationErrorPct.has_value(),
                    bounds.maxSaturationErrorPct &&
                        std::abs(saturationPct) > *bounds.maxSaturationErrorPct,
                    std::abs(m.saturation - 1) > kSaturationTolerance),
             std::abs(m.saturation - 1) > kSaturationTolerance
                 ? std::string("the bars' colours ") + (paler ? "paler" : "stronger") +
                       " than the card's"
                 : "");
  } else {
    const std::string noColour = "no chroma read in the bars";
    // With a bound given this is a Fail and not just unmeasured, so a check that asks for a hue
    // cannot pass on a capture that shows none.
    out->add(reportLine("hue"), "-", hueExpected, notMeasured(bounds.maxHueErrorDeg.has_value()),
             noColour);
    out->add(reportLine("saturation"), "-", saturationExpected,
             notMeasured(bounds.maxSaturationErrorPct.has_value()), noColour);
  }
  const std::string lagExpected =
      expectedText(bounds.maxChromaDelayPx, "0 +/- ", " px", "--max-chroma-delay",
                   "0 +/- " + number(kChromaDelayTolerancePx, 1) + " px");
  if (std::isfinite(m.chromaDelayPx)) {
    // Positive when chroma lies to the right of luma. The verdict takes the size only, the note
    // names the side.
    const double lag = m.chromaDelayPx;
    out->add(
        reportLine("chroma lag"), signedNumber(lag, 1) + " px", lagExpected,
        judged(bounds.maxChromaDelayPx.has_value(),
               bounds.maxChromaDelayPx && std::abs(lag) > *bounds.maxChromaDelayPx,
               std::abs(lag) > kChromaDelayTolerancePx),
        std::abs(lag) > kChromaDelayTolerancePx
            ? std::string("chroma ") + (lag > 0 ? "right of (after)" : "left of (before)") + " luma"
            : "");
  } else {
    out->add(reportLine("chroma lag"), "-", lagExpected,
             notMeasured(bounds.maxChromaDelayPx.has_value()), "no chroma edge read");
  }
  const std::string noiseExpected = expectedText(bounds.minSnrDb, ">= ", " dB", "--min-snr",
                                                 ">= " + number(kCleanSnrDb, 0) + " dB");
  // NaN has to be caught first, because comparing it with a bound or with kCleanSnrDb gives false
  // and would end as Ok.
  if (std::isnan(v.snrDb)) {
    out->add(reportLine("noise"), "-", noiseExpected, notMeasured(bounds.minSnrDb.has_value()),
             "no grey step in the frame");
  } else {
    // Infinity goes through the same comparisons as a number and is below no finite bound, so a
    // picture without noise is Ok; only its text needs a case of its own.
    out->add(reportLine("noise"),
             (std::isfinite(v.snrDb) ? number(v.snrDb, 1) + " dB" : std::string("no noise")) +
                 " (sigma " + number(m.noiseSigma, 2) + ")",
             noiseExpected,
             judged(bounds.minSnrDb.has_value(), bounds.minSnrDb && v.snrDb < *bounds.minSnrDb,
                    v.snrDb < kCleanSnrDb),
             v.snrDb < kCleanSnrDb ? "noisy" : "");
  }
  if (v.fileChroma == "none") {
    out->add(reportLine("chroma"), "-", "-", Verdict::Unmeasured, "a monochrome capture");
  } else {
    // The verdict is on what the chain added. A 4:2:0 file that shows 4:2:0 as its planes explain
    // is Ok.
    const bool byChain = subsampledByChain(v);
    out->add(reportLine("chroma"),
             v.subsampling + " (edges " + number(m.chromaEdgeAcross, 1) + " / " +
                 number(m.chromaEdgeDown, 1) + " px, luma " + number(m.lumaEdgeAcross, 1) + ")",
             v.expectedSubsampling + " (file " + v.fileChroma + ")",
             byChain ? Verdict::Warn : Verdict::Ok,
             byChain ? "subsampled by the chain, more than the file's planes explain" : "");
  }
}

// Frame rate, dropped and repeated frames, cadence, judder, interlace,
// freezes and black.
void judgeTiming(const CheckSummary& s, const CheckBounds& bounds, LineList* out) {
  const double fps = static_cast<double>(s.stream.rateNum) / static_cast<double>(s.stream.rateDen);
  // Turns spans counted in frames into milliseconds by the nominal rate of the stream, not by the
  // measured one. The rate must not be zero.
  const double periodMs = 1000.0 / fps;
  // Two levels of evidence: dropped and repeated frames need some timing source, while cadence,
  // judder and freezes need the sweep itself.
  const bool timed = s.timingSource != "none";
  const bool swept = s.timingSource == "sweep";
  const std::string untimed = "no seconds or sweep read";
  const std::string needsSweep = "needs the sweep (the card made with --keys v)";

  const std::string rateExpected =
      number(fps, 2) + " fps +/- " + number(kFrameRateTolerance * 100, 0) + " %";
  if (timed) {
    // The tolerance is a share of the stream's rate: at 50 fps it is 1 fps, so 49.2 is Ok and 48.9
    // is Warn.
    const bool off = std::abs(s.measuredFps - fps) > kFrameRateTolerance * fps;
    out->add(reportLine("frame rate"), number(s.measuredFps, 2) + " fps", rateExpected,
             off ? Verdict::Warn : Verdict::Ok, "from the " + s.timingSource);
  } else {
    out->add(reportLine("frame rate"), "-", rateExpected, Verdict::Unmeasured, untimed);
  }

  const std::string droppedExpected =
      expectedText(bounds.maxDropped, "<= ", "", "--max-dropped", "0");
  if (!timed) {
    out->add(reportLine("dropped"), "-", droppedExpected,
             notMeasured(bounds.maxDropped.has_value()), untimed);
  } else {
    // Such a gap makes the count a lower limit. It therefore fails a given bound even when the
    // frames counted so far are within it, and without a bound it warns although dropped may be 0.
    const bool unresolved = s.unresolvedGaps > 0;
    // A gap the picture cannot size may be larger than any bound.
    out->add(reportLine("dropped"), (unresolved ? "at least " : "") + std::to_string(s.dropped),
             droppedExpected,
             judged(bounds.maxDropped.has_value(),
                    bounds.maxDropped && (s.dropped > *bounds.maxDropped || unresolved),
                    s.dropped > 0 || unresolved),
             unresolved
                 ? std::to_string(s.unresolvedGaps) + (s.unresolvedGaps == 1 ? " gap" : " gaps") +
                       " the picture cannot size"
             : swept && s.cadence.name != "none" ? "counted in the card's frames"
                                                 : "");
  }
  const std::string repeatedExpected =
      expectedText(bounds.maxRepeated, "<= ", "", "--max-repeated", "0");
  if (!timed) {
    out->add(reportLine("repeated"), "-", repeatedExpected,
             notMeasured(bounds.maxRepeated.has_value()), untimed);
  } else {
    // Without a bound a single repeated frame is enough for Warn.
    out->add(reportLine("repeated"), std::to_string(s.repeated), repeatedExpected,
             judged(bounds.maxRepeated.has_value(),
                    bounds.maxRepeated && s.repeated > *bounds.maxRepeated, s.repeated > 0));
  }
  // The list goes to the note, the last column, so that it widens no other.
  if (!s.events.empty()) {
    // Added only when there is something to list, so the number of lines in a report is not fixed.
    out->add(reportLine("events"), "first at frame " + std::to_string(s.events.front().frame), "-",
             Verdict::Info, eventsText(s));
  }
  // Numbers count as the source only when the timing was taken from them; with another source the
  // line says "none".
  if (s.timingSource == "ident") {
    out->add(reportLine("ident"),
             std::to_string(s.identFramesRead) + " frames numbered, #" +
                 std::to_string(s.identFirst) + " to #" + std::to_string(s.identLast),
             "-", Verdict::Info, "every frame counted by its number");
  } else {
    out->add(reportLine("ident"), "none", "-", Verdict::Info,
             "no frame numbers: the card was sent without its ident");
  }

  if (!swept) {
    out->add(reportLine("cadence"), "-", "none", Verdict::Unmeasured, needsSweep);
  } else if (s.cadence.name == "none") {
    // The name "none" is a measured result here, the card and the capture running frame for frame,
    // unlike the unmeasured case above.
    out->add(reportLine("cadence"), "none", "none", Verdict::Ok);
  } else {
    // The card's period is in microseconds: 41666.7 gives 24.000 fps. Shown at 60 fps, each card
    // frame would then appear 2.5 times on average.
    out->add(reportLine("cadence"),
             s.cadence.name + " (card at " + number(1e6 / s.cadence.cardPeriodMicros, 3) +
                 " fps, each frame " + number(s.cadence.ratio, 2) + " times)",
             "none", Verdict::Warn, "the capture runs faster than the card");
  }
  const std::string steps = number(kJudderSweepSteps, 1) + " sweep steps";
  // Without the sweep the length of a step is not known, so the limit is given in steps alone.
  // With a step of 4 ms it reads "< 6.0 ms".
  const std::string judderExpected =
      swept ? "< " + number(kJudderSweepSteps * s.sweepStepMs, 1) + " ms (" + steps + ")"
            : "< " + steps;
  if (!swept) {
    out->add(reportLine("judder"), "-", judderExpected, Verdict::Unmeasured, needsSweep);
  } else {
    // The limit itself already counts as uneven, which matches the "<" in the expected text.
    const bool uneven = s.judderMs >= kJudderSweepSteps * s.sweepStepMs;
    // An interval maximum of zero means that no intervals were read; the line then leaves them out
    // and says so in the note.
    out->add(reportLine("judder"),
             number(s.judderMs, 1) + " ms" +
                 (s.maxIntervalMs > 0 ? " (intervals " + number(s.minIntervalMs, 0) + ".." +
                                            number(s.maxIntervalMs, 0) + " ms)"
                                      : ""),
             judderExpected, uneven ? Verdict::Warn : Verdict::Ok,
             uneven                ? "uneven: frames stray from the beat"
             : s.maxIntervalMs > 0 ? ""
                                   : "no two frames read a beat apart");
  }

  const std::string fields = pictureFields(s);
  const char h = s.stream.interlace;
  // Only the two letters that state a field order count as interlaced. Mixed and unstated headers
  // are held against progressive, and the expected text quotes the header so that this can be
  // seen.
  const bool headerInterlaced = h == 't' || h == 'b';
  const std::string fieldsExpected =
      (headerInterlaced ? "interlaced, " + headerFields(h) : std::string("progressive")) +
      " (header: " + headerFields(h) + ")";
  if (fields == "unknown") {
    out->add(reportLine("interlace"), "-", fieldsExpected, Verdict::Unmeasured, needsSweep);
  } else {
    const bool interlaced = fields != "progressive";
    // Compares two yes-or-no answers, so bottom first in both is a match too. It has a meaning
    // only when header and picture are both interlaced, and the verdict uses it only then.
    const bool orderRight = (h == 't') == (fields == "interlaced, top first");
    out->add(
        reportLine("interlace"),
        fields + (interlaced ? ", fields " + number(s.fields.meanIntervalMs, 1) + " ms apart" : ""),
        fieldsExpected,
        interlaced == headerInterlaced && (!interlaced || orderRight) ? Verdict::Ok : Verdict::Warn,
        interlaced != headerInterlaced
            ? (interlaced ? "interlaced, but the header does not say so"
                          : "progressive, but the header says interlaced")
        : interlaced && !orderRight ? "the fields come in the other order"
                                    : "");
  }

  const std::string freezeExpected =
      expectedText(bounds.maxFreezeMs, "<= ", " ms", "--max-freeze", "none");
  // A still picture can look frozen; only the moving sweep tells a repeated frame from a new one.
  // A freeze bound without the sweep therefore fails.
  if (!swept) {
    out->add(reportLine("freezes"), "-", freezeExpected,
             notMeasured(bounds.maxFreezeMs.has_value()), needsSweep);
  } else {
    // The bound is held against the longest span, not against the total: at 25 fps spans of 3 and
    // 5 frames count as 200 ms.
    const double longestMs = static_cast<double>(longestSpan(s.freezes)) * periodMs;
    out->add(reportLine("freezes"), spansText(s.freezes, periodMs), freezeExpected,
             judged(bounds.maxFreezeMs.has_value(),
                    bounds.maxFreezeMs && longestMs > *bounds.maxFreezeMs, !s.freezes.empty()),
             s.freezes.empty() ? "" : "frames that repeat their predecessor");
  }
  // Needs no sweep or other timing source, so this line has no unmeasured case.
  const double longestBlackMs = static_cast<double>(longestSpan(s.blacks)) * periodMs;
  out->add(reportLine("black"), spansText(s.blacks, periodMs),
           expectedText(bounds.maxBlackMs, "<= ", " ms", "--max-black", "none"),
           judged(bounds.maxBlackMs.has_value(),
                  bounds.maxBlackMs && longestBlackMs > *bounds.maxBlackMs, !s.blacks.empty()),
           s.blacks.empty() ? "" : "black frames after the card showed");
}

// The sound against the picture: offset and drift.
void judgeSound(const CheckSummary& s, const CheckBounds& bounds, LineList* out) {
  const std::string offsetExpected =
      expectedText(bounds.maxAvOffsetMs, "0 +/- ", " ms", "--max-av-offset",
                   "0 +/- " + number(kAvOffsetToleranceMs, 0) + " ms");
  // Tells why there is no sound figure: no sound at all, or tones that matched no digit. The drift
  // line uses the same text when nothing matched.
  const std::string noTones = !s.haveWav ? std::string("no sound given")
                                         : tonesText(static_cast<int64_t>(s.wav.onsetsSec.size())) +
                                               ", none matched a seconds digit (the card made "
                                               "with --keys t)";
  if (s.tonesMatched == 0) {
    out->add(reportLine("a/v offset"), "-", offsetExpected,
             notMeasured(bounds.maxAvOffsetMs.has_value()), noTones);
  } else {
    const double offset = s.avOffsetMs;
    // The sign is kept for the figure and the note, where positive means late sound; tolerance and
    // bound look at the size only.
    const bool off = std::abs(offset) > kAvOffsetToleranceMs;
    const bool beyond = bounds.maxAvOffsetMs && std::abs(offset) > *bounds.maxAvOffsetMs;
    out->add(reportLine("a/v offset"),
             signedNumber(offset, 1) + " ms (spread " + number(s.avSpreadMs, 1) + " ms, " +
                 tonesText(s.tonesMatched) + ")",
             offsetExpected, judged(bounds.maxAvOffsetMs.has_value(), beyond, off),
             off ? (offset > 0 ? "sound late" : "sound early") : "");
  }
  const std::string driftExpected =
      expectedText(bounds.maxDriftMsPerMinute, "0 +/- ", " ms a minute", "--max-drift",
                   "0 +/- " + number(kSteadyDriftMsPerMinute, 0) + " ms a minute");
  // Drift needs more than an offset does, so it can be missing while the offset is measured. The
  // note then names the lack of tones or the too short stretch between them.
  if (!s.driftMeasured) {
    out->add(reportLine("a/v drift"), "-", driftExpected,
             notMeasured(bounds.maxDriftMsPerMinute.has_value()),
             s.tonesMatched == 0 ? noTones : "fewer than three tones over a second and a half");
  } else {
    const double drift = s.driftMsPerMinute;
    // A minute has 60,000 ms, so 3 ms a minute is 3 / 60,000 = 50 ppm. The last number is the
    // offset at the start, from which the drift runs on.
    out->add(reportLine("a/v drift"),
             signedNumber(drift, 2) + " ms a minute (" + signedNumber(drift / 60e3 * 1e6, 0) +
                 " ppm), from " + signedNumber(s.avStartMs, 1) + " ms",
             driftExpected,
             judged(bounds.maxDriftMsPerMinute.has_value(),
                    bounds.maxDriftMsPerMinute && std::abs(drift) > *bounds.maxDriftMsPerMinute,
                    std::abs(drift) > kSteadyDriftMsPerMinute),
             std::abs(drift) > kSteadyDriftMsPerMinute
                 ? std::string("the sound falls ") + (drift > 0 ? "later" : "earlier") +
                       " against the picture"
                 : "");
  }
}

}  // namespace

// Measures first, then one function for each group of lines, then sorting and collecting the
// failures. The result holds all that the two reports need besides the summary, so both must be
// given the summary that was judged here.
Verdicts judge(const CheckSummary& s, ExpectedMatrix matrix, const CheckBounds& bounds) {
  Verdicts v;
  measureVerdicts(s, &v);
  // The lines go into the same object that judgePicture() reads as its input. That works because
  // it reads the measured fields and not the lines, which may move in memory as they grow.
  LineList lines(&v.lines);
  judgePlacement(s, bounds, &lines);
  judgePicture(s, matrix, bounds, v, &lines);
  judgeTiming(s, bounds, &lines);
  judgeSound(s, bounds, &lines);
  // Puts the lines in the order of kReportLines, whichever function added them. The failures are
  // collected afterwards so that they follow the same order.
  std::stable_sort(v.lines.begin(), v.lines.end(),
                   [](const ReportLine& a, const ReportLine& b) { return a.line < b.line; });
  for (const ReportLine& line : v.lines) {
    // Only a bound given by the user can lead here, as judged() and notMeasured() return Fail for
    // bounded figures alone. A Warn stays in the lines and is not a failure.
    if (line.verdict != Verdict::Fail) continue;
    v.failures.push_back(std::string(kReportLines[line.line]) + " " + line.figure + ", expected " +
                         line.expected + (line.note.empty() ? "" : ": " + line.note));
  }
  return v;
}

// Lays out what judge() decided and makes no verdict of its own. The first line describes the
// stream and the card found in it, then comes the table.
std::string textReport(const CheckSummary& s, const Verdicts& v, ExpectedMatrix) {
  std::ostringstream out;
  out << "miranox-verify: " << s.stream.width << "x" << s.stream.height << " C"
      << s.stream.chromaTag << (s.stream.chromaTag == "mono" ? " (monochrome: no chroma)" : "")
      << ", " << s.frames << " frames at " << s.stream.rateNum << "/" << s.stream.rateDen << " fps"
      << (s.stream.container.empty()
              ? ""
              : " (" + s.stream.container + ": " + s.stream.videoCodec +
                    (s.stream.audioCodec.empty() ? "" : " + " + s.stream.audioCodec) +
                    ", timed by its timestamps)")
      << "; card in " << s.framesWithCard << " from frame " << s.firstCardFrame << " (match "
      << number(s.placement.match, 3) << ")\n";
  // The columns as wide as their widest entry, two spaces between them.
  std::size_t figureWidth = std::strlen("FIGURE");
  // Each width starts from its heading, so a heading fits even when the entries under it are
  // shorter.
  std::size_t expectedWidth = std::strlen("EXPECTED");
  std::size_t verdictWidth = std::strlen("VERDICT");
  for (const ReportLine& line : v.lines) {
    figureWidth = std::max(figureWidth, line.figure.size());
    expectedWidth = std::max(expectedWidth, line.expected.size());
  }
  // Takes the words for all verdicts and not just those in this report, so the column keeps its
  // width from one report to the next.
  for (const VerdictWord& word : kVerdictWords)
    verdictWidth = std::max(verdictWidth, word.word.size());
  const auto row = [&](std::string_view name, const std::string& figure,
                       const std::string& expected, std::string_view verdict,
                       const std::string& note) {
    std::string text;
    // The padding is an unsigned difference, so a value must not be longer than its column: it
    // would wrap to a huge count. The widths above are taken over the same entries for that
    // reason.
    const auto cell = [&text](std::string_view value, std::size_t width) {
      text.append(value);
      text.append(width - value.size() + 2, ' ');
    };
    cell(name, reportLineNameWidth());
    cell(figure, figureWidth);
    cell(expected, expectedWidth);
    cell(verdict, verdictWidth);
    text += note;
    // The note is the last column and often empty, so the padding before it is removed. With
    // nothing but spaces the search gives npos, and adding one makes 0, which clears the text.
    text.erase(text.find_last_not_of(' ') + 1);
    out << text << "\n";
  };
  row("LINE", "FIGURE", "EXPECTED", "VERDICT", "NOTE");
  for (const ReportLine& line : v.lines)
    row(kReportLines[line.line], line.figure, line.expected, verdictWord(line.verdict), line.note);
  return out.str();
}

namespace {

// Shared by both JSON reports so that the stream part has one form. The range comes in as text
// because noCardJsonReport() has no Verdicts to take it from.
std::string streamJson(const CheckSummary& s, const std::string& range) {
  std::ostringstream o;
  o << "{\"width\": " << s.stream.width << ", \"height\": " << s.stream.height << ", \"fps\": \""
    << s.stream.rateNum << "/" << s.stream.rateDen << "\", \"chroma\": \"" << s.stream.chromaTag
    << "\", \"range\": \"" << range << "\", \"container\": \"" << s.stream.container
    << "\", \"videoCodec\": \"" << s.stream.videoCodec << "\", \"audioCodec\": \""
    << s.stream.audioCodec << "\", \"timestamps\": \"" << s.stream.timestamps
    << "\", \"frames\": " << s.frames << ", \"framesWithCard\": " << s.framesWithCard
    << ", \"firstCardFrame\": " << s.firstCardFrame << "}";
  return o.str();
}

}  // namespace

std::string noCardJsonReport(const CheckSummary& s) {
  // Keeps the stream, lines and failures keys of jsonReport(), so a reader can look at failures in
  // either case. The card is null, and the orientation tells whether the card was seen turned or
  // mirrored.
  return "{\n  \"stream\": " +
         streamJson(s, s.stream.range == CodeRange::Full ? "full" : "limited") +
         ",\n  \"card\": null,\n  \"orientation\": " +
         (s.wrongWayRound ? "\"" + orientationName(*s.wrongWayRound) + "\"" : "null") +
         ",\n  \"lines\": [],\n  \"failures\": [\"no test card found in " +
         std::to_string(s.frames) + " frames\"]\n}\n";
}

// Writes the numbers with fixed decimals through number(), so a measure that is missing appears as
// null. The lines at the end repeat the text report; the objects before them give the figures
// behind it.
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
    << ", \"nonlinear\": " << (v.stepError > kStepTolerance ? "true" : "false") << ", \"fault\": \""
    << v.levelsFault << "\"},\n";
  o << "  \"matrix\": {\"measured\": \"" << v.matrix << "\", \"expected\": \""
    << expectedMatrixName(matrix) << "\", \"errorBt601\": " << number(m.bt601Error, 4)
    << ", \"errorBt709\": " << number(m.bt709Error, 4)
    << ", \"fits\": " << (v.matrixFits ? "true" : "false") << "},\n";
  // The bar widths are written out here, while the text report takes them from kGratingBarWidths.
  // A change to the groups has to be made in both places.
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
  // Hue error and chroma lag are null when no chroma was read, where the text report shows "-".
  o << "  \"colour\": {\"hueErrorDeg\": " << number(m.hueErrorDeg, 2)
    << ", \"saturationPct\": " << number(m.saturation * 100, 1)
    << ", \"chromaDelayPx\": " << number(m.chromaDelayPx, 2) << "},\n";
  // A picture without noise has a null ratio, since infinity has no JSON form. The sigma tells it
  // from an unmeasured one: 0.000 against null.
  o << "  \"noise\": {\"sigma\": " << number(m.noiseSigma, 3)
    << ", \"snrDb\": " << number(v.snrDb, 2) << "},\n";
  // Cadence is "unknown" and cardFps 0 without the sweep, whereas "none" for the cadence is a
  // measured result. The counts are plain numbers even when the source is "none", so read them
  // together with it.
  o << "  \"timing\": {\"source\": \"" << s.timingSource
    << "\", \"measuredFps\": " << number(s.measuredFps, 3) << ", \"dropped\": " << s.dropped
    << ", \"repeated\": " << s.repeated << ", \"unresolvedGaps\": " << s.unresolvedGaps
    << ", \"cadence\": \"" << (s.timingSource == "sweep" ? s.cadence.name : "unknown")
    << "\", \"cardFps\": "
    << number(s.timingSource == "sweep" ? 1e6 / s.cadence.cardPeriodMicros : 0, 3)
    << ", \"secondsRead\": " << s.secondsRead << ", \"identFramesRead\": " << s.identFramesRead
    << ", \"judderMs\": " << number(s.judderMs, 1)
    << ", \"minIntervalMs\": " << number(s.minIntervalMs, 1)
    << ", \"maxIntervalMs\": " << number(s.maxIntervalMs, 1) << ", \"events\": [";
  for (std::size_t i = 0; i < s.events.size(); ++i) {
    const TimingEvent& e = s.events[i];
    // The resolved flag is false for a gap of unknown size, whose count is then only a lower
    // limit.
    o << (i ? ", " : "") << "{\"kind\": \""
      << (e.kind == TimingEvent::Kind::Dropped ? "dropped" : "repeated")
      << "\", \"frame\": " << e.frame << ", \"fromFrame\": " << e.fromFrame
      << ", \"count\": " << e.count << ", \"resolved\": " << (e.resolved ? "true" : "false") << "}";
  }
  // The same period as in judgeTiming(), so the spans here agree with the lines: 30000/1001 gives
  // 33.37 ms.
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
  // The offset and spread are written even without matched tones, so the measured flag must be
  // read first. The start and the drift are null unless a drift was measured.
  o << "  \"av\": {\"measured\": " << (s.tonesMatched > 0 ? "true" : "false")
    << ", \"offsetMs\": " << number(s.avOffsetMs, 2)
    << ", \"spreadMs\": " << number(s.avSpreadMs, 2)
    << ", \"startMs\": " << (s.driftMeasured ? number(s.avStartMs, 2) : "null")
    << ", \"driftMsPerMinute\": " << (s.driftMeasured ? number(s.driftMsPerMinute, 3) : "null")
    << ", \"driftPpm\": " << (s.driftMeasured ? number(s.driftMsPerMinute / 60e3 * 1e6, 1) : "null")
    << ", \"tones\": " << (s.haveWav ? s.wav.onsetsSec.size() : 0)
    << ", \"tonesMatched\": " << s.tonesMatched << "},\n";
  o << "  \"lines\": [";
  for (std::size_t i = 0; i < v.lines.size(); ++i) {
    const ReportLine& line = v.lines[i];
    o << (i ? ",\n    " : "\n    ")
      << "{\"line\": " << jsonString(std::string(kReportLines[line.line]))
      << ", \"figure\": " << jsonString(line.figure)
      << ", \"expected\": " << jsonString(line.expected)
      << ", \"verdict\": " << jsonString(std::string(verdictWord(line.verdict)))
      << ", \"note\": " << jsonString(line.note) << "}";
  }
  o << "\n  ],\n";
  o << "  \"failures\": [";
  for (std::size_t i = 0; i < v.failures.size(); ++i)
    o << (i ? ", " : "") << jsonString(v.failures[i]);
  o << "]\n}\n";
  return o.str();
}
