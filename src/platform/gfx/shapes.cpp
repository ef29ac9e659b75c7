// Circles, slices of an ellipse and polygons on the framebuffer.
#include "gfx/shapes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <vector>

#include "gfx/raster.h"

namespace {
// --- Sectors ------------------------------------------------------------------
//
// A pixel belongs to a slice when its centre lies inside the ellipse and its
// direction from the centre lies between the start and end rays, both rays
// included. Offsets are taken with dx to the right and dy upwards, since the
// angles turn counter-clockwise on the screen:
//
//                 90
//                  |     . end ray
//                  |   .
//                  | .   slice
//        180 ------+------------ 0 = start ray
//                  |
//                 270
//
// On a row the side of a ray is a threshold on dx, t = dy * ray.x / ray.y:
// one side keeps dx <= floor(t), the other dx >= ceil(t). Two slices that
// share an angle compute the same t, so between them every pixel of the row
// goes to at least one of them and no gap opens.

struct Direction {
  double x;
  double y;
};

Direction directionOf(int degrees) {
  const int d = ((degrees % 360) + 360) % 360;
  // Exact values on the axes, so the quarter rays hold no rounding noise.
  switch (d) {
    case 0:
      return {1.0, 0.0};
    case 90:
      return {0.0, 1.0};
    case 180:
      return {-1.0, 0.0};
    case 270:
      return {0.0, -1.0};
    default:
      break;
  }
  const double radians = d * (std::numbers::pi / 180.0);
  return {std::cos(radians), std::sin(radians)};
}

// A run of dx values, both ends included; empty when lo > hi.
struct Range {
  long long lo;
  long long hi;
};
constexpr long long kUnbounded = 1LL << 40;
constexpr Range kAll{-kUnbounded, kUnbounded};
constexpr Range kNone{1, 0};

long long floorOf(double value) {
  return static_cast<long long>(std::floor(std::clamp(value, -1e12, 1e12)));
}
long long ceilOf(double value) {
  return static_cast<long long>(std::ceil(std::clamp(value, -1e12, 1e12)));
}

// The dx of row dy on the counter-clockwise side of the ray, the ray itself
// included (the side a slice starting at the ray lies on).
Range counterClockwiseSide(Direction ray, long long dy) {
  if (ray.y == 0.0) return ray.x * static_cast<double>(dy) >= 0.0 ? kAll : kNone;
  const double t = static_cast<double>(dy) * ray.x / ray.y;
  return ray.y > 0.0 ? Range{-kUnbounded, floorOf(t)} : Range{ceilOf(t), kUnbounded};
}

// The same for the clockwise side (where a slice ending at the ray lies).
Range clockwiseSide(Direction ray, long long dy) {
  if (ray.y == 0.0) return ray.x * static_cast<double>(dy) <= 0.0 ? kAll : kNone;
  const double t = static_cast<double>(dy) * ray.x / ray.y;
  return ray.y > 0.0 ? Range{ceilOf(t), kUnbounded} : Range{-kUnbounded, floorOf(t)};
}

Range intersect(Range a, Range b) { return Range{std::max(a.lo, b.lo), std::min(a.hi, b.hi)}; }
bool inRange(Range range, long long value) { return value >= range.lo && value <= range.hi; }

// Which directions a slice covers.
struct SliceTest {
  Direction start;
  Direction end;
  bool full = false;    // the whole ellipse
  bool convex = false;  // spans at most 180 degrees: both sides must hold

