// Card placement from the luma profiles and the grid, and the measures taken at known card regions.
#include "card_measures.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// One axis of a placement: capture = scale * card + offset (pixel edges).
struct AxisFit {
  double scale = 1;
  double offset = 0;
  double match = -1;
};

// A profile of the capture: the mean luma of each column (or row), and the
// span that carries picture; flat columns or rows at the edges (black bars,
// padding) are no part of it.
struct Profile {
  std::vector<double> mean;
  double activeFrom = 0;
  double activeTo = 0;
};

// A profile's running sum, read between any two points: pixel i covers
// [i, i + 1).
class ProfileSums {
 public:
  explicit ProfileSums(const Profile& profile)
      : sums_(profile.mean.size() + 1, 0.0), from_(profile.activeFrom), to_(profile.activeTo) {
    for (std::size_t i = 0; i < profile.mean.size(); ++i) sums_[i + 1] = sums_[i] + profile.mean[i];
  }
  // The span with picture, in pixel edges.
  double from() const { return from_; }
  double to() const { return to_; }
  // The mean over [from, to), from < to, both inside 0..size().
  double mean(double from, double to) const { return (at(to) - at(from)) / (to - from); }

 private:
  double at(double x) const {
    const std::size_t n = sums_.size() - 1;
    const std::size_t i = std::min(static_cast<std::size_t>(x), n - 1);
    return sums_[i] + (x - static_cast<double>(i)) * (sums_[i + 1] - sums_[i]);
  }
  std::vector<double> sums_;
  double from_;
  double to_;
};

// Normalised cross-correlation of the card's profile (card[j] the mean of
// card pixels j * step .. j * step + step - 1) with the capture's, each capture value the mean over
// the stretch that one step of the card covers.
double correlate(const std::vector<double>& card, int step, const ProfileSums& capture,
                 double scale, double offset) {
  const double width = std::max(1.0, scale * step);
  double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
  int n = 0;
  const int samples = static_cast<int>(card.size());
  for (int j = 0; j < samples; ++j) {
    const double centre = scale * (j * step + 0.5 * step) + offset;
    const double from = centre - 0.5 * width;
    const double to = centre + 0.5 * width;
    if (from < capture.from() || to > capture.to()) continue;
    const double a = card[static_cast<std::size_t>(j)];
    const double b = capture.mean(from, to);
    sa += a;
    sb += b;
    saa += a * a;
    sbb += b * b;
    sab += a * b;
    ++n;
  }
  // At least half the card must lie in the frame.
  if (n < samples / 2) return -1;
  const double va = saa - sa * sa / n;
  const double vb = sbb - sb * sb / n;
  if (va <= 0 || vb <= 1e-9) return -1;
  return (sab - sa * sb / n) / std::sqrt(va * vb);
}

AxisFit refineAxis(const std::vector<double>& card, const ProfileSums& capture, AxisFit start,
                   double scaleSpan, double offsetSpan) {
  AxisFit best = start;
  best.match = correlate(card, 1, capture, start.scale, start.offset);
  for (int pass = 0; pass < 3; ++pass) {
    const AxisFit centre = best;
    for (int i = -10; i <= 10; ++i) {
      const double scale = centre.scale * (1.0 + scaleSpan * i / 10.0);
      for (int k = -12; k <= 12; ++k) {
        const double offset = centre.offset + offsetSpan * k / 12.0;
        const double match = correlate(card, 1, capture, scale, offset);
        if (match > best.match) best = {scale, offset, match};
      }
    }
    scaleSpan /= 5;
    offsetSpan /= 5;
  }
  return best;
}

// The fit of a card that stays put: where it was, when half a pixel or a
// fifth of a percent either way matches no better (the most a frame of a
// still card shows); else refined as at first.
AxisFit followAxis(const std::vector<double>& card, const ProfileSums& capture, AxisFit previous,
                   double scaleSpan, double offsetSpan) {
  const double here = correlate(card, 1, capture, previous.scale, previous.offset);
  bool still = here >= kMinCardMatch;
  for (const double d : {-0.5, 0.5}) {
    still = still && correlate(card, 1, capture, previous.scale,
                               previous.offset + d * previous.scale) <= here;
  }
  for (const double k : {-0.002, 0.002}) {
    still = still && correlate(card, 1, capture, previous.scale * (1 + k), previous.offset) <= here;
  }
  if (still) return {previous.scale, previous.offset, here};
  return refineAxis(card, capture, previous, scaleSpan, offsetSpan);
}

// The card's profile in bins of `step` card pixels, each the mean of its pixels.
std::vector<double> binned(const std::vector<double>& card, int step) {
  std::vector<double> bins(card.size() / static_cast<std::size_t>(step), 0.0);
  for (std::size_t j = 0; j < bins.size(); ++j) {
    for (int k = 0; k < step; ++k) bins[j] += card[j * static_cast<std::size_t>(step) + k];
    bins[j] /= step;
  }
  return bins;
}

// The best offset at each scale of a geometric ladder (scale *= ratio from
// `from` to `to`), offsets `offsetFrom`..`offsetTo` (nullopt: wherever half
// the card lies in the picture) tried at a stride of strideBins bins.
void searchLadder(const std::vector<double>& bins, int step, const ProfileSums& capture,
                  double from, double to, double ratio, double strideBins,
                  std::optional<std::pair<double, double>> offsets,
                  std::vector<AxisFit>* candidates) {
  const double length = static_cast<double>(bins.size() * static_cast<std::size_t>(step));
  for (double scale = from; scale <= to; scale *= ratio) {
    AxisFit bestHere;
    const double stride = std::max(1.0, strideBins * step * scale);
    const double first = offsets ? offsets->first : capture.from() - 0.5 * length * scale;
    const double last = offsets ? offsets->second : capture.to() - 0.5 * length * scale;
    for (double offset = first; offset <= last; offset += stride) {
      const double match = correlate(bins, step, capture, scale, offset);
      if (match > bestHere.match) bestHere = {scale, offset, match};
    }
    if (bestHere.match > 0) candidates->push_back(bestHere);
  }
}

