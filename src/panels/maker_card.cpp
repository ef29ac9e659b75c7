// The maker's card: title, company, postal address and the emblem.
#include <array>

#include "clock.h"
#include "gfx/graphics.h"
#include "panel_layout.h"
#include "panels.h"
#include "program_state.h"
#include "services/keyboard.h"

namespace {

constexpr int kAddressColour = 1;
constexpr int kNameColour = 11;

// The address in the Small font at size 4. It ends well left of the centre
// box (x 302..338), which the closing does not repaint.
// clang-format off
constexpr std::array<PanelText, 3> kAddress = {{
  {186, 186, "P.O. BOX 24680"},
  {186, 195, "8642 XR  OOSTMEREL"},
  {186, 204, "THE NETHERLANDS"},
}};
// clang-format on
constexpr PanelText kCompany = {202, 171, "Drevanol Groep - Oostmerel (NL)"};
// The title at size 7, drawn twice one pixel apart to make it bold.
constexpr PanelText kTitle = {202, 152, "QMV Korvath Labs"};

// The emblem: five squares forming a ring, x 389..438 and y 155..204, each
// as four corners (x, y) in the order they are passed. The pairs 2/3 and 4/5
// mirror each other about x = 413.5.
//
//        4   5
//      2       3
//          1
// clang-format off
constexpr std::array<std::array<int, 8>, 5> kEmblem = {{
  {403, 194,   413, 204,   423, 194,   413, 184},  // standing on a corner, bottom
  {389, 187,   401, 193,   408, 180,   396, 173},  // lower left
  {438, 187,   426, 193,   419, 180,   431, 173},  // lower right
  {396, 170,   409, 174,   412, 158,   399, 155},  // upper left
  {431, 170,   418, 174,   415, 158,   428, 155},  // upper right
}};
// clang-format on

void drawCard() {
  setcolor(kAddressColour);
  selectSmallFont(4);
  drawPanelTexts(kAddress);

  setcolor(kNameColour);
  outtextxy(kCompany.x, kCompany.y, kCompany.text);

  setfillstyle(kSolidFill, kNameColour);
  selectSmallFont(7);
  outtextxy(kTitle.x, kTitle.y, kTitle.text);
  outtextxy(kTitle.x + 1, kTitle.y, kTitle.text);

  // The outline takes the drawing colour, still the fill colour.
  for (const auto& corners : kEmblem) fillpoly(4, corners.data());
}

}  // namespace

void showMakerCard() {
  blankClockFields();
  openPanel();
  drawCard();
  // Any key closes the card; an extended key gives 0 here and its scan code
  // stays waiting for the main loop's next pass.
  state.lastKey = readKey();
  closePanel();
  state.fullRedraw = 1;
}