  // The dx of row dy in the slice: one run, or for a slice wider than a
  // half turn two runs (either side may hold).
  std::array<Range, 2> row(long long dy) const {
    if (full) return {kAll, kNone};
    const Range afterStart = counterClockwiseSide(start, dy);
    const Range beforeEnd = clockwiseSide(end, dy);
    if (convex) return {intersect(afterStart, beforeEnd), kNone};
    return {afterStart, beforeEnd};
  }
  bool contains(long long dx, long long dy) const {
    const std::array<Range, 2> runs = row(dy);
    return inRange(runs[0], dx) || inRange(runs[1], dx);
  }
};

// The direction from the centre to the point of the ellipse at the angle, the
// point the radius is drawn to: (rx cos, ry sin). On a circle it is the
// angle's own direction, kept exact so that the axes stay exact.
Direction rayOf(int degrees, long long rx, long long ry) {
  const Direction d = directionOf(degrees);
  if (rx == ry) return d;
  return {d.x * static_cast<double>(rx), d.y * static_cast<double>(ry)};
}

SliceTest makeSliceTest(int startAngle, int endAngle, long long rx, long long ry) {
  SliceTest test;
  long long span = static_cast<long long>(endAngle) - startAngle;
  // An end before the start means the slice runs on through 0 degrees.
  if (span < 0) span = ((span % 360) + 360) % 360;
  test.full = span >= 360;
  test.convex = span <= 180;
  test.start = rayOf(startAngle, rx, ry);
  test.end = rayOf(endAngle, rx, ry);
  return test;
}

// The products of the ellipse's equation reach rx^2 ry^2: 128 bits hold them
// for any radii an int can give, far beyond the screen.
using Wide = __int128;

// The half-width of the ellipse's row dy: the largest dx whose pixel centre
// lies inside (dx^2 ry^2 + dy^2 rx^2 <= rx^2 ry^2), or -1 when none does.
long long halfWidth(long long dy, long long rx, long long ry) {
  const Wide rx2 = Wide{rx} * rx;
  const Wide ry2 = Wide{ry} * ry;
  const Wide limit = rx2 * ry2 - Wide{dy} * dy * rx2;
  if (limit < 0) return -1;
  long long w =
      static_cast<long long>(std::sqrt(static_cast<double>(limit) / static_cast<double>(ry2)));
  while (w > 0 && Wide{w} * w * ry2 > limit) --w;
  while (Wide{w + 1} * (w + 1) * ry2 <= limit) ++w;
  return w;
}

// The outline of the ellipse, as a midpoint algorithm walks it; calls
// point(dx, dy) (screen offsets, y down) for every pixel of it.
template <typename Point>
void walkEllipse(long long rx, long long ry, Point point) {
  auto four = [&](long long x, long long y) {
    point(x, y);
    point(-x, y);
    point(x, -y);
    point(-x, -y);
  };
  if (rx == 0 || ry == 0) {
    for (long long x = -rx; x <= rx; ++x) point(x, 0);
    for (long long y = -ry; y <= ry; ++y) point(0, y);
    return;
  }
  const Wide rx2 = Wide{rx} * rx;
  const Wide ry2 = Wide{ry} * ry;
  long long x = 0;
  long long y = ry;
  // Region 1: the slope is below 1 in magnitude; step x.
  Wide d1 = 4 * ry2 - 4 * rx2 * ry + rx2;
  while (ry2 * x < rx2 * y) {
    four(x, y);
    if (d1 < 0) {
      d1 += 4 * ry2 * (2 * x + 3);
    } else {
      d1 += 4 * ry2 * (2 * x + 3) - 8 * rx2 * (y - 1);
      --y;
    }
    ++x;
  }
  // Region 2: step y.
  Wide d2 = ry2 * (2 * x + 1) * (2 * x + 1) + 4 * rx2 * (y - 1) * (y - 1) - 4 * rx2 * ry2;
  while (y >= 0) {
    four(x, y);
    if (d2 > 0) {
      d2 += 4 * rx2 * (3 - 2 * y);
    } else {
      d2 += 8 * ry2 * (x + 1) + 4 * rx2 * (3 - 2 * y);
      ++x;
    }
    --y;
  }
}

}  // namespace

void drawCircle(int x, int y, int radius, uint8_t colour) {
  if (radius < 0) return;
  auto eight = [&](long long px, long long py) {
    plotPixel(x + px, y + py, colour);
    plotPixel(x - px, y + py, colour);
    plotPixel(x + px, y - py, colour);
    plotPixel(x - px, y - py, colour);
    plotPixel(x + py, y + px, colour);
    plotPixel(x - py, y + px, colour);
    plotPixel(x + py, y - px, colour);
    plotPixel(x - py, y - px, colour);
  };
  long long px = 0;
  long long py = radius;
  long long decision = 1 - static_cast<long long>(radius);
  while (px <= py) {
    eight(px, py);
    ++px;
    if (decision < 0) {
      decision += 2 * px + 1;
    } else {
      --py;
      decision += 2 * (px - py) + 1;
    }
  }
}

