// Every text the clock writes fits its field.
//
// Each text is drawn the way its caller draws it onto a cleared screen, and
// the bounding box of its ink is checked against the box it must stay in.
// The measured boxes are printed, so a change of scale shows what it moves.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "gfx/graphics.h"
#include "support/card_layout.h"
#include "support/ink.h"

namespace {

using ClockLayout = InkTest;

TEST_F(ClockLayout, EveryClockTextFitsItsField) {
  std::vector<std::string> weekdays = {"Mo", "Tu", "We", "Th", "Fr", "Sa", "Su"};
  auto numbers = [](int from, int to) {
    std::vector<std::string> texts;
    for (int value = from; value <= to; ++value) texts.push_back(twoDigits(value));
    return texts;
  };
  std::vector<std::string> years;
  for (int year = 1980; year <= 2099; ++year) years.push_back(std::to_string(year));
  // The texts each box can show, in the order of kClockBoxes.
  const std::array<std::vector<std::string>, kClockBoxCount> texts = {
      numbers(1, 53), weekdays,       years,          numbers(1, 12),
      numbers(1, 31), numbers(0, 23), numbers(0, 59), numbers(0, 59)};

  for (std::size_t i = 0; i < kClockBoxes.size(); ++i) {
    const ClockBox& field = kClockBoxes[i];
    InkBox widest;
    for (const std::string& text : texts[i]) {
      const FitCase fit{field.name, kSmallFont, kClockTextSize, text,     field.textX, field.textY,
                        true,       field.x1,   field.y1,       field.x2, field.y2};
      const InkBox ink = drawInk(kSmallFont, kClockTextSize, text, field.textX, field.textY, true);
      expectInside(fit, ink);
      widest.x1 = std::min(widest.x1, ink.x1);
      widest.y1 = std::min(widest.y1, ink.y1);
      widest.x2 = std::max(widest.x2, ink.x2);
      widest.y2 = std::max(widest.y2, ink.y2);
    }
    std::printf("clock %-7s box x %d..%d, y %d..%d: all texts %s\n", field.name, field.x1, field.x2,
                field.y1, field.y2, describe(widest).c_str());
  }
}

}  // namespace