// The best few fits first, at most `keep`.
void keepBest(std::vector<AxisFit>* fits, std::size_t keep) {
  std::sort(fits->begin(), fits->end(),
            [](const AxisFit& a, const AxisFit& b) { return a.match > b.match; });
  if (fits->size() > keep) fits->resize(keep);
}

// Coarse to fine: the whole range of scales and offsets with the card in
// bins of 16 pixels, then around the best of those in bins of 4, then pixel
// by pixel. The first pass's cost falls with the scale (fewer offsets fit
// in the frame), so a large frame costs little more than a small one.
AxisFit searchAxis(const std::vector<double>& card, const Profile& captureProfile) {
  const ProfileSums capture(captureProfile);
  const double length = static_cast<double>(card.size());
  // At least half the card lies in the frame, which bounds the scale.
  const double largest = std::min(kMaxCardScale, 2.0 * (capture.to() - capture.from()) / length);
  constexpr int kCoarseStep = 16;
  constexpr double kCoarseRatio = 1.06;
  std::vector<AxisFit> coarse;
  searchLadder(binned(card, kCoarseStep), kCoarseStep, capture, kMinCardScale, largest,
               kCoarseRatio, 0.5, std::nullopt, &coarse);
  keepBest(&coarse, 8);

  constexpr int kMiddleStep = 4;
  const std::vector<double> middleBins = binned(card, kMiddleStep);
  std::vector<AxisFit> middle;
  for (const AxisFit& fit : coarse) {
    const double reach = kCoarseStep * fit.scale;
    searchLadder(middleBins, kMiddleStep, capture, fit.scale / kCoarseRatio,
                 std::min(largest, fit.scale * kCoarseRatio), 1.02, 0.5,
                 std::pair{fit.offset - reach, fit.offset + reach}, &middle);
  }
  keepBest(&middle, 4);

  AxisFit best;
  for (const AxisFit& fit : middle) {
    const AxisFit refined = refineAxis(card, capture, fit, 0.012, 2.0 * std::max(1.0, fit.scale));
    if (refined.match > best.match) best = refined;
  }
  return best;
}

// Mean luma of each capture column over the capture rows that show card
// rows fromRow..toRow (and the same for rows over card columns); empty when
// none of them is in the frame.
// The least spread (code values) of a column or row that carries picture.
constexpr double kFlatSpread = 2.0;

// The span between the first and the last entry that is not flat.
void findActive(const std::vector<double>& spread, Profile* profile) {
  std::size_t first = 0;
  while (first < spread.size() && spread[first] < kFlatSpread) ++first;
  std::size_t last = spread.size();
  while (last > first && spread[last - 1] < kFlatSpread) --last;
  profile->activeFrom = static_cast<double>(first);
  profile->activeTo = static_cast<double>(last);
}

// The whole frame's column and row profiles, with their active spans, in
// one pass over the picture (an 8K frame is read from memory once). The sums
// are whole numbers (8192 codes of 255 squared fit in 32 bits), so the loops
// over every pixel vectorise.
void frameProfiles(const Picture& p, Profile* columns, Profile* rows) {
  const std::size_t width = static_cast<std::size_t>(p.width);
  std::vector<uint32_t> sum(width, 0);
  std::vector<uint32_t> squares(width, 0);
  std::vector<double> rowSpread(static_cast<std::size_t>(p.height));
  rows->mean.resize(rowSpread.size());
  for (int y = 0; y < p.height; ++y) {
    const uint8_t* line = p.luma.data() + static_cast<std::size_t>(y) * width;
    uint32_t rowSum = 0;
    uint32_t rowSquares = 0;
    for (std::size_t x = 0; x < width; ++x) {
      const uint32_t v = line[x];
      sum[x] += v;
      squares[x] += v * v;
      rowSum += v;
      rowSquares += v * v;
    }
    const double mean = static_cast<double>(rowSum) / p.width;
    rows->mean[static_cast<std::size_t>(y)] = mean;
    rowSpread[static_cast<std::size_t>(y)] =
        std::sqrt(std::max(0.0, static_cast<double>(rowSquares) / p.width - mean * mean));
  }
  std::vector<double> columnSpread(width);
  columns->mean.resize(width);
  for (std::size_t x = 0; x < width; ++x) {
    columns->mean[x] = static_cast<double>(sum[x]) / p.height;
    columnSpread[x] = std::sqrt(std::max(
        0.0, static_cast<double>(squares[x]) / p.height - columns->mean[x] * columns->mean[x]));
  }
  findActive(columnSpread, columns);
  findActive(rowSpread, rows);
}

std::vector<double> columnProfile(const Picture& p, int fromRow, int toRow) {
  std::vector<double> profile(static_cast<std::size_t>(p.width), 0.0);
  int rows = 0;
  for (int y = std::max(fromRow, 0); y <= std::min(toRow, p.height - 1); ++y, ++rows) {
    const uint8_t* line = p.luma.data() + static_cast<std::size_t>(y) * p.width;
    for (int x = 0; x < p.width; ++x) profile[static_cast<std::size_t>(x)] += line[x];
  }
  if (rows == 0) return {};
  for (double& v : profile) v /= rows;
  return profile;
}

