// The verifier's report in two tables: the verdict words and the names of its lines, which the
// report, its JSON and the manual page's test all read.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

// What one line of the report says of its figure. Only the verdict that
// fails the check is written in capitals, so that it stands out of a column
// of lower-case words.
enum class Verdict {
  Ok,          // the figure is what the card sent, within the tolerance or the bound given
  Warn,        // the figure is off what the card sent; no bound given covers it
  Fail,        // a bound given is passed, or could not be checked: exit status 1
  Unmeasured,  // the capture does not show the figure
  Info,        // a figure with nothing to hold it against
};

struct VerdictWord {
  Verdict verdict;
  std::string_view word;
};

// clang-format off
constexpr std::array kVerdictWords = {
    VerdictWord{Verdict::Ok,         "ok"},
    VerdictWord{Verdict::Warn,       "warn"},
    VerdictWord{Verdict::Fail,       "FAIL"},
    VerdictWord{Verdict::Unmeasured, "unmeasured"},
    VerdictWord{Verdict::Info,       "info"},
};
// clang-format on

constexpr bool verdictWordsInOrder() {
  for (std::size_t i = 0; i < kVerdictWords.size(); ++i) {
    if (static_cast<std::size_t>(kVerdictWords[i].verdict) != i) return false;
  }
  return true;
}
static_assert(verdictWordsInOrder(), "a verdict's row sits at the verdict's number");

constexpr std::string_view verdictWord(Verdict verdict) {
  return kVerdictWords[static_cast<std::size_t>(verdict)].word;
}

// The lines the report can hold, in the order it prints them. A new line is
// one row here, one entry in the manual page's REPORT section (its test
// reads this table) and the code that judges it, which names it with
// reportLine("name").
// clang-format off
constexpr auto kReportLines = std::to_array<std::string_view>({
    "scale",
    "offset",
    "cut edges",
    "moves",
    "levels",
    "grey steps",
    "matrix",
    "sharpness",
    "hue",
    "saturation",
    "chroma lag",
    "noise",
    "chroma",
    "frame rate",
    "dropped",
    "repeated",
    "events",
    "ident",
    "cadence",
    "judder",
    "interlace",
    "freezes",
    "black",
    "a/v offset",
    "a/v drift",
});
// clang-format on

// The row of a line, found when the program is compiled: a name that is not
// in the table does not compile.
consteval std::size_t reportLine(std::string_view name) {
  for (std::size_t i = 0; i < kReportLines.size(); ++i) {
    if (kReportLines[i] == name) return i;
  }
  throw "not a line of kReportLines";
}

// The widest line name: the report's first column.
constexpr std::size_t reportLineNameWidth() {
  std::size_t widest = 0;
  for (const std::string_view name : kReportLines)
    widest = name.size() > widest ? name.size() : widest;
  return widest;
}
