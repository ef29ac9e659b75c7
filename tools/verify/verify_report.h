// The verifier's report: each line's figure, expected value and verdict, the text a person reads,
// the JSON for scripts.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "capture_check.h"
#include "report_lines.h"

// Limits that make a check fail (exit status 1) when a measure passes them.
struct CheckBounds {
  std::optional<double> maxAvOffsetMs;
  std::optional<int64_t> maxDropped;
  std::optional<int64_t> maxRepeated;
  std::optional<double> minModulation;  // of the finest gratings
  std::optional<double> maxCutPx;       // card pixels cut at any edge
  std::optional<double> maxFreezeMs;    // the longest freeze
  std::optional<double> maxBlackMs;     // the longest stretch of black
  std::optional<double> maxDriftMsPerMinute;
  std::optional<double> maxHueErrorDeg;
  std::optional<double> maxSaturationErrorPct;
  std::optional<double> maxChromaDelayPx;
  std::optional<double> minSnrDb;  // signal to noise in the grey steps
};

// One line of the report: the figure measured, what the card sent (or the
// bound given), the verdict, and a note that explains the verdict.
struct ReportLine {
  std::size_t line = 0;  // its row in kReportLines
  std::string figure;
  std::string expected;
  Verdict verdict = Verdict::Info;
  std::string note;
};

constexpr double kChromaResolvedScale = 1.75;

// The matrix the capture is expected to carry; the card is sent in BT.601.
enum class ExpectedMatrix { Bt601, Bt709 };

struct Verdicts {
  std::string range;  // "limited" or "full": what the capture should use
  double expectedBlack = 16;
  double expectedWhite = 235;
  // What the levels show: "none" (as sent), "lifted" (limited range read
  // as full), "crushed" (full read as limited) or "off" (another gain).
  std::string levelsFault;
  bool clipped = false;
  // The grey steps between black and white against the card's, the
  // largest difference (0..1 of the swing), and the gamma that fits them.
  double stepError = 0;
  double gamma = 1;
  bool matrixFits = true;  // one of the matrices explains the bars' luma
  // The swing from black to white against the noise in the flat steps, in
  // dB; infinite for a capture without noise.
  double snrDb = 0;
  std::string matrix;       // "BT.601" or "BT.709" as measured
  std::string subsampling;  // "4:4:4", "4:2:2", "4:4:0", "4:2:0", "none"
  std::string fileChroma;   // what the capture's planes carry
  // What the file's planes leave of the card's chroma at the scale found: a
  // halved direction shows only where the card is magnified less than
  // kChromaResolvedScale, so that a chroma sample spans more than a card pixel.
  std::string expectedSubsampling;
  // The report's lines in the order of kReportLines, and a sentence for
  // each line whose verdict is FAIL.
  std::vector<ReportLine> lines;
  std::vector<std::string> failures;
};

Verdicts judge(const CheckSummary& summary, ExpectedMatrix matrix, const CheckBounds& bounds);
std::string textReport(const CheckSummary& summary, const Verdicts& verdicts,
                       ExpectedMatrix matrix);
std::string jsonReport(const CheckSummary& summary, const Verdicts& verdicts,
                       ExpectedMatrix matrix);
// The JSON report of a capture without the card: the stream, "card": null
// and the failure.
std::string noCardJsonReport(const CheckSummary& summary);