std::vector<double> rowProfile(const Picture& p, int fromColumn, int toColumn) {
  std::vector<double> profile(static_cast<std::size_t>(p.height), 0.0);
  const int x1 = std::max(fromColumn, 0);
  const int x2 = std::min(toColumn, p.width - 1);
  if (x1 > x2) return {};
  for (int y = 0; y < p.height; ++y) {
    const uint8_t* line = p.luma.data() + static_cast<std::size_t>(y) * p.width;
    double sum = 0;
    for (int x = x1; x <= x2; ++x) sum += line[x];
    profile[static_cast<std::size_t>(y)] = sum / (x2 - x1 + 1);
  }
  return profile;
}

// The card's grid: double lines whose centres lie at first + 37 k + 1.
struct GridLines {
  int first;
  int count;
};
constexpr GridLines kVerticalLines = {kGridFirstX, (kGridLastX - kGridFirstX) / kGridPitch + 1};
constexpr GridLines kHorizontalLines = {kGridFirstY, (kGridLastY - kGridFirstY) / kGridPitch + 1};
static_assert(kVerticalLines.count == 16 && kHorizontalLines.count == 12);

// Fits the axis to the centres of the grid lines that the bands (card
// ranges that show only grey field and grid) carry; keeps `fit` when too
// few lines show.
AxisFit fitGrid(const std::vector<std::vector<double>>& bands, GridLines lines, AxisFit fit) {
  double sx = 0, sy = 0, sxx = 0, sxy = 0;
  int n = 0;
  for (const std::vector<double>& profile : bands) {
    if (profile.empty()) continue;
    const int size = static_cast<int>(profile.size());
    for (int k = 0; k < lines.count; ++k) {
      const double card = lines.first + kGridPitch * k + 1.0;
      const double expected = fit.scale * card + fit.offset;
      const double half = 1.5 * std::max(1.0, fit.scale) + 1.0;
      const int from = static_cast<int>(std::floor(expected - half - 0.5));
      const int to = static_cast<int>(std::ceil(expected + half - 0.5));
      const int outside = static_cast<int>(std::ceil(2.0 * std::max(1.0, fit.scale)));
      if (from - outside < 0 || to + outside >= size) continue;
      const double base = 0.5 * (profile[static_cast<std::size_t>(from - outside)] +
                                 profile[static_cast<std::size_t>(to + outside)]);
      double weight = 0, moment = 0, peak = 0;
      for (int i = from; i <= to; ++i) {
        const double w = std::max(0.0, profile[static_cast<std::size_t>(i)] - base);
        weight += w;
        moment += w * (i + 0.5);
        peak = std::max(peak, w);
      }
      if (peak < 15) continue;
      const double centre = moment / weight;
      sx += card;
      sy += centre;
      sxx += card * card;
      sxy += card * centre;
      ++n;
    }
  }
  if (n < 4) return fit;
  const double scale = (n * sxy - sx * sy) / (n * sxx - sx * sx);
  const double offset = (sy - scale * sx) / n;
  if (std::abs(scale / fit.scale - 1.0) > 0.02) return fit;
  return {scale, offset, fit.match};
}

std::vector<double> cardColumnProfile(const CardModel& model) {
  std::vector<double> profile(kScreenWidth, 0.0);
  for (int y = 0; y < kScreenHeight; ++y) {
    for (int x = 0; x < kScreenWidth; ++x)
      profile[static_cast<std::size_t>(x)] += model.lumaAt(x, y);
  }
  for (double& v : profile) v /= kScreenHeight;
  return profile;
}

std::vector<double> cardRowProfile(const CardModel& model) {
  std::vector<double> profile(kScreenHeight, 0.0);
  for (int y = 0; y < kScreenHeight; ++y) {
    for (int x = 0; x < kScreenWidth; ++x)
      profile[static_cast<std::size_t>(y)] += model.lumaAt(x, y);
  }
  for (double& v : profile) v /= kScreenWidth;
  return profile;
}

int captureRow(const CardPlacement& p, double cardY) {
  return static_cast<int>(std::floor(p.captureY(cardY)));
}
int captureColumn(const CardPlacement& p, double cardX) {
  return static_cast<int>(std::floor(p.captureX(cardX)));
}

CardPlacement place(const Picture& picture, const Profile& columns, const Profile& rows,
                    AxisFit across, AxisFit down) {
  CardPlacement placement;
  placement.scaleX = across.scale;
  placement.offsetX = across.offset;
  placement.scaleY = down.scale;
  placement.offsetY = down.offset;
  placement.match = std::min(across.match, down.match);
  // The grid: vertical lines in the bands above and below the circle,
  // horizontal lines in the bands left and right of the side columns.
  const std::vector<std::vector<double>> columnBands = {
      columnProfile(picture, captureRow(placement, 3), captureRow(placement, 17)),
      columnProfile(picture, captureRow(placement, 464), captureRow(placement, 477))};
  const std::vector<std::vector<double>> rowBands = {
      rowProfile(picture, captureColumn(placement, 3), captureColumn(placement, 39)),
      rowProfile(picture, captureColumn(placement, 601), captureColumn(placement, 637))};
  across = fitGrid(columnBands, kVerticalLines, across);
  down = fitGrid(rowBands, kHorizontalLines, down);
  placement.scaleX = across.scale;
  placement.offsetX = across.offset;
  placement.scaleY = down.scale;
  placement.offsetY = down.offset;
  const auto cut = [](double inside) { return std::max(0.0, std::round(inside * 10) / 10); };
  placement.cutLeft = cut((columns.activeFrom - placement.offsetX) / placement.scaleX);
  placement.cutRight =
      cut(kScreenWidth - (columns.activeTo - placement.offsetX) / placement.scaleX);
  placement.cutTop = cut((rows.activeFrom - placement.offsetY) / placement.scaleY);
  placement.cutBottom = cut(kScreenHeight - (rows.activeTo - placement.offsetY) / placement.scaleY);
  return placement;
}

