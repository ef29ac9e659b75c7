// Whether the card in a capture is the right way round: mirrored, flipped, turned half round or
// turned by a small angle.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "card_measures.h"

// Tilted: turned by a small angle (rotationDeg), which the measures, made
// on the card's rows and columns, cannot take.
enum class CardOrientation { Upright, Mirrored, Flipped, Turned, Tilted };

struct OrientationCheck {
  CardOrientation best = CardOrientation::Upright;
  // How well the capture at the placement matches the card laid each way
  // (correlation of 8x8-pixel cells, -1..1), in the order of the enum.
  std::array<double, 4> match{};
  double rotationDeg = 0;  // clockwise as seen; Tilted only
};

// Compares the capture, at the placement found, with the card upright,
// mirrored left to right, flipped top to bottom and turned half round. The
// card's outline is nearly symmetric, so its profiles can match either way;
// its inside is not.
OrientationCheck checkOrientation(const Picture& picture, const CardModel& model,
                                  const CardPlacement& placement);

// For a frame in which no card was found: whether the card shows in it
// mirrored left to right or turned half round (whose outline the search
// does not match), found by searching the frame laid back the right way, or
// turned by a few degrees as large as the frame holds it.
std::optional<OrientationCheck> findTurnedCard(const Picture& picture, const CardModel& model);

// The angle the card is turned by about its middle, in degrees clockwise as
// seen (-kMaxRotationSearchDeg..kMaxRotationSearchDeg), to about a tenth of
// a degree: the angle at which the capture's cells best match the card's
// turned cells.
constexpr double kMaxRotationSearchDeg = 6;
// With bestMatch, the correlation at that angle.
double measureRotationDeg(const Picture& picture, const CardModel& model,
                          const CardPlacement& placement, double* bestMatch = nullptr);
// Turned by more than this, the card is no card to measure.
constexpr double kMaxRotationDeg = 0.4;

// "upright", "mirrored left to right", "flipped top to bottom", "turned half round",
// "turned 1.0 degrees clockwise" (or anticlockwise).
std::string orientationName(CardOrientation orientation);
std::string orientationName(const OrientationCheck& check);