void drawSector(int x, int y, int startAngle, int endAngle, int xRadius, int yRadius, uint8_t fill,
                uint8_t outline) {
  const long long rx = std::llabs(static_cast<long long>(xRadius));
  const long long ry = std::llabs(static_cast<long long>(yRadius));
  // The slice is cut by the rays to the points of the ellipse at the two
  // angles, so the fill meets the radii drawn to them.
  const SliceTest slice = makeSliceTest(startAngle, endAngle, rx, ry);

  // The rows the slice can reach: from the centre to the arc's ends, and to
  // the top or bottom of the ellipse when the slice holds 90 or 270 degrees.
  const Direction start = directionOf(startAngle);
  const Direction end = directionOf(endAngle);
  double upMost = std::max({0.0, start.y * ry, end.y * ry});
  double downMost = std::min({0.0, start.y * ry, end.y * ry});
  if (slice.contains(0, ry)) upMost = static_cast<double>(ry);
  if (slice.contains(0, -ry)) downMost = -static_cast<double>(ry);

  // The fill, row by row: the ellipse's run of the row cut to the slice.
  const long long top = std::max<long long>(y - ceilOf(upMost) - 1, 0);
  const long long bottom = std::min<long long>(y - floorOf(downMost) + 1, kScreenHeight - 1);
  for (long long row = top; row <= bottom; ++row) {
    const long long dyUp = y - row;
    const long long w = halfWidth(dyUp, rx, ry);
    if (w < 0) continue;
    for (const Range& run : slice.row(dyUp)) {
      const Range cut = intersect(run, Range{-w, w});
      if (cut.lo <= cut.hi) fillSpan(x + cut.lo, x + cut.hi, row, fill);
    }
  }

  // The outline: the arc, then both radii to the arc's ends.
  walkEllipse(rx, ry, [&](long long dx, long long dy) {
    if (slice.contains(dx, -dy)) {
      plotPixel(x + dx, y + dy, outline);
    }
  });
  drawLine(x, y, x + roundToPixel(start.x * rx), y - roundToPixel(start.y * ry), outline);
  drawLine(x, y, x + roundToPixel(end.x * rx), y - roundToPixel(end.y * ry), outline);
}

void drawPolygon(int numPoints, const int* polyPoints, uint8_t fill, uint8_t outline) {
  if (numPoints < 1 || polyPoints == nullptr) return;
  struct Corner {
    long long x;
    long long y;
  };
  std::vector<Corner> corners(static_cast<size_t>(numPoints));
  long long top = polyPoints[1];
  long long bottom = polyPoints[1];
  for (int i = 0; i < numPoints; ++i) {
    corners[i] = Corner{polyPoints[2 * i], polyPoints[2 * i + 1]};
    top = std::min(top, corners[i].y);
    bottom = std::max(bottom, corners[i].y);
  }

  // The fill: on each row, the pixel centres between pairs of edge crossings
  // (even-odd rule). An edge covers its rows from its upper end up to, not
  // including, its lower end, so a corner is crossed once.
  std::vector<double> crossings;
  top = std::max<long long>(top, 0);
  bottom = std::min<long long>(bottom, kScreenHeight - 1);
  for (long long row = top; row <= bottom; ++row) {
    crossings.clear();
    for (int i = 0; i < numPoints; ++i) {
      const Corner& a = corners[i];
      const Corner& b = corners[(i + 1) % numPoints];
      if (a.y == b.y) continue;
      const Corner& upper = a.y < b.y ? a : b;
      const Corner& lower = a.y < b.y ? b : a;
      if (row < upper.y || row >= lower.y) continue;
      crossings.push_back(static_cast<double>(upper.x) +
                          static_cast<double>(row - upper.y) *
                              static_cast<double>(lower.x - upper.x) /
                              static_cast<double>(lower.y - upper.y));
    }
    std::sort(crossings.begin(), crossings.end());
    for (size_t i = 0; i + 1 < crossings.size(); i += 2) {
      fillSpan(static_cast<long long>(std::ceil(crossings[i] - 1e-9)),
               static_cast<long long>(std::floor(crossings[i + 1] + 1e-9)), row, fill);
    }
  }

  // The outline, closed back to the first corner.
  for (int i = 0; i < numPoints; ++i) {
    const Corner& a = corners[i];
    const Corner& b = corners[(i + 1) % numPoints];
    drawLine(a.x, a.y, b.x, b.y, outline);
  }
}