// The mean luma over a card rectangle, sampled at the card pixels' centres
// and kept clear of its edges by the given margin (card pixels) and by two
// capture pixels.
double patchLuma(const Picture& picture, const CardPlacement& p, const CardBox& box,
                 double margin) {
  const double marginX = margin + 2.0 / p.scaleX;
  const double marginY = margin + 2.0 / p.scaleY;
  double sum = 0;
  int n = 0;
  for (double y = box.y1 + marginY; y <= box.y2 + 1 - marginY; y += 1.0) {
    for (double x = box.x1 + marginX; x <= box.x2 + 1 - marginX; x += 1.0) {
      sum += picture.lumaSample(p.captureX(x) - 0.5, p.captureY(y) - 0.5);
      ++n;
    }
  }
  return n > 0 ? sum / n : kNaN;
}

// The capture's own pixels inside a patch (clear of its edges): the sum
// of their squared differences from their mean, and their count.
std::pair<double, int> patchSpread(const Picture& picture, const CardPlacement& p,
                                   const CardBox& box, double margin) {
  const int x1 = static_cast<int>(std::ceil(p.captureX(box.x1 + margin + 2.0 / p.scaleX)));
  const int x2 = static_cast<int>(std::floor(p.captureX(box.x2 + 1 - margin - 2.0 / p.scaleX)));
  const int y1 = static_cast<int>(std::ceil(p.captureY(box.y1 + margin + 2.0 / p.scaleY)));
  const int y2 = static_cast<int>(std::floor(p.captureY(box.y2 + 1 - margin - 2.0 / p.scaleY)));
  double sum = 0, squares = 0;
  int n = 0;
  for (int y = std::max(0, y1); y < std::min(picture.height, y2); ++y) {
    for (int x = std::max(0, x1); x < std::min(picture.width, x2); ++x) {
      const double v = picture.lumaAt(x, y);
      sum += v;
      squares += v * v;
      ++n;
    }
  }
  if (n == 0) return {0, 0};
  return {std::max(0.0, squares - sum * sum / n), n};
}

// The mean of a chroma plane over the chroma samples whose centres lie in
// a patch clear of its edges; NaN when none does.
double patchChroma(const Picture& picture, const CardPlacement& p,
                   const std::vector<uint8_t>& plane, const CardBox& box, double margin) {
  double sum = 0;
  int n = 0;
  for (int j = 0; j < picture.chromaHeight; ++j) {
    const double y = (picture.chromaCentreY(j) + 0.5 - p.offsetY) / p.scaleY;
    if (y < box.y1 + margin || y > box.y2 + 1 - margin) continue;
    for (int i = 0; i < picture.chromaWidth; ++i) {
      const double x = (picture.chromaCentreX(i) + 0.5 - p.offsetX) / p.scaleX;
      if (x < box.x1 + margin || x > box.x2 + 1 - margin) continue;
      sum += plane[static_cast<std::size_t>(j) * picture.chromaWidth + i];
      ++n;
    }
  }
  return n > 0 ? sum / n : std::numeric_limits<double>::quiet_NaN();
}

double patchModel(const CardModel& model, const CardBox& box, double margin) {
  double sum = 0;
  int n = 0;
  for (int y = box.y1 + static_cast<int>(margin); y <= box.y2 - static_cast<int>(margin); ++y) {
    for (int x = box.x1 + static_cast<int>(margin); x <= box.x2 - static_cast<int>(margin); ++x) {
      sum += model.lumaAt(x, y);
      ++n;
    }
  }
  return n > 0 ? sum / n : kNaN;
}

// clang-format off
// Black, the four grey steps and white, left to right along the step row.
constexpr std::array<CardBox, kGreySteps> kStepPatches = {{
  {143, 333, 173, 369},  // black
  {174, 333, 245, 369},  // colour 5
  {246, 333, 319, 369},  // colour 8
  {320, 333, 393, 369},  // colour 7
  {394, 333, 467, 369},  // colour 1
  {468, 336, 492, 366},  // the white sector right of the steps
}};

// The middles of four colour bars: yellow, magenta below the centre box's
// top, the red bar clear of the sweep's corners, blue inside the rim.
constexpr std::array<CardBox, 4> kBarPatches = {{
  {124, 152, 168, 218},  // yellow
  {342, 152, 390, 218},  // magenta
  {416, 170, 445, 199},  // red
  {472, 152, 512, 218},  // blue
}};
// clang-format on

struct GratingGroup {
  int left;   // left edge of the first bar
  int width;  // bar width
  int pitch;  // bar to bar
  int bars;
};
// The card's gratings as bars: the running x of the card's drawing, group
// by group.
constexpr std::array<GratingGroup, kGratingGroups> cardGratings() {
  std::array<GratingGroup, kGratingGroups> groups{};
  int x = kGratingStartX;
  for (std::size_t g = 0; g < groups.size(); ++g) {
    const CardGrating& card = kCardGratings[g];
    groups[g] = {x, card.width, card.pitch, 0};
    do {
      ++groups[g].bars;
      x += card.pitch;
    } while (x <= card.limit);
  }
  return groups;
}
constexpr std::array<GratingGroup, kGratingGroups> kGratings = cardGratings();
static_assert(kGratings[1].left == 217 && kGratings[4].bars == 36);
static_assert(kGratings[4].width == kGratingBarWidths[4]);

