// The connected map of the structure estimator and the raster operations it
// draws with. Every operation clips to the map and writes only inside it.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "photo/fill/StructureEstimator.h"

namespace photo {
// Cuts the paired units down to the strong ones and paints a thick segment for each of those.
// GetConnectedMap gathers the pair strengths into a histogram, PairThreshold turns it into a cut,
// and DrawLine draws each unit above the cut as a rotated rectangle with a disc at both ends.
// Rectangle and discs are broken into row spans that all go through FillRow, the one place that
// writes, so its clipping covers them all. The units must already be paired when the map is asked
// for.
inline namespace VX_PHOTO_NS {

namespace {

// Segments between paired units are at most this thick on either side.
constexpr int32_t kMaxConnectRadius = 3;
constexpr float kThresholdShare = 0.8f;
constexpr float kThresholdSettled = 0.1f;

// Rounds down below 0 too, where C++ division goes toward 0: -40000 / 65536 is 0, here -1. Edges
// left of column 0 thus round the same way as those on the map.
int64_t FloorDiv(int64_t a, int64_t b) {
  const int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

}  // namespace

void StructureEstimator::FillRow(uint8_t* map, int32_t mapWidth, int32_t mapHeight, int32_t row, int32_t stride,
                                 int32_t firstColumn, int32_t lastColumn, uint8_t value) {
  if (row < 0 || row >= mapHeight) return;
  const int32_t first = std::max(firstColumn, 0);
  const int32_t last = std::min(lastColumn, mapWidth - 1);
  if (last < first) return;
  std::memset(map + int64_t(row) * stride + first, value, size_t(last - first + 1));
}

void StructureEstimator::FillCircle(uint8_t* map, int32_t mapWidth, int32_t mapHeight, int32_t stride,
                                    FillPoint centre, int32_t radius, uint8_t value) {
  if (radius < 0) return;
  const int32_t cx = centre.x, cy = centre.y;
  // err holds dx^2 + dy^2 - radius^2, kept up to date by adding and subtracting odd numbers. For
  // radius 3, dy = 1 makes err 1, so dx drops to 2 and err to -4 = 4 + 1 - 9; the half widths of
  // rows 0 to 3 come out as 3, 2, 2, 0.
  int32_t dx = radius, dy = 0, err = 0, plus = 1, minus = 2 * radius - 1;
  while (dx >= dy) {
    FillRow(map, mapWidth, mapHeight, cy - dy, stride, cx - dx, cx + dx, value);
    FillRow(map, mapWidth, mapHeight, cy + dy, stride, cx - dx, cx + dx, value);
    FillRow(map, mapWidth, mapHeight, cy - dx, stride, cx - dy, cx + dy, value);
    FillRow(map, mapWidth, mapHeight, cy + dx, stride, cx - dy, cx + dy, value);
    ++dy;
    err += plus;
    plus += 2;
    if (err > 0) {
      err -= minus;
      --dx;
      minus -= 2;
    }
  }
}

void StructureEstimator::FillConvexPoly(uint8_t* map, int32_t mapWidth, int32_t mapHeight, int32_t stride,
                                        const FillPoint* vertices, int32_t count, uint8_t value) {
  if (count <= 0) return;
  int32_t top = 0, topRow = vertices[0].y, bottomRow = vertices[0].y;
  for (int32_t i = 1; i < count; ++i) {
    if (vertices[i].y < topRow) {
      topRow = vertices[i].y;
      top = i;
    }
    bottomRow = std::max<int32_t>(bottomRow, vertices[i].y);
  }
  const int32_t firstRow = std::max(0, topRow), lastRow = std::min(mapHeight - 1, bottomRow);

  // One chain from the top vertex: `at` the last vertex on or above the
  // current row, its edge running to the next vertex strictly below.
  struct Chain {
    int32_t direction;
    int32_t at;
    int32_t steps = 0;
  };
  auto next = [count](int32_t i, int32_t direction) { return (i + direction + count) % count; };
  auto advance = [&](Chain& chain, int32_t row) {
    // The step limit ends the walk when all vertices lie on one row, where the break below is
    // never met.
    while (chain.steps < count - 1) {
      const int32_t n = next(chain.at, chain.direction);
      const int32_t ny = vertices[n].y;
      // Stops before a vertex still below the row, and at the bottom, where the chain would turn
      // up again. A vertex level with the last is taken, so a flat top is crossed at once; several
      // are passed in one call when the first rows lie above the map.
      if (ny > row || ny < vertices[chain.at].y) break;
      chain.at = n;
      ++chain.steps;
    }
  };
  // The chain's x on `row` in 16.16 fixed point.
  auto fixedX = [&](const Chain& chain, int32_t row) {
    const FillPoint v = vertices[chain.at];
    const int64_t start = int64_t(v.x) * 65536;
    if (chain.steps >= count - 1) return start;
    const FillPoint w = vertices[next(chain.at, chain.direction)];
    if (w.y <= v.y) return start;
    const int64_t dy = int64_t(w.y) - v.y;
    // The slope is rounded by adding half the divisor: 1 column over 3 rows gives (131072 + 3) / 6
    // = 21845. x is computed from the vertex, not carried from row to row, so starting at a
    // clipped row gives the same spans.
    const int64_t step = ((int64_t(w.x) - v.x) * 131072 + dy) / (2 * dy);
    return start + (int64_t(row) - v.y) * step;
  };
  Chain forward{1, top}, backward{-1, top};
  for (int32_t row = firstRow; row <= lastRow; ++row) {
    advance(forward, row);
    advance(backward, row);
    // 32768 is half a pixel: 2.5 columns (163840) become 3. Either chain may be the left one,
    // hence the min and max below.
    const int64_t a = FloorDiv(fixedX(forward, row) + 32768, 65536);
    const int64_t b = FloorDiv(fixedX(backward, row) + 32768, 65536);
    const int64_t left = std::max<int64_t>(std::min(a, b), 0);
    const int64_t right = std::min<int64_t>(std::max(a, b), int64_t(mapWidth) - 1);
    if (right >= left) FillRow(map, mapWidth, mapHeight, row, stride, int32_t(left), int32_t(right), value);
  }
}

void StructureEstimator::DrawLine(uint8_t* map, int32_t mapWidth, int32_t mapHeight, int32_t stride, FillPoint p,
                                  FillPoint q, uint8_t value, int32_t radius) {
  if (radius <= 0) return;
  // Coinciding points have no normal and would divide by 0 here; they get just the one disc at the
  // end.
  if (p.x != q.x || p.y != q.y) {
    const float inverse = 1.0f / GetL2Norm(int32_t(q.x) - p.x, int32_t(q.y) - p.y);
    // (nx, ny) is the normal of the segment at length `radius`. From (0, 0) to (10, 0) with radius
    // 3 it is (0, -3), and the quad runs (0, -3), (0, 3), (10, 3), (10, -3), in order around the
    // outline as FillConvexPoly needs.
    const int16_t nx = int16_t(std::lround(float(radius) * float(q.y - p.y) * inverse));
    const int16_t ny = int16_t(std::lround(float(radius) * float(p.x - q.x) * inverse));
    const FillPoint n{nx, ny}, minusN{int16_t(-nx), int16_t(-ny)};
    const FillPoint quad[4] = {p + n, p + minusN, q + minusN, q + n};
    FillConvexPoly(map, mapWidth, mapHeight, stride, quad, 4, value);
    FillCircle(map, mapWidth, mapHeight, stride, q, radius, value);
  }
  FillCircle(map, mapWidth, mapHeight, stride, p, radius, value);
}

int32_t StructureEstimator::PairThreshold(const uint32_t (&histogram)[256], int32_t largest) {
  // With strengths 200 and 170, one unit each, t starts at 160 and the mean is 185, so t becomes
  // 148; the next mean is 185 again and 148 is returned.
  float f = float(largest);
  int32_t t = int32_t(std::ceil(kThresholdShare * float(largest)));
  while (t > 0) {
    uint64_t sum = 0, count = 0;
    for (int32_t v = t; v <= largest; ++v) {
      sum += uint64_t(v) * histogram[v];
      count += histogram[v];
    }
    // count > 0: t never passes the largest value, which is in the histogram.
    const float g = float(sum) / float(count);
    if (std::fabs(g - f) < kThresholdSettled) break;
    f = g;
    t = int32_t(std::ceil(kThresholdShare * g));
  }
  return t;
}

bool StructureEstimator::GetConnectedMap(uint8_t* map, int32_t mapStride) {
  if (units.empty()) return false;
  uint32_t histogram[256] = {};
  int32_t largest = 0;
  for (const StructureUnit& unit : units) {
    const int32_t v = std::clamp(unit.pairStrength, 0, 255);
    ++histogram[v];
    largest = std::max(largest, v);
  }
  if (largest == 0) return false;
  const int32_t threshold = PairThreshold(histogram, largest);
  // A map 5 wide allows a radius of (5 - 1) / 2 = 2; a side of 2 or less gives 0 and nothing is
  // drawn.
  const int32_t radius = std::min({kMaxConnectRadius, (width - 1) / 2, (height - 1) / 2});
  if (radius <= 0) return false;
  bool drawn = false;
  const int32_t count = int32_t(units.size());
  for (const StructureUnit& unit : units) {
    if (unit.pairStrength <= threshold || unit.partner < 0 || unit.partner >= count) continue;
    const StructureUnit& partner = units[size_t(unit.partner)];
    DrawLine(map, width, height, mapStride, FillPoint{unit.x, unit.y}, FillPoint{partner.x, partner.y}, 255,
             radius);
    drawn = true;
  }
  return drawn;
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
