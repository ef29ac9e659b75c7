// Whether the card in a capture is the right way round: mirrored, flipped or turned half round.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "card_measures.h"

enum class CardOrientation { Upright, Mirrored, Flipped, Turned };

struct OrientationCheck {
  CardOrientation best = CardOrientation::Upright;
  // How well the capture at the placement matches the card laid each way
  // (correlation of 8x8-pixel cells, -1..1), in the order of the enum.
  std::array<double, 4> match{};
};

// Compares the capture, at the placement found, with the card upright,
// mirrored left to right, flipped top to bottom and turned half round. The
// card's outline is nearly symmetric, so its profiles can match either way;
// its inside is not.
OrientationCheck checkOrientation(const Picture& picture, const CardModel& model,
                                  const CardPlacement& placement);

// For a frame in which no card was found: whether the card shows in it
// mirrored left to right or turned half round (whose outline the search
// does not match), found by searching the frame laid back the right way.
std::optional<CardOrientation> findTurnedCard(const Picture& picture, const CardModel& model);

// "upright", "mirrored left to right", "flipped top to bottom", "turned half round".
std::string orientationName(CardOrientation orientation);