// Grating rows clear of the centre box and of the step row.
constexpr int kGratingTop = 298;
constexpr int kGratingBottom = 328;

double gratingColumn(const Picture& picture, const CardPlacement& p, double cardX) {
  double sum = 0;
  int n = 0;
  const double step = std::max(1.0, 1.0 / p.scaleY);
  for (double y = kGratingTop + 0.5; y <= kGratingBottom + 0.5; y += step) {
    sum += picture.lumaSample(p.captureX(cardX) - 0.5, p.captureY(y) - 0.5);
    ++n;
  }
  return sum / n;
}

// The width from 10 % to 90 % of a step through the samples (position,
// value), sorted by position; NaN for a step too small to measure.
// Where a step through the samples crosses the level (0..1 from its low
// side to its high side), and the width from 10 % to 90 %; NaN for a step
// too small to measure.
struct EdgeShape {
  double width;
  double middle;
};
EdgeShape edgeShape(std::vector<std::pair<double, double>> samples, double minStep);

double edgeWidth(std::vector<std::pair<double, double>> samples, double minStep) {
  return edgeShape(std::move(samples), minStep).width;
}

EdgeShape edgeShape(std::vector<std::pair<double, double>> samples, double minStep) {
  if (samples.size() < 6) return {kNaN, kNaN};
  std::sort(samples.begin(), samples.end());
  const std::size_t n = samples.size();
  const double low = 0.5 * (samples[0].second + samples[1].second);
  const double high = 0.5 * (samples[n - 1].second + samples[n - 2].second);
  if (std::abs(high - low) < minStep) return {kNaN, kNaN};
  const auto crossing = [&](double level) {
    for (std::size_t i = 1; i < n; ++i) {
      const double a = (samples[i - 1].second - low) / (high - low);
      const double b = (samples[i].second - low) / (high - low);
      if (b >= level && a < level) {
        return samples[i - 1].first +
               (level - a) / (b - a) * (samples[i].first - samples[i - 1].first);
      }
    }
    return kNaN;
  };
  return {crossing(0.9) - crossing(0.1), crossing(0.5)};
}

// Luma samples across a card edge at x (from card rows fromY..toY) or down
// one at y (from card columns), every capture pixel within span card
// pixels; positions in card pixels.
std::vector<std::pair<double, double>> lumaAcross(const Picture& picture, const CardPlacement& p,
                                                  double x, double fromY, double toY, double span) {
  std::vector<std::pair<double, double>> samples;
  const int x1 = static_cast<int>(std::floor(p.captureX(x - span)));
  const int x2 = static_cast<int>(std::ceil(p.captureX(x + span)));
  const int y1 = std::max(0, static_cast<int>(std::ceil(p.captureY(fromY))));
  const int y2 = std::min(picture.height - 1, static_cast<int>(std::floor(p.captureY(toY))));
  if (x1 < 0 || x2 >= picture.width || y1 > y2) return samples;
  for (int cx = x1; cx <= x2; ++cx) {
    double sum = 0;
    for (int cy = y1; cy <= y2; ++cy) sum += picture.lumaAt(cx, cy);
    samples.emplace_back((cx + 0.5 - p.offsetX) / p.scaleX, sum / (y2 - y1 + 1));
  }
  return samples;
}

std::vector<std::pair<double, double>> lumaDown(const Picture& picture, const CardPlacement& p,
                                                double y, double fromX, double toX, double span) {
  std::vector<std::pair<double, double>> samples;
  const int y1 = static_cast<int>(std::floor(p.captureY(y - span)));
  const int y2 = static_cast<int>(std::ceil(p.captureY(y + span)));
  const int x1 = std::max(0, static_cast<int>(std::ceil(p.captureX(fromX))));
  const int x2 = std::min(picture.width - 1, static_cast<int>(std::floor(p.captureX(toX))));
  if (y1 < 0 || y2 >= picture.height || x1 > x2) return samples;
  for (int cy = y1; cy <= y2; ++cy) {
    double sum = 0;
    for (int cx = x1; cx <= x2; ++cx) sum += picture.lumaAt(cx, cy);
    samples.emplace_back((cy + 0.5 - p.offsetY) / p.scaleY, sum / (x2 - x1 + 1));
  }
  return samples;
}

// The same in a chroma plane, at the chroma samples' own positions.
std::vector<std::pair<double, double>> chromaSamples(const Picture& picture, const CardPlacement& p,
                                                     const std::vector<uint8_t>& plane, bool across,
                                                     double edge, double from, double to,
                                                     double span) {
  std::vector<std::pair<double, double>> samples;
  const int cw = picture.chromaWidth;
  const int ch = picture.chromaHeight;
  // Card position of a chroma sample's centre, across and down.
  const auto cardX = [&](int i) { return (picture.chromaCentreX(i) + 0.5 - p.offsetX) / p.scaleX; };
  const auto cardY = [&](int j) { return (picture.chromaCentreY(j) + 0.5 - p.offsetY) / p.scaleY; };
  const int alongCount = across ? ch : cw;
  const int acrossCount = across ? cw : ch;
  std::vector<int> along;
  for (int j = 0; j < alongCount; ++j) {
    const double c = across ? cardY(j) : cardX(j);
    if (c >= from && c <= to) along.push_back(j);
  }
  if (along.empty()) return samples;
  for (int i = 0; i < acrossCount; ++i) {
    const double c = across ? cardX(i) : cardY(i);
    if (c < edge - span || c > edge + span) continue;
    double sum = 0;
    for (const int j : along) {
      sum += across ? plane[static_cast<std::size_t>(j) * cw + i]
                    : plane[static_cast<std::size_t>(i) * cw + j];
    }
    samples.emplace_back(c, sum / static_cast<double>(along.size()));
  }
  return samples;
}

