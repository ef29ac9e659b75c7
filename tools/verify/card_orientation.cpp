// The capture's cells against the card's cells laid four ways, correlated.
#include "card_orientation.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

constexpr int kCell = 8;
constexpr int kCellsAcross = kScreenWidth / kCell;
constexpr int kCellsDown = kScreenHeight / kCell;
// The angle is told by finer cells.
constexpr int kFineCell = 4;
constexpr int kFineAcross = kScreenWidth / kFineCell;
constexpr int kFineDown = kScreenHeight / kFineCell;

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
    case CardOrientation::Tilted:
      return "turned";
  }
  return "upright";
}

std::string orientationName(const OrientationCheck& check) {
  if (check.best != CardOrientation::Tilted) return orientationName(check.best);
  char text[64];
  std::snprintf(text, sizeof text, "turned %.1f degrees %s", std::abs(check.rotationDeg),
                check.rotationDeg >= 0 ? "clockwise" : "anticlockwise");
  return text;
}

namespace {

// The card as large as the frame holds it, in its middle.
CardPlacement fillingFrame(const Picture& picture) {
  CardPlacement fill;
  fill.scaleX = fill.scaleY = std::min(static_cast<double>(picture.width) / kScreenWidth,
                                       static_cast<double>(picture.height) / kScreenHeight);
  fill.offsetX = 0.5 * (picture.width - fill.scaleX * kScreenWidth);
  fill.offsetY = 0.5 * (picture.height - fill.scaleY * kScreenHeight);
  return fill;
}

double rotationAt(const Picture& picture, const CardModel& model, const CardPlacement& p,
                  double* bestMatch) {
  // Cells of the card (4x4 pixel means) against the capture's cells sampled
  // with the card turned about its middle: one sample for each 2x2 card
  // pixels, and only cells that lie wholly in the frame.
  constexpr double kPi = 3.14159265358979323846;
  const double cx = kScreenWidth / 2.0;
  const double cy = kScreenHeight / 2.0;
  std::vector<double> card(kFineAcross * kFineDown, 0.0);
  for (int y = 0; y < kScreenHeight; ++y) {
    for (int x = 0; x < kScreenWidth; ++x)
      card[static_cast<std::size_t>(y / kFineCell) * kFineAcross + x / kFineCell] +=
          model.lumaAt(x, y);
  }
  const auto match = [&](double deg) {
    const double c = std::cos(deg * kPi / 180);
    const double s = std::sin(deg * kPi / 180);
    std::vector<double> shown(card.size(), 0.0);
    std::vector<char> inside(card.size(), 1);
    // Each sample at the corner that four card pixels share, which the
    // bilinear sample averages: the finest gratings do not alias.
    for (int y = 0; y < kScreenHeight; y += 2) {
      const double v = y + 1 - cy;
      for (int x = 0; x < kScreenWidth; x += 2) {
        const double u = x + 1 - cx;
        const double px = p.captureX(cx + u * c - v * s) - 0.5;
        const double py = p.captureY(cy + u * s + v * c) - 0.5;
        const std::size_t cell =
            static_cast<std::size_t>(y / kFineCell) * kFineAcross + x / kFineCell;
        if (px < 0 || py < 0 || px > picture.width - 1 || py > picture.height - 1) {
          inside[cell] = 0;
          continue;
        }
        shown[cell] += picture.lumaSample(px, py);
      }
    }
    std::vector<double> a, b;
    for (std::size_t i = 0; i < card.size(); ++i) {
      if (!inside[i]) continue;
      a.push_back(card[i]);
      b.push_back(shown[i]);
    }
    return a.size() < card.size() / 4 ? -1.0 : correlation(a, b);
  };
  // Every half degree, every tenth about the best of those, then a
  // parabola through the best and its neighbours.
  double best = 0;
  double top = match(0);
  for (double deg = -kMaxRotationSearchDeg; deg <= kMaxRotationSearchDeg + 1e-9; deg += 0.5) {
    const double m = deg == 0 ? top : match(deg);
    if (m > top) {
      top = m;
      best = deg;
    }
  }
  constexpr double kStep = 0.1;
  std::array<double, 11> fine{};  // best - 0.5 .. best + 0.5
  std::size_t at = 5;
  const double centre = best;
  for (std::size_t i = 0; i < fine.size(); ++i) {
    const double deg = centre + (static_cast<double>(i) - 5) * kStep;
    fine[i] = i == 5 ? top : match(deg);
    if (fine[i] > fine[at]) at = i;
  }
  best = centre + (static_cast<double>(at) - 5) * kStep;
  if (bestMatch != nullptr) *bestMatch = fine[at];
  if (at > 0 && at + 1 < fine.size()) {
    const double bend = fine[at - 1] + fine[at + 1] - 2 * fine[at];
    if (bend < 0) best += std::clamp(0.5 * (fine[at - 1] - fine[at + 1]) / bend, -0.5, 0.5) * kStep;
  }
  return best;
}

}  // namespace

double measureRotationDeg(const Picture& picture, const CardModel& model, const CardPlacement& p,
                          double* bestMatch) {
  // The outline search places a turned card only roughly; a rotating
  // filter turns it about the frame's middle, as large as before. The
  // angle is taken from the placement that matches best.
  double match = 0, fillMatch = -1;
  const double deg = rotationAt(picture, model, p, &match);
  const CardPlacement fill = fillingFrame(picture);
  double fillDeg = deg;
  if (std::abs(fill.offsetX - p.offsetX) > 1 || std::abs(fill.offsetY - p.offsetY) > 1 ||
      std::abs(fill.scaleX / p.scaleX - 1) > 0.005 || std::abs(fill.scaleY / p.scaleY - 1) > 0.005)
    fillDeg = rotationAt(picture, model, fill, &fillMatch);
  if (bestMatch != nullptr) *bestMatch = std::max(match, fillMatch);
  return fillMatch > match ? fillDeg : deg;
}

std::optional<OrientationCheck> findTurnedCard(const Picture& picture, const CardModel& model) {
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
    if (found && checkOrientation(laid, model, *found).best == CardOrientation::Upright)
      return OrientationCheck{o, {}, 0};
  }
  // A card turned by a few degrees about the frame's middle (as a rotating
  // filter leaves it) matches no upright outline: the card as large as the
  // frame holds it, turned.
  double match = 0;
  const double deg = rotationAt(picture, model, fillingFrame(picture), &match);
  constexpr double kLeastTurnedMatch = 0.8;
  if (match >= kLeastTurnedMatch && std::abs(deg) > kMaxRotationDeg)
    return OrientationCheck{CardOrientation::Tilted, {}, deg};
  return std::nullopt;
}
