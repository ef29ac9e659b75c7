// Tests of the help pages: their texts, paging with wrap-around, closing keys.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "panels.h"
#include "services/keyboard.h"
#include "support/panel_fixture.h"

namespace {

constexpr int64_t kOpeningMicros = 148 * 8000;
constexpr int64_t kClosingMicros = 296 * 5000;

struct PageText {
  int x;
  int y;
  int colour;
  const char* text;
};

// Every page as it should read: the title in yellow, the arrows and the lines
// in cyan, all in the 8x8 font.
// clang-format off
const std::vector<PageText> kPages[4] = {
  {
    {257, 151, 14, "= LIST OF KEYS =       [ ]"},
    {449, 151, 11, "\x19"},
    {178, 165, 11, "[C] Color            [R] Red"},
    {178, 175, 11, "[D] Darker           [G] Green"},
    {178, 185, 11, "[L] Lighter          [B] Blue"},
    {178, 195, 11, "[W] White/Black      [I] Inverted"},
  },
  {
    {257, 151, 14, "= LIST OF KEYS =      [  ]"},
    {441, 151, 11, "\x18"},
    {449, 151, 11, "\x19"},
    {178, 165, 11, "[F] Freqency Adjust  [+] Clock On"},
    {178, 175, 11, "[N] No Sound         [-] Clock Off"},
    {178, 185, 11, "[S] Sound On         [V] Video Speed"},
    {178, 195, 11, "[T] Sound Time       [Esc] Stop/Quit"},
  },
  {
    {225, 151, 14, "= COMMAND LINE OPTIONS =  [  ]"},
    {441, 151, 11, "\x18"},
    {449, 151, 11, "\x19"},
    {178, 165, 11, "MIRANOX TopText Bottom~Text - 4000"},
    {178, 175, 11, "~ Space/Blank        - No Clock"},
    {178, 185, 11, "4000 Sound (Hz)"},
    {178, 195, 11, "(20 - 20000 Hz)"},
  },
  {
    {253, 151, 14, "= ABOUT MIRANOX =      [ ]"},
    {446, 151, 11, "\x18"},
    {178, 165, 11, "This TV Test-Screen Demo Program is"},
    {178, 175, 11, "made by RWK/NL with Quillbox 6.0"},
    {178, 185, 11, "it contains no       viruses."},
    {178, 212, 11, "Rev. 1993-04-07"},
  },
};
// clang-format on

// The screen with the panel field opened and `page` written into it.
Framebuffer pageShown(int page) {
  PanelScreen screen;
  state.lastKey = 'x';
  openPanel();
  settextstyle(kDefaultFont, kHorizontalText, 0);
  for (const PageText& text : kPages[page - 1]) {
    setcolor(text.colour);
    outtextxy(text.x, text.y, text.text);
  }
  return framebuffer();
}

// Runs the help on keys that all wait from the start, and stops it while it
// waits for the next one.
struct OpenHelp {
  Framebuffer screen;
  int16_t page;
  std::vector<KeyRead> reads;
};

OpenHelp runHelpOn(const std::vector<ScriptedKey>& keys) {
  PanelScreen screen(keys, 60'000);
  state.lastKey = 'x';
  EXPECT_THROW(showHelpPages(), RunStopped);
  return {framebuffer(), state.helpPage, screen.headless().keyReads()};
}

TEST(HelpPages, EachPageShowsItsTextsAtTheirPlaces) {
  for (int page = 1; page <= 4; ++page) {
    SCOPED_TRACE("page " + std::to_string(page));
    std::vector<ScriptedKey> keys(page - 1, typed(0, 'P'));
    const OpenHelp help = runHelpOn(keys);
    ASSERT_EQ(help.page, page);
    EXPECT_TRUE(samePixels(help.screen, pageShown(page), kBand));
    // Nothing lands in the centre box, which the closing does not repaint.
    EXPECT_EQ(countColour(help.screen, {302, 186, 338, 221}, 11), 0);
    EXPECT_EQ(countColour(help.screen, {302, 186, 338, 221}, 14), 0);
  }
}

TEST(HelpPages, ArrowsAndTheirCapitalsPageRoundAndRound) {
  const ScriptedKey down = extended(0, kScanDown);
  const ScriptedKey up = extended(0, kScanUp);
  const ScriptedKey P = typed(0, 'P');
  const ScriptedKey H = typed(0, 'H');
  struct Case {
    const char* name;
    std::vector<ScriptedKey> keys;
    int page;
  };
  const Case cases[] = {
      {"no key", {}, 1},
      {"down", {down}, 2},
      {"down twice", {down, down}, 3},
      {"down three times", {down, down, down}, 4},
      {"down on page 4 wraps to 1", {down, down, down, down}, 1},
      {"up on page 1 wraps to 4", {up}, 4},
      {"up twice", {up, up}, 3},
      {"up four times", {up, up, up, up}, 1},
      {"down then up", {down, up}, 1},
      {"P", {P}, 2},
      {"P five times", {P, P, P, P, P}, 2},
      {"H", {H}, 4},
      {"H then down", {H, down}, 1},
      {"P then up then H", {P, up, H}, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const OpenHelp help = runHelpOn(c.keys);
    EXPECT_EQ(help.page, c.page);
    EXPECT_TRUE(samePixels(help.screen, pageShown(c.page), kBand));
    // Every page change plays the opening again before the page is drawn:
    // the n-th paging key is read n openings after the start.
    std::vector<int64_t> pagingReads;
    for (const KeyRead& read : help.reads)
      if (read.code == kScanUp || read.code == kScanDown) pagingReads.push_back(read.atMicros);
    ASSERT_EQ(pagingReads.size(), c.keys.size());
    for (std::size_t k = 0; k < pagingReads.size(); ++k)
      EXPECT_EQ(pagingReads[k], kOpeningMicros * static_cast<int64_t>(k + 1)) << "paging key " << k;
  }
}

TEST(HelpPages, AnyOtherKeyClosesAndIsHandedOn) {
  struct Case {
    const char* name;
    ScriptedKey key;
    uint8_t handedOn;
  };
  const Case cases[] = {
      {"h", typed(0, 'h'), 'h'},
      {"p", typed(0, 'p'), 'p'},
      {"x", typed(0, 'x'), 'x'},
      {"Esc", typed(0, '\x1b'), 27},
      {"f", typed(0, 'f'), 'f'},
      {"left", extended(0, kScanLeft), kScanLeft},
      {"right", extended(0, kScanRight), kScanRight},
      {"page up", extended(0, kScanPageUp), kScanPageUp},
      {"page down", extended(0, kScanPageDown), kScanPageDown},
      {"F1", extended(0, kScanF1), kScanF1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // One page down first, so the closing follows a second opening.
    PanelScreen screen({typed(0, 'P'), c.key});
    state.lastKey = 'x';
    showHelpPages();
    EXPECT_EQ(state.lastKey, c.handedOn);
    EXPECT_EQ(state.helpPage, 2);
    EXPECT_EQ(state.fullRedraw, 1);
    EXPECT_EQ(screen.nowMicros(), 2 * kOpeningMicros + kClosingMicros);
    EXPECT_TRUE(samePixels(framebuffer(), screen.card(), kBand));
  }
}

}  // namespace