// The plane in which two colours differ the most.
const std::vector<uint8_t>& strongerPlane(const Picture& picture, Rgb8 a, Rgb8 b) {
  const YCbCrUnit ya = toYCbCr(a, kBt601);
  const YCbCrUnit yb = toYCbCr(b, kBt601);
  return std::abs(ya.cb - yb.cb) >= std::abs(ya.cr - yb.cr) ? picture.cb : picture.cr;
}

std::vector<float> sampleRegion(const Picture& picture, const CardPlacement& p, const CardBox& box,
                                double black, double white) {
  std::vector<float> out;
  out.reserve(static_cast<std::size_t>(boxWidth(box)) * boxHeight(box));
  const double range = std::max(1.0, white - black);
  for (int y = box.y1; y <= box.y2; ++y) {
    const double cy = p.captureY(y + 0.5) - 0.5;
    for (int x = box.x1; x <= box.x2; ++x) {
      const double v = picture.lumaSample(p.captureX(x + 0.5) - 0.5, cy);
      out.push_back(static_cast<float>((v - black) / range));
    }
  }
  return out;
}

double distance(const std::vector<float>& a, const std::vector<float>& b) {
  double sum = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const double d = a[i] - b[i];
    sum += d * d;
  }
  return sum;
}

bool insideFrame(const Picture& picture, const CardPlacement& p, const CardBox& box) {
  return p.captureX(box.x1) >= 0 && p.captureX(box.x2 + 1) <= picture.width &&
         p.captureY(box.y1) >= 0 && p.captureY(box.y2 + 1) <= picture.height;
}

}  // namespace

namespace {

std::optional<CardPlacement> searchCard(const Picture& picture, const CardModel& model,
                                        const Profile& columns, const Profile& rows) {
  const AxisFit across = searchAxis(cardColumnProfile(model), columns);
  const AxisFit down = searchAxis(cardRowProfile(model), rows);
  if (across.match < kMinCardMatch || down.match < kMinCardMatch) return std::nullopt;
  return place(picture, columns, rows, across, down);
}

}  // namespace

std::optional<CardPlacement> findCard(const Picture& picture, const CardModel& model) {
  Profile columns;
  Profile rows;
  frameProfiles(picture, &columns, &rows);
  return searchCard(picture, model, columns, rows);
}

std::optional<CardPlacement> followCard(const Picture& picture, const CardModel& model,
                                        const CardPlacement& previous) {
  if (picture.width * previous.scaleX <= 0) return std::nullopt;
  Profile columnMeans;
  Profile rowMeans;
  frameProfiles(picture, &columnMeans, &rowMeans);
  const ProfileSums columns(columnMeans);
  const ProfileSums rows(rowMeans);
  const AxisFit across = followAxis(cardColumnProfile(model), columns,
                                    {previous.scaleX, previous.offsetX, 0}, 0.004, previous.scaleX);
  const AxisFit down = followAxis(cardRowProfile(model), rows,
                                  {previous.scaleY, previous.offsetY, 0}, 0.004, previous.scaleY);
  if (across.match < kMinCardMatch || down.match < kMinCardMatch)
    return searchCard(picture, model, columnMeans, rowMeans);
  return place(picture, columnMeans, rowMeans, across, down);
}

// The bars' chroma vectors against the card's in the matrix that fits.
void measureHue(const Picture& picture, const CardModel& model, const CardPlacement& p,
                const LumaWeights& weights, double lumaRange, CardMeasures* m) {
  m->hueErrorDeg = kNaN;
  m->saturation = kNaN;
  if (!picture.hasChroma()) return;
  // Chroma spans 224 codes where luma spans 219.
  const double chromaRange = lumaRange * 224.0 / 219.0;
  constexpr double kMargin = 4;
  double turn = 0, weight = 0, shownLength = 0, sentLength = 0;
  for (const CardBox& bar : kBarPatches) {
    const double cb = (patchChroma(picture, p, picture.cb, bar, kMargin) - 128) / chromaRange;
    const double cr = (patchChroma(picture, p, picture.cr, bar, kMargin) - 128) / chromaRange;
    if (!std::isfinite(cb) || !std::isfinite(cr)) return;
    const YCbCrUnit sent = toYCbCr(model.at((bar.x1 + bar.x2) / 2, (bar.y1 + bar.y2) / 2), weights);
    const double length = std::hypot(sent.cb, sent.cr);
    double d = std::atan2(cr, cb) - std::atan2(sent.cr, sent.cb);
    d = std::remainder(d, 2 * M_PI);
    turn += d * length;
    weight += length;
    shownLength += std::hypot(cb, cr);
    sentLength += length;
  }
  if (weight <= 0) return;
  m->hueErrorDeg = turn / weight * 180 / M_PI;
  m->saturation = shownLength / sentLength;
}

