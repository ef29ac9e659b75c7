// What the card sends: its pixels, the clock's seconds field for every value and the sweep's
// states.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "card_regions.h"
#include "gfx/graphics.h"

constexpr int boxWidth(const CardBox& box) { return box.x2 - box.x1 + 1; }
constexpr int boxHeight(const CardBox& box) { return box.y2 - box.y1 + 1; }

// The seconds field of the clock and the bar the sweep runs in.
constexpr CardBox kSecondsBox = {kClockBoxes[kSecond].x1, kClockBoxes[kSecond].y1,
                                 kClockBoxes[kSecond].x2, kClockBoxes[kSecond].y2};
constexpr CardBox kSweepBar = {kRedBar.left, kBarTop, kRedBar.left + kBarWidth - 1, kBarBottom};

struct Rgb8 {
  uint8_t r = 0;
  uint8_t g = 0;
  uint8_t b = 0;
};

// Luma weights of the two matrices a chain may apply.
struct LumaWeights {
  const char* name;
  double kr;
  double kb;
};
constexpr LumaWeights kBt601 = {"BT.601", 0.299, 0.114};
constexpr LumaWeights kBt709 = {"BT.709", 0.2126, 0.0722};

// Luma (0..1) and the colour differences (-0.5..0.5) of an 8-bit colour.
struct YCbCrUnit {
  double y = 0;
  double cb = 0;
  double cr = 0;
};
YCbCrUnit toYCbCr(Rgb8 colour, const LumaWeights& weights);

// The matrix whose luma a capture carries; the templates below are kept in both.
enum class LumaMatrix { Bt601 = 0, Bt709 = 1 };
constexpr int kLumaMatrices = 2;

// One state of the sweep bar and when it shows within one run of the sweep.
struct SweepState {
  std::vector<float> luma;     // kSweepBar's pixels, BT.601 luma 0..1, row by row
  std::vector<float> luma709;  // the same in BT.709 luma
  const std::vector<float>& lumaIn(LumaMatrix m) const {
    return m == LumaMatrix::Bt709 ? luma709 : luma;
  }
  int64_t startMicros = 0;  // from the start of the run
  int64_t durationMicros = 0;
};

struct CardModel {
  // The card as the program shows it, colour by colour.
  std::array<Rgb8, kScreenWidth * kScreenHeight> pixels{};
  // BT.601 luma 0..1 of every pixel.
  std::vector<float> luma;
  // The seconds field (kSecondsBox, row by row, luma 0..1) showing 00..59;
  // index 60 is the blank field of an open panel; by LumaMatrix.
  std::array<std::vector<std::vector<float>>, kLumaMatrices> secondsFields;
  // One run of the video speed panel's sweep, state by state in the order
  // shown; runMicros is the length of one run.
  std::vector<SweepState> sweepStates;
  int64_t sweepRunMicros = 0;
  // The distance (root of the summed squares) between every two states,
  // n * n by LumaMatrix: by the triangle inequality a state near the bar as
  // shown rules the others out unread.
  std::array<std::vector<float>, kLumaMatrices> sweepGaps;

  Rgb8 at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * kScreenWidth + x]; }
  float lumaAt(int x, int y) const { return luma[static_cast<std::size_t>(y) * kScreenWidth + x]; }
};

enum class Captions { Match, Ignore };

// Runs the program headless with these arguments (the captions first) and
// records what it shows. With Captions::Ignore the caption boxes count as
// plain black, so that a card sent with other captions still matches.
CardModel buildCardModel(const std::vector<std::string>& args, Captions captions);
