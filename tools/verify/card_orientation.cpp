// The capture's cells against the card's cells laid four ways, correlated.
#include "card_orientation.h"

#include <cmath>
#include <vector>

namespace {

constexpr int kCell = 8;
constexpr int kCellsAcross = kScreenWidth / kCell;
constexpr int kCellsDown = kScreenHeight / kCell;

double correlation(const std::vector<double>& a, const std::vector<double>& b) {
  double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
  const double n = static_cast<double>(a.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    sa += a[i];
    sb += b[i];
    saa += a[i] * a[i];
    sbb += b[i] * b[i];
    sab += a[i] * b[i];
  }
  const double va = saa - sa * sa / n;
  const double vb = sbb - sb * sb / n;
  if (va <= 0 || vb <= 0) return -1;
  return (sab - sa * sb / n) / std::sqrt(va * vb);
}

}  // namespace

OrientationCheck checkOrientation(const Picture& picture, const CardModel& model,
                                  const CardPlacement& p) {
  // The mean of each cell, in the card and in the capture (sampled at the
  // cell's pixel centres, held at the frame's edge where it is cut).
  std::vector<double> card(kCellsAcross * kCellsDown, 0.0);
  std::vector<double> shown(card.size(), 0.0);
  for (int y = 0; y < kScreenHeight; ++y) {
    const double cy = p.captureY(y + 0.5) - 0.5;
    for (int x = 0; x < kScreenWidth; ++x) {
      const std::size_t cell = static_cast<std::size_t>(y / kCell) * kCellsAcross + x / kCell;
      card[cell] += model.lumaAt(x, y);
      shown[cell] += picture.lumaSample(p.captureX(x + 0.5) - 0.5, cy);
    }
  }
  OrientationCheck check;
  std::vector<double> laid(card.size());
  for (int o = 0; o < 4; ++o) {
    const bool mirror = o == 1 || o == 3;
    const bool flip = o == 2 || o == 3;
    for (int j = 0; j < kCellsDown; ++j) {
      for (int i = 0; i < kCellsAcross; ++i) {
        const int si = mirror ? kCellsAcross - 1 - i : i;
        const int sj = flip ? kCellsDown - 1 - j : j;
        laid[static_cast<std::size_t>(j) * kCellsAcross + i] =
            card[static_cast<std::size_t>(sj) * kCellsAcross + si];
      }
    }
    check.match[static_cast<std::size_t>(o)] = correlation(laid, shown);
    if (check.match[static_cast<std::size_t>(o)] >
        check.match[static_cast<std::size_t>(check.best)])
      check.best = static_cast<CardOrientation>(o);
  }
  return check;
}

std::optional<CardOrientation> findTurnedCard(const Picture& picture, const CardModel& model) {
  Picture laid;
  laid.width = picture.width;
  laid.height = picture.height;
  laid.luma.resize(picture.luma.size());
  for (const CardOrientation o : {CardOrientation::Mirrored, CardOrientation::Turned}) {
    const bool flip = o == CardOrientation::Turned;
    for (int y = 0; y < picture.height; ++y) {
      const uint8_t* from =
          picture.luma.data() +
          static_cast<std::size_t>(flip ? picture.height - 1 - y : y) * picture.width;
      uint8_t* to = laid.luma.data() + static_cast<std::size_t>(y) * picture.width;
      for (int x = 0; x < picture.width; ++x) to[x] = from[picture.width - 1 - x];
    }
    const std::optional<CardPlacement> found = findCard(laid, model);
    if (found && checkOrientation(laid, model, *found).best == CardOrientation::Upright) return o;
  }
  return std::nullopt;
}

std::string orientationName(CardOrientation orientation) {
  switch (orientation) {
    case CardOrientation::Upright:
      return "upright";
    case CardOrientation::Mirrored:
      return "mirrored left to right";
    case CardOrientation::Flipped:
      return "flipped top to bottom";
    case CardOrientation::Turned:
      return "turned half round";
  }
  return "upright";
}