CardMeasures measureCard(const Picture& picture, const CardModel& model, const CardPlacement& p) {
  CardMeasures m;
  constexpr double kMargin = 3;
  for (int i = 0; i < kGreySteps; ++i) {
    m.steps[static_cast<std::size_t>(i)] =
        patchLuma(picture, p, kStepPatches[static_cast<std::size_t>(i)], kMargin);
    m.sentLuma[static_cast<std::size_t>(i)] =
        patchModel(model, kStepPatches[static_cast<std::size_t>(i)], kMargin);
  }
  m.black = m.steps.front();
  m.white = m.steps.back();
  double spread = 0;
  int spreadCount = 0;
  for (const CardBox& box : kStepPatches) {
    const auto [squares, n] = patchSpread(picture, p, box, kMargin);
    spread += squares;
    spreadCount += n;
  }
  m.noiseSigma = spreadCount > 1 ? std::sqrt(spread / spreadCount) : kNaN;
  const double range = std::max(1.0, m.white - m.black);

  double e601 = 0, e709 = 0;
  for (const CardBox& bar : kBarPatches) {
    const double y = (patchLuma(picture, p, bar, kMargin) - m.black) / range;
    const Rgb8 colour = model.at((bar.x1 + bar.x2) / 2, (bar.y1 + bar.y2) / 2);
    e601 += std::pow(y - toYCbCr(colour, kBt601).y, 2);
    e709 += std::pow(y - toYCbCr(colour, kBt709).y, 2);
  }
  m.bt601Error = std::sqrt(e601 / kBarPatches.size());
  m.bt709Error = std::sqrt(e709 / kBarPatches.size());
  measureHue(picture, model, p, m.bt601Error <= m.bt709Error ? kBt601 : kBt709, range, &m);

  for (std::size_t g = 0; g < kGratings.size(); ++g) {
    const GratingGroup& group = kGratings[g];
    double bars = 0, gaps = 0;
    int n = 0;
    // The outermost bars border the black field and are left out.
    for (int i = 1; i + 1 < group.bars; ++i) {
      const double left = group.left + i * group.pitch;
      bars += gratingColumn(picture, p, left + 0.5 * group.width);
      gaps += gratingColumn(picture, p, left + group.width + 0.5 * (group.pitch - group.width));
      ++n;
    }
    m.modulation[g] = (bars - gaps) / n / range;
  }

  // Across: the left column (colour 2) meets the upper left corner block
  // (colour 6) at x 79, an odd column, so a halved chroma plane mixes them.
  // Down: the grid line above the lower left corner block (colour 4) ends
  // at y 371, an odd row; the luma edge down is where the left column turns
  // from colour 2 to colour 13 at y 240.
  constexpr double kSpan = 6;
  const EdgeShape lumaAcrossEdge = edgeShape(lumaAcross(picture, p, 79, 45, 100, kSpan), 12);
  m.lumaEdgeAcross = lumaAcrossEdge.width;
  m.chromaDelayPx = kNaN;
  m.lumaEdgeDown = edgeWidth(lumaDown(picture, p, 240, 48, 74, kSpan), 12);
  m.chromaEdgeAcross = kNaN;
  m.chromaEdgeDown = kNaN;
  if (picture.hasChroma()) {
    const std::vector<uint8_t>& acrossPlane =
        strongerPlane(picture, model.at(70, 60), model.at(90, 60));
    const EdgeShape chromaAcrossEdge =
        edgeShape(chromaSamples(picture, p, acrossPlane, true, 79, 45, 100, kSpan), 12);
    m.chromaEdgeAcross = chromaAcrossEdge.width;
    m.chromaDelayPx = (chromaAcrossEdge.middle - lumaAcrossEdge.middle) * p.scaleX;
    const std::vector<uint8_t>& downPlane =
        strongerPlane(picture, model.at(90, 365), model.at(90, 380));
    m.chromaEdgeDown =
        edgeWidth(chromaSamples(picture, p, downPlane, false, 371, 82, 112, kSpan), 12);
  }
  return m;
}

int readSeconds(const Picture& picture, const CardModel& model, const CardPlacement& p,
                double black, double white, LumaMatrix matrix) {
  if (!insideFrame(picture, p, kSecondsBox)) return kSecondsUnread;
  const std::vector<float> shown = sampleRegion(picture, p, kSecondsBox, black, white);
  double best = std::numeric_limits<double>::max();
  double second = best;
  int bestIndex = kSecondsUnread;
  const auto& fields = model.secondsFields[static_cast<std::size_t>(matrix)];
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const double d = distance(shown, fields[i]);
    if (d < best) {
      second = best;
      best = d;
      bestIndex = static_cast<int>(i);
    } else if (d < second) {
      second = d;
    }
  }
  // A reading must stand clear of the next best field.
  if (best > 0.6 * second) return kSecondsUnread;
  return bestIndex;
}

