// Tests of the maker card: its texts and emblem, and the key that closes it.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "panels.h"
#include "services/keyboard.h"
#include "support/panel_fixture.h"

namespace {

// The card as it should look, drawn straight from its layout: the address in
// light grey, the company and the bold title in cyan, then the emblem.
Framebuffer cardShown() {
  PanelScreen screen;
  state.lastKey = 'h';
  openPanel();
  settextstyle(kSmallFont, kHorizontalText, 4);
  setcolor(1);
  outtextxy(186, 186, "P.O. BOX 24680");
  outtextxy(186, 195, "8642 XR  OOSTMEREL");
  outtextxy(186, 204, "THE NETHERLANDS");
  setcolor(11);
  outtextxy(202, 171, "Drevanol Groep - Oostmerel (NL)");
  settextstyle(kSmallFont, kHorizontalText, 7);
  outtextxy(202, 152, "QMV Korvath Labs");
  outtextxy(203, 152, "QMV Korvath Labs");
  setfillstyle(kSolidFill, 11);
  // clang-format off
  const std::array<std::array<int, 8>, 5> squares = {{
    {403, 194, 413, 204, 423, 194, 413, 184},
    {389, 187, 401, 193, 408, 180, 396, 173},
    {438, 187, 426, 193, 419, 180, 431, 173},
    {396, 170, 409, 174, 412, 158, 399, 155},
    {431, 170, 418, 174, 415, 158, 428, 155},
  }};
  // clang-format on
  for (const auto& corners : squares) fillpoly(4, corners.data());
  return framebuffer();
}

TEST(MakerCard, ShowsItsTextsAndEmblemUntilAKey) {
  PanelScreen screen({}, 5000);
  state.lastKey = 'h';
  EXPECT_THROW(showMakerCard(), RunStopped) << "the card waits for a key";
  const Framebuffer shown = framebuffer();
  EXPECT_TRUE(samePixels(shown, cardShown(), kBand));
  // Nothing of the card lands in the centre box.
  EXPECT_EQ(countColour(shown, {302, 186, 338, 221}, 1), 0);
  EXPECT_EQ(countColour(shown, {302, 186, 338, 221}, 11), 0);
}

TEST(MakerCard, EveryKeyClosesItAndIsHandedOn) {
  struct Case {
    const char* name;
    ScriptedKey key;
    uint8_t handedOn;
  };
  const Case cases[] = {
      {"h", typed(2000, 'h'), 'h'},         {"Esc", typed(2000, '\x1b'), 27},
      {"capital H", typed(2000, 'H'), 'H'}, {"up arrow", extended(2000, kScanUp), 0},
      {"F1", extended(2000, kScanF1), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PanelScreen screen({c.key});
    state.lastKey = 'h';
    showMakerCard();
    EXPECT_EQ(state.lastKey, c.handedOn);
    EXPECT_EQ(state.fullRedraw, 1);
    EXPECT_EQ(screen.nowMicros(), 2'000'000 + 296 * 5000) << "the full closing";
    EXPECT_TRUE(samePixels(framebuffer(), screen.card(), kBand));
    // An extended key's scan code is still waiting to be read.
    EXPECT_EQ(keyPressed(), c.handedOn == 0);
    if (c.handedOn == 0) {
      EXPECT_EQ(readKey(), c.key.key.scanCode);
    }
  }
}

}  // namespace
