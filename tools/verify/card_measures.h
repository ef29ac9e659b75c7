// Finds the card in a captured frame and measures what the chain did to it.
#pragma once

#include <array>
#include <initializer_list>
#include <optional>
#include <string>

#include "card_model.h"
#include "picture.h"

// Where the card lies in the capture: a card point x (0..640 across the
// card, pixel edges) lands at scaleX * x + offsetX in the capture's pixel
// edges, and the same down.
struct CardPlacement {
  double scaleX = 1;
  double scaleY = 1;
  double offsetX = 0;
  double offsetY = 0;
  double match = 0;  // how well the card's profiles matched, 0..1
  // Card pixels cut off at each edge (0 when the edge is in the frame).
  double cutLeft = 0;
  double cutRight = 0;
  double cutTop = 0;
  double cutBottom = 0;

  double captureX(double cardX) const { return scaleX * cardX + offsetX; }
  double captureY(double cardY) const { return scaleY * cardY + offsetY; }
};

// The least profile match at which a frame counts as holding the card.
constexpr double kMinCardMatch = 0.75;

// The scales the card is searched at: from a quarter to nine and a half
// times its 640x480 pixels (the render tool makes up to nine).
constexpr double kMinCardScale = 0.25;
constexpr double kMaxCardScale = 9.5;

// Searches the whole frame for the card at any scale from kMinCardScale to
// kMaxCardScale and any offset, at least half of it in the frame; nullopt
// when no placement matches well.
std::optional<CardPlacement> findCard(const Picture& picture, const CardModel& model);
// Looks again near a placement found before (for the frames that follow).
std::optional<CardPlacement> followCard(const Picture& picture, const CardModel& model,
                                        const CardPlacement& previous);

constexpr int kGratingGroups = 5;
constexpr int kGreySteps = 6;  // black, the four steps, white

struct CardMeasures {
  // Luma codes of black, the four grey steps and white as received, and
  // what the card sent as luma 0..1.
  std::array<double, kGreySteps> steps{};
  std::array<double, kGreySteps> sentLuma{};
  double black = 0;  // the black step as received
  double white = 0;  // the white patch as received
  // The colour bars' luma (between black and white, 0..1) against the luma
  // each matrix gives them: root-mean-square differences.
  double bt601Error = 0;
  double bt709Error = 0;
  // Modulation each grating group keeps, 1 as sent; from the widest bars
  // (8 pixels) to the finest (1 pixel).
  std::array<double, kGratingGroups> modulation{};
  // Width of a colour edge from 10 % to 90 %, in card pixels, across and
  // down, in luma and in chroma; NaN when not measurable (no chroma, edge
  // cut off).
  double lumaEdgeAcross = 0;
  double chromaEdgeAcross = 0;
  double lumaEdgeDown = 0;
  double chromaEdgeDown = 0;
  // The spread (standard deviation, code values) of luma inside the flat
  // grey steps: the noise the chain added.
  double noiseSigma = 0;
  // How far the chroma edge lies right of the luma edge at the same card
  // edge, in capture pixels (positive: chroma late); NaN without chroma.
  double chromaDelayPx = 0;
  // The colour bars' chroma against the card's, as a vectorscope shows it:
  // the mean turn of their Cb/Cr vectors (degrees, positive
  // anticlockwise) and their length as a share of the card's (1 as sent);
  // NaN without chroma.
  double hueErrorDeg = 0;
  double saturation = 0;
};

// The widths (card pixels) of the grating bars, finest last.
constexpr std::array<int, kGratingGroups> kGratingBarWidths = {
    kCardGratings[0].width, kCardGratings[1].width, kCardGratings[2].width, kCardGratings[3].width,
    kCardGratings[4].width};
static_assert(kCardGratings.size() == kGratingGroups);

// Measures a frame at a placement; the grey steps and bars use their middle
// parts, clear of the sweep and of the panels' drawing.
CardMeasures measureCard(const Picture& picture, const CardModel& model,
                         const CardPlacement& placement);

// The clock's seconds field as shown: 0..59, kSecondsBlank for the blank
// field, or kSecondsUnread. Both readers compare with the card's own
// drawing in the luma of `matrix`, the one the capture carries.
constexpr int kSecondsBlank = 60;
constexpr int kSecondsUnread = -1;
int readSeconds(const Picture& picture, const CardModel& model, const CardPlacement& placement,
                double black, double white, LumaMatrix matrix);
// The sweep bar's state: an index into model.sweepStates, or -1.
// With parity 0 or 1, only the lines of that field are read. Hints are
// states likely shown (from the frames before), tried first: the answer is
// the same, found sooner when one is right.
int readSweep(const Picture& picture, const CardModel& model, const CardPlacement& placement,
              double black, double white, LumaMatrix matrix, int parity = -1,
              std::initializer_list<int> hints = {});

// A frame that shows two of the sweep's states at once, each at part of
// its strength: the mark of a rate change that blends neighbouring frames.
struct SweepBlend {
  int earlier = -1;  // the state shown first in time
  int later = -1;
  double weightLater = 0;  // 0..1: how much of the picture is the later state
};
// The two states whose weighted sum is nearest the bar as shown, when it
// is much nearer than any one state and neither weighs almost nothing;
// else none.
std::optional<SweepBlend> readSweepBlend(const Picture& picture, const CardModel& model,
                                         const CardPlacement& placement, double black, double white,
                                         LumaMatrix matrix);