int readSweep(const Picture& picture, const CardModel& model, const CardPlacement& p, double black,
              double white, LumaMatrix matrix, int parity, std::initializer_list<int> hints) {
  if (model.sweepStates.empty() || !insideFrame(picture, p, kSweepBar)) return -1;
  std::vector<float> shown = sampleRegion(picture, p, kSweepBar, black, white);
  // One field: only the card rows whose middle falls on a line of that
  // parity, each read from that line alone.
  std::vector<std::size_t> rows;
  if (parity >= 0) {
    const double range = std::max(1.0, white - black);
    for (int y = kSweepBar.y1; y <= kSweepBar.y2; ++y) {
      const int line = static_cast<int>(std::floor(p.captureY(y + 0.5)));
      if (line < 0 || line >= picture.height || line % 2 != parity) continue;
      const std::size_t row = static_cast<std::size_t>(y - kSweepBar.y1);
      rows.push_back(row);
      for (int x = kSweepBar.x1; x <= kSweepBar.x2; ++x) {
        const double v = picture.lumaSample(p.captureX(x + 0.5) - 0.5, line);
        shown[row * boxWidth(kSweepBar) + static_cast<std::size_t>(x - kSweepBar.x1)] =
            static_cast<float>((v - black) / range);
      }
    }
    if (rows.empty()) return -1;
  }
  const std::size_t width = boxWidth(kSweepBar);
  const auto fieldDistance = [&](const std::vector<float>& state) {
    double sum = 0;
    for (const std::size_t row : rows) {
      for (std::size_t x = 0; x < width; ++x) {
        const double d = shown[row * width + x] - state[row * width + x];
        sum += d * d;
      }
    }
    return sum;
  };
  const std::size_t states = model.sweepStates.size();
  const std::vector<float>& gaps = model.sweepGaps[static_cast<std::size_t>(matrix)];
  if (parity < 0 && gaps.size() == states * states) {
    // A state guessed from the frames before is the answer without reading
    // the others when every other lies too far from it to come near: at
    // least its gap less this one's distance.
    for (const int guess : hints) {
      if (guess < 0 || static_cast<std::size_t>(guess) >= states) continue;
      const double d =
          distance(shown, model.sweepStates[static_cast<std::size_t>(guess)].lumaIn(matrix));
      const double r = std::sqrt(d);
      bool alone = true;
      for (std::size_t i = 0; i < states && alone; ++i) {
        if (static_cast<int>(i) == guess) continue;
        const double least = gaps[static_cast<std::size_t>(guess) * states + i] - r;
        alone = least > 0 && 0.8 * least * least >= d;
      }
      if (alone) return guess;
    }
  }
  double best = std::numeric_limits<double>::max();
  double second = best;
  int bestIndex = -1;
  for (std::size_t i = 0; i < model.sweepStates.size(); ++i) {
    const std::vector<float>& state = model.sweepStates[i].lumaIn(matrix);
    const double d = parity >= 0 ? fieldDistance(state) : distance(shown, state);
    if (d < best) {
      second = best;
      best = d;
      bestIndex = static_cast<int>(i);
    } else if (d < second) {
      second = d;
    }
  }
  if (best > 0.8 * second) return -1;
  return bestIndex;
}

std::optional<SweepBlend> readSweepBlend(const Picture& picture, const CardModel& model,
                                         const CardPlacement& p, double black, double white,
                                         LumaMatrix matrix) {
  const std::size_t states = model.sweepStates.size();
  if (states < 2 || model.sweepRunMicros <= 0 || !insideFrame(picture, p, kSweepBar)) return {};
  const std::vector<float> shown = sampleRegion(picture, p, kSweepBar, black, white);
  // The nearest states one by one; a blend of two frames is a sum of two
  // of them, which lie among the nearest.
  constexpr std::size_t kCandidates = 6;
  std::vector<std::pair<double, std::size_t>> nearest;
  nearest.reserve(states);
  for (std::size_t i = 0; i < states; ++i)
    nearest.emplace_back(distance(shown, model.sweepStates[i].lumaIn(matrix)), i);
  const std::size_t kept = std::min(kCandidates, states);
  std::partial_sort(nearest.begin(), nearest.begin() + static_cast<std::ptrdiff_t>(kept),
                    nearest.end());
  double best = nearest[0].first;
  std::size_t bestA = 0, bestB = 0;
  double bestWeight = 0;  // of state b
  for (std::size_t m = 0; m < kept; ++m) {
    for (std::size_t n = m + 1; n < kept; ++n) {
      const std::vector<float>& a = model.sweepStates[nearest[m].second].lumaIn(matrix);
      const std::vector<float>& b = model.sweepStates[nearest[n].second].lumaIn(matrix);
      // shown = a + w (b - a) by least squares.
      double de = 0, ee = 0;
      for (std::size_t k = 0; k < shown.size(); ++k) {
        const double e = b[k] - a[k];
        de += (shown[k] - a[k]) * e;
        ee += e * e;
      }
      if (ee <= 0) continue;
      const double w = std::clamp(de / ee, 0.0, 1.0);
      double residual = 0;
      for (std::size_t k = 0; k < shown.size(); ++k) {
        const double d = shown[k] - a[k] - w * (b[k] - a[k]);
        residual += d * d;
      }
      if (residual < best) {
        best = residual;
        bestA = nearest[m].second;
        bestB = nearest[n].second;
        bestWeight = w;
      }
    }
  }
  // Two fields of different moments also sit between two states, but as
  // lines of each, which a weighted sum fits only half as well.
  constexpr double kBetterBy = 0.25;
  constexpr double kLeastWeight = 0.08;
  if (bestA == bestB || best > kBetterBy * nearest[0].first || bestWeight < kLeastWeight ||
      bestWeight > 1 - kLeastWeight)
    return {};
  const int64_t run = model.sweepRunMicros;
  const int64_t ahead =
      ((model.sweepStates[bestB].startMicros - model.sweepStates[bestA].startMicros) % run + run) %
      run;
  if (ahead <= run / 2)
    return SweepBlend{static_cast<int>(bestA), static_cast<int>(bestB), bestWeight};
  return SweepBlend{static_cast<int>(bestB), static_cast<int>(bestA), 1 - bestWeight};
}
