// Visits to the panels from the running program: keys typed while a panel
// opens, and the card and clock as they stand after the panels have closed.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "panels.h"
#include "services/keyboard.h"
#include "support/panel_fixture.h"

namespace {

TEST(PanelVisits, KeyTypedDuringTheOpeningIsReadAfterIt) {
  struct Case {
    const char* name;
    ScriptedKey opener;
    char typedDuringOpening;
    int64_t openingMs;
  };
  const Case cases[] = {
      {"help pages", extended(500, kScanF1), 'P', 148 * 8},
      {"frequency panel", typed(500, 'f'), 'I', 148 * 8},
      {"video speed panel", typed(500, 'v'), 'P', 146 * 8},
      {"maker card", typed(500, 'h'), 'x', 148 * 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int64_t readAtMs = 500 + c.openingMs;
    const ProgramResult result = runProgram(
        {}, {c.opener, typed(600, c.typedDuringOpening), typed(1000, c.typedDuringOpening)},
        readAtMs + 2 * 148 * 8 + 296 * 5 + 500);
    std::vector<int64_t> readsMs;
    for (const KeyRead& read : result.keyReads)
      if (read.code == c.typedDuringOpening) readsMs.push_back(read.atMicros / 1000);
    ASSERT_GE(readsMs.size(), 1u);
    EXPECT_EQ(readsMs[0], readAtMs) << "the key waited for the end of the opening";
    // Both keys acted: the help paged twice, the frequency went up two
    // pages, the sweep slowed twice; the maker card closed on the first.
    const char opener = static_cast<char>(c.opener.key.character);
    if (opener == 0) {
      EXPECT_EQ(result.state.helpPage, 3);
    } else if (opener == 'f') {
      EXPECT_DOUBLE_EQ(result.state.toneFrequency, 1590);
    } else if (opener == 'v') {
      EXPECT_EQ(result.state.sweepDelay, 18);
    } else {
      ASSERT_EQ(readsMs.size(), 2u);
      // The main loop's next pass repaints the clock (100 ms), then reads.
      EXPECT_EQ(readsMs[1], readAtMs + 296 * 5 + 100) << "the second x is read by the main loop";
    }
  }
}

TEST(PanelVisits, ClockStandsBlankWhileAPanelIsOpen) {
  // Seconds pass while the panel stands open; the clock fields look as they
  // do when the clock has been switched off from the start.
  constexpr CardBox kClockStrip = {101, 222, 539, 258};
  const ProgramResult switchedOff = runProgram({"TOP", "BOTTOM", "-"}, {}, 4500);
  for (const ScriptedKey& opener :
       {extended(500, kScanF1), typed(500, 'f'), typed(500, 'v'), typed(500, 'h')}) {
    SCOPED_TRACE(int(opener.key.character));
    const ProgramResult open = runProgram({"TOP", "BOTTOM", "x"}, {opener}, 4500);
    EXPECT_NE(panelShown(open.screen), Shown::Nothing);
    EXPECT_TRUE(samePixels(open.screen, switchedOff.screen, kClockStrip));
  }
}

TEST(PanelVisits, CardAndClockAreWholeAgainAfterEveryPanel) {
  // Each run stops a second after its last panel has closed; the screen is
  // then compared with that of a run without keys, stopped at the same
  // moment: the band, the clock with every field, and everything else.
  struct Case {
    const char* name;
    std::vector<ScriptedKey> keys;
    std::vector<std::string> args;
  };
  const std::vector<std::string> running = {"TOP", "BOTTOM", "x", "1000"};
  const std::vector<std::string> clockOff = {"TOP", "BOTTOM", "-"};
  const Case cases[] = {
      {"help pages", {extended(500, kScanF1), typed(2500, 'x')}, running},
      {"help pages after paging",
       {extended(500, kScanF1), extended(2000, kScanDown), typed(3500, 'H'), typed(5000, 'x')},
       running},
      {"frequency panel", {typed(500, 'f'), extended(2000, kScanRight), typed(2500, 'x')}, running},
      {"video speed panel, shortened closing",
       {typed(500, 'v'), typed(2000, 'P'), typed(4000, 'x')},
       running},
      {"video speed panel in reverse",
       {typed(500, 'v'), typed(2000, '-'), typed(4000, 'x')},
       running},
      {"maker card", {typed(500, 'h'), typed(2500, 'x')}, running},
      {"maker card closed by an arrow", {typed(500, 'h'), extended(2500, kScanDown)}, running},
      {"frequency, video speed and maker card in a row",
       {typed(500, 'f'), typed(2500, 'v'), typed(5500, 'h'), typed(8000, 'x')},
       running},
      {"help pages with the clock off", {extended(500, kScanF1), typed(2500, 'x')}, clockOff},
      {"maker card in time-signal mode",
       {typed(300, 't'), typed(500, 'h'), typed(2500, 'x')},
       running},
  };
  constexpr int64_t kStopMs = 10'500;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<ScriptedKey> quietKeys;
    if (c.keys.front().key.character == 't') quietKeys.push_back(c.keys.front());
    const ProgramResult quiet = runProgram(c.args, quietKeys, kStopMs);
    const ProgramResult visited = runProgram(c.args, c.keys, kStopMs);
    ASSERT_FALSE(visited.exitCode.has_value());
    int64_t lastReadMs = 0;
    for (const KeyRead& read : visited.keyReads) lastReadMs = read.atMicros / 1000;
    ASSERT_LE(lastReadMs + 296 * 5, kStopMs - 1000)
        << "the last panel closed a second before the stop";
    EXPECT_TRUE(samePixels(visited.screen, quiet.screen, kBand));
    EXPECT_TRUE(samePixels(visited.screen, quiet.screen, kWholeScreen));
    if (visited.state.clockMode == ClockMode::On) {
      EXPECT_EQ(visited.state.fullRedraw, 0) << "the clock has been repainted";
    }
  }
}

// The help's first page as showHelpPages draws it over the card.
Framebuffer helpPageOne() {
  PanelScreen screen({}, 5000);
  state.lastKey = 'x';
  EXPECT_THROW(showHelpPages(), RunStopped);
  return framebuffer();
}

TEST(HelpPages, AnyExtendedKeyOpensOnPageOne) {
  for (uint8_t scanCode : {kScanDown, kScanUp, kScanF1}) {
    SCOPED_TRACE(int(scanCode));
    const ProgramResult result = runProgram({}, {extended(300, scanCode)}, 300 + 1500);
    EXPECT_EQ(result.state.helpPage, 1);
    EXPECT_TRUE(samePixels(result.screen, helpPageOne(), kBand));
  }
}

TEST(HelpPages, NextVisitStartsOnPageOneAgain) {
  const ProgramResult result =
      runProgram({},
                 {extended(300, kScanF1), typed(2000, 'P'), typed(2100, 'P'), typed(5000, 'x'),
                  extended(8000, kScanF1)},
                 8000 + 1500);
  EXPECT_EQ(result.state.helpPage, 1);
  EXPECT_TRUE(samePixels(result.screen, helpPageOne(), kBand));
}

TEST(MakerCard, ExtendedKeyLeavesItsScanCodeForTheNextPass) {
  // The scan code is read by the main loop's next pass as a character of its
  // own: it opens no help page, and as no command it only reloads the preset.
  for (uint8_t scanCode : {kScanRight, kScanUp, kScanDown, kScanF1}) {
    SCOPED_TRACE(int(scanCode));
    const int64_t closedAtMs = 2000 + 1480;
    const ProgramResult result =
        runProgram({}, {typed(300, 'h'), extended(2000, scanCode)}, closedAtMs + 1400);
    std::vector<std::pair<int64_t, int>> reads;
    for (const KeyRead& read : result.keyReads) reads.push_back({read.atMicros / 1000, read.code});
    // The pass after the closing repaints the clock (100 ms), then reads.
    const std::vector<std::pair<int64_t, int>> expected = {
        {300, 'h'}, {2000, 0}, {closedAtMs + 100, scanCode}};
    EXPECT_EQ(reads, expected);
    EXPECT_STREQ(shownName(panelShown(result.screen)), shownName(Shown::Nothing));
    EXPECT_EQ(result.state.paletteIndex, 7);
    EXPECT_EQ(result.state.helpPage, 0) << "the help was never shown";
  }
}

}  // namespace
