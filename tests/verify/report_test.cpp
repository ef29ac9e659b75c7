// The verifier's report as a table: one verdict word a line, the expected value beside each
// figure, aligned columns, and the same lines in the JSON.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/json_reader.h"
#include "verify_report.h"

namespace {

// A capture as the card sent it: 640x480 4:4:4 at 25 fps, timed from the
// seconds, with three tones on time.
CheckSummary cleanCapture() {
  CheckSummary s;
  s.stream.width = 640;
  s.stream.height = 480;
  s.stream.chromaTag = "444";
  s.stream.interlace = 'p';
  s.frames = 100;
  s.framesWithCard = 100;
  s.firstCardFrame = 0;
  s.placement.match = 1;
  CardMeasures& m = s.measures;
  m.sentLuma = {0, 0.365, 0.489, 0.621, 0.744, 1};
  m.black = 16;
  m.white = 235;
  for (std::size_t i = 0; i < m.steps.size(); ++i) m.steps[i] = 16 + 219 * m.sentLuma[i];
  m.bt601Error = 0.002;
  m.bt709Error = 0.08;
  m.modulation = {1, 1, 1, 1, 1};
  m.lumaEdgeAcross = m.chromaEdgeAcross = m.lumaEdgeDown = m.chromaEdgeDown = 0.8;
  m.saturation = 1;
  s.timingSource = "seconds";
  s.measuredFps = 25;
  s.haveWav = true;
  s.wav.onsetsSec = {0.1, 1.1, 2.1};
  s.tonesMatched = 3;
  s.driftMeasured = true;
  return s;
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

const ReportLine* find(const Verdicts& v, std::string_view name) {
  for (const ReportLine& line : v.lines) {
    if (kReportLines[line.line] == name) return &line;
  }
  return nullptr;
}

TEST(Report, ACleanCaptureIsOkOnEveryLineItMeasures) {
  const Verdicts v = judge(cleanCapture(), ExpectedMatrix::Bt601, {});
  ASSERT_FALSE(v.lines.empty());
  for (const ReportLine& line : v.lines) {
    SCOPED_TRACE(std::string(kReportLines[line.line]));
    EXPECT_TRUE(line.verdict == Verdict::Ok || line.verdict == Verdict::Info ||
                line.verdict == Verdict::Unmeasured);
    EXPECT_FALSE(line.expected.empty());
  }
  EXPECT_TRUE(v.failures.empty());
  // The lines come in the table's order.
  EXPECT_TRUE(
      std::is_sorted(v.lines.begin(), v.lines.end(),
                     [](const ReportLine& a, const ReportLine& b) { return a.line < b.line; }));
}

// The text is a table: every line's expected value and verdict start in the
// header's columns, and the verdict is one of the words.
TEST(Report, TextLinesAlignUnderTheirColumns) {
  CheckSummary s = cleanCapture();
  s.measures.hueErrorDeg = 21.5;  // a wide figure and a note
  s.timingSource = "none";
  CheckBounds bounds;
  bounds.maxDropped = 0;
  const Verdicts v = judge(s, ExpectedMatrix::Bt601, bounds);
  const std::vector<std::string> text = lines(textReport(s, v, ExpectedMatrix::Bt601));
  ASSERT_EQ(text.size(), v.lines.size() + 2);
  const std::size_t expectedAt = text[1].find("EXPECTED");
  const std::size_t verdictAt = text[1].find("VERDICT");
  const std::size_t noteAt = text[1].find("NOTE");
  std::set<std::string> words;
  for (const VerdictWord& w : kVerdictWords) words.insert(std::string(w.word));
  for (std::size_t i = 0; i < v.lines.size(); ++i) {
    const std::string& row = text[i + 2];
    SCOPED_TRACE(row);
    EXPECT_EQ(row.rfind(std::string(kReportLines[v.lines[i].line]) + " ", 0), 0u);
    EXPECT_EQ(row.substr(expectedAt, v.lines[i].expected.size()), v.lines[i].expected);
    EXPECT_EQ(row[expectedAt - 1], ' ');
    const std::string word = row.substr(verdictAt, row.find(' ', verdictAt) - verdictAt);
    EXPECT_TRUE(words.count(word)) << word;
    if (!v.lines[i].note.empty()) {
      EXPECT_EQ(row.substr(noteAt), v.lines[i].note);
    }
    EXPECT_NE(row.back(), ' ');
  }
}

// A figure not measured is unmeasured; a bound that needed it is FAIL, and
// so is a bound passed where the card's own tolerance would have warned.
TEST(Report, BoundsGivenDecideBetweenOkAndFail) {
  CheckSummary s = cleanCapture();
  s.timingSource = "none";
  s.avOffsetMs = 40;
  const Verdicts unbounded = judge(s, ExpectedMatrix::Bt601, {});
  EXPECT_EQ(find(unbounded, "dropped")->verdict, Verdict::Unmeasured);
  EXPECT_EQ(find(unbounded, "a/v offset")->verdict, Verdict::Warn);
  CheckBounds bounds;
  bounds.maxAvOffsetMs = 50;
  bounds.maxDropped = 0;
  const Verdicts bounded = judge(s, ExpectedMatrix::Bt601, bounds);
  const ReportLine* dropped = find(bounded, "dropped");
  EXPECT_EQ(dropped->verdict, Verdict::Fail);
  EXPECT_EQ(dropped->expected, "<= 0 (--max-dropped)");
  const ReportLine* offset = find(bounded, "a/v offset");
  EXPECT_EQ(offset->verdict, Verdict::Ok);
  EXPECT_EQ(offset->expected, "0 +/- 50 ms (--max-av-offset)");
  ASSERT_EQ(bounded.failures.size(), 1u);
  EXPECT_EQ(bounded.failures[0].rfind("dropped ", 0), 0u) << bounded.failures[0];
}

// Figures read as a person writes them: no "-0.0", no negative modulation,
// "1 tone".
TEST(Report, FiguresHaveNoSignedZeroNegativeModulationOrBadPlural) {
  CheckSummary s = cleanCapture();
  s.avOffsetMs = -0.04;
  s.tonesMatched = 1;
  s.wav.onsetsSec = {0.1};
  s.driftMeasured = false;
  s.measures.chromaDelayPx = -0.01;
  s.measures.modulation.back() = -0.2;
  const Verdicts v = judge(s, ExpectedMatrix::Bt601, {});
  EXPECT_EQ(find(v, "a/v offset")->figure, "0.0 ms (spread 0.0 ms, 1 tone)");
  EXPECT_EQ(find(v, "chroma lag")->figure, "0.0 px");
  EXPECT_EQ(find(v, "sharpness")->figure, "8:1.00 5:1.00 4:1.00 2:1.00 1:0.00");
  EXPECT_EQ(find(v, "sharpness")->verdict, Verdict::Warn);
  // Swept, but no two frames read a beat apart: no "intervals 0..0 ms".
  s.timingSource = "sweep";
  s.sweepStepMs = 11;
  s.judderMs = 0;
  s.cadence.name = "none";
  const Verdicts swept = judge(s, ExpectedMatrix::Bt601, {});
  const ReportLine* judder = find(swept, "judder");
  EXPECT_EQ(judder->figure, "0.0 ms");
  EXPECT_EQ(judder->note, "no two frames read a beat apart");
}

// The JSON holds the same lines, each with its figure, expected value,
// verdict word and note.
TEST(Report, JsonCarriesEveryLine) {
  const CheckSummary s = cleanCapture();
  const Verdicts v = judge(s, ExpectedMatrix::Bt601, {});
  JsonValue report;
  const std::string json = jsonReport(s, v, ExpectedMatrix::Bt601);
  ASSERT_TRUE(JsonReader::parse(json, &report)) << json;
  const JsonValue* rows = report.find("lines");
  ASSERT_TRUE(rows != nullptr);
  ASSERT_EQ(rows->items.size(), v.lines.size());
  for (std::size_t i = 0; i < v.lines.size(); ++i) {
    const JsonValue& row = rows->items[i];
    EXPECT_EQ(row.find("line")->text, kReportLines[v.lines[i].line]);
    EXPECT_EQ(row.find("figure")->text, v.lines[i].figure);
    EXPECT_EQ(row.find("expected")->text, v.lines[i].expected);
    EXPECT_EQ(row.find("verdict")->text, verdictWord(v.lines[i].verdict));
    EXPECT_EQ(row.find("note")->text, v.lines[i].note);
  }
  JsonValue noCard;
  ASSERT_TRUE(JsonReader::parse(noCardJsonReport(s), &noCard));
  EXPECT_TRUE(noCard.find("lines")->items.empty());
}

}  // namespace
