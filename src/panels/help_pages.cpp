// The four help pages, paged with the up and down arrows.
#include <array>

#include "card_regions.h"
#include "clock.h"
#include "gfx/graphics.h"
#include "panel_layout.h"
#include "panels.h"
#include "program_state.h"
#include "services/keyboard.h"

namespace {

constexpr int kHelpPages = 4;
constexpr int kTitleColour = 14;

enum class HelpItem { Title, Glyph, Line };

// One item of a help page. Each page lists its title first, then its glyphs
// (up before down), then its lines from top to bottom. The runs of blanks
// carry the layout: the second item of a line starts at its 22nd character
// (x 346), and the lines at y 185, 195 and 212 keep x 298..345 free of ink,
// clear of the centre box that the closing does not repaint. The glyphs fall
// into the blanks of the title's bracket pair.
struct HelpRow {
  int page;
  HelpItem item;
  PanelText text;
};

// clang-format off
constexpr std::array<HelpRow, 26> kHelpRows = {{
  {1, HelpItem::Title, {257, 151, "= LIST OF KEYS =       [ ]"}},
  {1, HelpItem::Glyph, {449, 151, kGlyphDown}},
  {1, HelpItem::Line,  {178, 165, "[C] Color            [R] Red"}},
  {1, HelpItem::Line,  {178, 175, "[D] Darker           [G] Green"}},
  {1, HelpItem::Line,  {178, 185, "[L] Lighter          [B] Blue"}},
  {1, HelpItem::Line,  {178, 195, "[W] White/Black      [I] Inverted"}},

  {2, HelpItem::Title, {257, 151, "= LIST OF KEYS =      [  ]"}},
  {2, HelpItem::Glyph, {441, 151, kGlyphUp}},
  {2, HelpItem::Glyph, {449, 151, kGlyphDown}},
  {2, HelpItem::Line,  {178, 165, "[F] Freqency Adjust  [+] Clock On"}},
  {2, HelpItem::Line,  {178, 175, "[N] No Sound         [-] Clock Off"}},
  {2, HelpItem::Line,  {178, 185, "[S] Sound On         [V] Video Speed"}},
  {2, HelpItem::Line,  {178, 195, "[T] Sound Time       [Esc] Stop/Quit"}},

  {3, HelpItem::Title, {225, 151, "= COMMAND LINE OPTIONS =  [  ]"}},
  {3, HelpItem::Glyph, {441, 151, kGlyphUp}},
  {3, HelpItem::Glyph, {449, 151, kGlyphDown}},
  {3, HelpItem::Line,  {178, 165, "MIRANOX TopText Bottom~Text - 4000"}},
  {3, HelpItem::Line,  {178, 175, "~ Space/Blank        - No Clock"}},
  {3, HelpItem::Line,  {178, 185, "4000 Sound (Hz)"}},
  {3, HelpItem::Line,  {178, 195, "(20 - 20000 Hz)"}},

  {4, HelpItem::Title, {253, 151, "= ABOUT MIRANOX =      [ ]"}},
  {4, HelpItem::Glyph, {446, 151, kGlyphUp}},
  {4, HelpItem::Line,  {178, 165, "This TV Test-Screen Demo Program is"}},
  {4, HelpItem::Line,  {178, 175, "made by RWK/NL with Quillbox 6.0"}},
  {4, HelpItem::Line,  {178, 185, "it contains no       viruses."}},
  {4, HelpItem::Line,  {178, 212, "Rev. 1993-04-07"}},
}};
// clang-format on

void selectTitleStyle() {
  setcolor(kTitleColour);
  selectBitmapFont();
}

}  // namespace

void drawHelpPage(int page) {
  for (const HelpRow& row : kHelpRows) {
    if (row.page != page) continue;
    if (row.item != HelpItem::Title) setcolor(kPanelTextColour);
    outtextxy(row.text.x, row.text.y, row.text.text);
  }
}

void showHelpPages() {
  blankClockFields();
  openPanel();
  selectTitleStyle();
  drawHelpPage(1);
  state.helpPage = 1;
  do {
    state.lastKey = readKey();
    // The scan codes of the arrows, or the same capitals typed, turn the page.
    // The 0 that starts an extended key keeps the loop going as well.
    if (state.lastKey == kScanUp) {
      openPanel();
      --state.helpPage;
      state.lastKey = 0;
    }
    if (state.lastKey == kScanDown) {
      openPanel();
      ++state.helpPage;
      state.lastKey = 0;
    }
    if (state.helpPage < 1) state.helpPage = kHelpPages;
    if (state.helpPage > kHelpPages) state.helpPage = 1;
    selectTitleStyle();
    drawHelpPage(state.helpPage);
  } while (state.lastKey == 0);
  closePanel();
  state.fullRedraw = 1;
}
