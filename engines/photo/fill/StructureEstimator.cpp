/*
 * Computes an 8-bit structure strength map of a masked level: known pixels get their gradient
 * magnitude, and hole pixels get a strength carried in from edges that end near the hole.
 * GetStructureWithPrediction drives the steps in a fixed order: smooth the planes, take gradients,
 * collect units on a ring around the hole, pair units that face each other, weaken those that
 * cross the strongest pair, then paint. Initialize must have set the planes, mask and sizes
 * before. The steps hand their results on through the shared unit list and strongestAverage, and
 * the painting is split by rows among the workers, which read finished data. A cancel flag polled
 * in the pairing and painting loops ends them early.
 */
#include "photo/fill/StructureEstimator.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/ImagePrimitives.h"
#include "engutil/morphology/MorphologyTool.h"
#include "engutil/host/CpuCount.h"
#include "engutil/memory/MemoryManager.h"

namespace photo {
inline namespace VX_PHOTO_NS {

namespace {

// The worker entry paints while task holds this value; task goes back to 0 when the job ends, so
// an entry outside a job does nothing.
constexpr int32_t kTaskPaint = 1;
// Strength decays this many times faster across a unit's line than along it.
constexpr int32_t kAcrossFactor = 8;
// Crossing units are brought down to this share of the main pair's strength.
constexpr float kCrossingShare = 0.9f;

// Half away from zero, as std::lround, without the library call a pixel:
// in double a float plus one half is exact, so truncating it rounds; values
// out of the int32 range (and NaN) go to std::lround.
int32_t RoundToInt(float v) {
  const double d = v;
  if (!(std::fabs(d) < 2147483647.0)) return int32_t(std::lround(v));
  return d >= 0.0 ? int32_t(d + 0.5) : -int32_t(-d + 0.5);
}

// Distance along plus 8 x distance across the line of direction (dx, dy)
// and length `length` through the unit, for the offset d from the unit.
float DecayDistance(int16_t ox, int16_t oy, int32_t dx, int32_t dy, float length) {
  // The dot and cross products both carry a factor of the line's length, so dividing by it gives
  // pixels. For direction (3, 4) and length 5, offset (3, 4) gives 25 / 5 = 5, while offset (4,
  // -3), just as far away but sideways, gives 8 * 25 / 5 = 40. The length must not be 0.
  const int64_t along = int64_t(ox) * dx + int64_t(oy) * dy;
  const int64_t across = int64_t(ox) * dy - int64_t(oy) * dx;
  return float(std::llabs(along)) / length + float(kAcrossFactor * std::llabs(across)) / length;
}

// The offset in the 16-bit arithmetic of the point records.
int16_t Offset(int32_t to, int32_t from) { return int16_t(to - from); }

// At the unit itself the distance is 0 and the strength equals the length; with a base above 1 it
// falls off exponentially from there. The early exit in PredictStructureKernel relies on this
// upper bound.
float Strength(FillPoint p, int16_t ux, int16_t uy, int32_t dx, int32_t dy, float length, float decayBase) {
  const float l = DecayDistance(Offset(p.x, ux), Offset(p.y, uy), dx, dy, length);
  return length * std::pow(decayBase, -l);
}

// What the painting reads of a unit, strongest first.
struct PaintUnit {
  float length;
  float decayBase;
  int32_t dx, dy;
  int16_t x, y;
};

}  // namespace

// Stores the line as a*x + b*y + c = 0 with a unit normal. Two equal points give no direction: a
// and b stay 0, and GetIntersection then sees a zero determinant and reports no crossing.
StructureEstimator::MyLine::MyLine(FillPoint p, FillPoint q) {
  a = float(p.y - q.y);
  b = float(q.x - p.x);
  float n = std::sqrt(a * a + b * b);
  if (n != 0.0f) {
    // Dividing by a negative n keeps a from being negative, so a sloped line gets the same a and b
    // whichever way its points are given. From (0, 0) to (3, 4), a = -4 and b = 3 become 0.8 and
    // -0.6. AttenuateCrossingUnits compares these values to find parallel lines.
    if (a < 0.0f) n = -n;
    a /= n;
    b /= n;
    c = -(a * float(p.x) + b * float(p.y));
    normalX = a;
    normalY = b;
  }
}

StructureEstimator::StructureEstimator() {
  workerCount = engutil::g_cpu_count.GetSuggestedThreadNumber();
  MakeWorkers(
      workerCount, &StructureEstimator::StructureEstimatorMultiCore,
      [this](ThreadParameter& record, int32_t i) {
        // The index doubles as the first row a worker paints, so it must run from 0 to workerCount
        // - 1 without gaps.
        record.index = i;
        record.owner = this;
      },
      workerRecords, workers);
}

StructureEstimator::~StructureEstimator() {
  // Shells first: their pools are done with the records before those go.
  workers.reset();
  workerRecords.reset();
}

// Keeps the pointers and copies no pixels, so the planes and the mask must stay valid until
// GetStructureWithPrediction has returned. One stride serves all three planes; the mask has its
// own.
void StructureEstimator::Initialize(const uint8_t* const levelPlanes[3], int32_t levelWidth, int32_t levelHeight,
                                    int32_t levelPlaneStride, const uint8_t* levelMask, int32_t levelMaskStride) {
  for (int i = 0; i < 3; ++i) planes[i] = levelPlanes[i];
  width = levelWidth;
  height = levelHeight;
  planeStride = levelPlaneStride;
  mask = levelMask;
  maskStride = levelMaskStride;
}

void StructureEstimator::SetThreadPool(PThreadPool* pool) {
  threadPool = pool;
  for (int32_t i = 0; i < workerCount; ++i) workers[i].SetThreadPool(pool);
}

const uint8_t (&StructureEstimator::RingWeights())[5][5] {
  // Built once, on first use; the struct is there because a lambda can't return an array.
  static const auto table = [] {
    struct {
      uint8_t w[5][5];
    } t{};
    for (int j = 0; j < 5; ++j)
      for (int k = 0; k < 5; ++k) {
        // The weight falls slowly with distance from the centre: 255 in the middle, 243 one pixel
        // away and 221 in the corners, where d is about 2.83.
        const float d = std::sqrt(float((j - 2) * (j - 2) + (k - 2) * (k - 2)));
        t.w[j][k] = uint8_t(std::min(RoundToInt(255.0f * std::exp(-d / 20.0f)), 255));
      }
    return t;
  }();
  return table.w;
}

// ---- measures ----

int32_t StructureEstimator::GetColorDistance(int32_t p1, int32_t p2, int32_t p3, int32_t q1, int32_t q2, int32_t q3,
                                             bool* nonNegative) {
  // Euclidean distance of two colours. The flag tells whether p is at least as bright as q by the
  // sum of the channel differences: (10, 20, 30) against (13, 24, 30) gives distance 5 and a false
  // flag, as the sum is -7.
  const int32_t d1 = p1 - q1, d2 = p2 - q2, d3 = p3 - q3;
  if (nonNegative) *nonNegative = d1 + d2 + d3 >= 0;
  return RoundToInt(std::sqrt(float(d1 * d1 + d2 * d2 + d3 * d3)));
}

float StructureEstimator::GetL2Norm(float a, float b) { return std::sqrt(a * a + b * b); }

float StructureEstimator::GetL2Norm(int32_t a, int32_t b) {
  // The squares are summed in 64 bits because large components would overflow an int32.
  return std::sqrt(float(int64_t(a) * a + int64_t(b) * b));
}

// Computes the length on first use and caches it in the unit. Code that changes dx or dy must set
// length back to kLengthUnset, or later strengths use the old length.
float StructureEstimator::UnitLength(StructureUnit& unit) {
  if (unit.length == kLengthUnset) unit.length = GetL2Norm(unit.dx, unit.dy);
  return unit.length;
}

void StructureEstimator::ComputeUnitLengths() {
  for (StructureUnit& unit : units) UnitLength(unit);
}

float StructureEstimator::GetPointToStructureStrength(FillPoint point, StructureUnit& unit) {
  return Strength(point, unit.x, unit.y, unit.dx, unit.dy, UnitLength(unit), unit.decayBase);
}

// Returns the decay base that brings the unit's strength at the point down to limit, or the
// present base if it is not above limit. With length 100, base 2 and distance 2 the strength is
// 25; for limit 16 the base becomes 2 * (16 / 25)^(-1/2) = 2.5, and 100 / 2.5^2 = 16. The strength
// at the unit itself stays at its length.
float StructureEstimator::AdjusteDistanceStrength(FillPoint point, StructureUnit& unit, float limit) {
  const float length = UnitLength(unit);
  const float l = DecayDistance(Offset(point.x, unit.x), Offset(point.y, unit.y), unit.dx, unit.dy, length);
  const float s = length * std::pow(unit.decayBase, -l);
  if (!(s > limit)) return unit.decayBase;
  return unit.decayBase * std::pow(limit / s, -1.0f / l);
}

int32_t StructureEstimator::GetConnectedStrength(const StructureUnit& u, const StructureUnit& v) {
  const int32_t ox = int32_t(u.x) - v.x, oy = int32_t(u.y) - v.y;
  const int32_t r = RoundToInt(GetL2Norm(ox, oy));
  // Units closer than a rounded distance of 3 don't count as connected; this also keeps r from
  // being 0 in the division below.
  if (r < 3) return 0;
  auto facing = [ox, oy](const StructureUnit& w) {
    const int64_t along = int64_t(ox) * w.dx + int64_t(oy) * w.dy;
    const int64_t across = int64_t(ox) * w.dy - int64_t(oy) * w.dx;
    // Rewards a direction that lies along the joining line and takes off eight times the sideways
    // part. The absolute values make opposite directions equal, and the floor of 1 keeps the
    // square root below valid.
    return std::max<int64_t>(std::llabs(along) - kAcrossFactor * std::llabs(across), 1);
  };
  // The geometric mean needs both units to fit. Two units 10 pixels apart with direction (20, 0)
  // along the joining line give sqrt(200 * 200) / 10 = 20; if one is turned by a right angle, its
  // term drops to 1 and the result to 1.
  return int32_t(std::llround(std::sqrt(double(facing(u)) * double(facing(v))) / r));
}

// Solves the two line equations by Cramer's rule and rounds to a pixel. When it returns false,
// point is left as it was.
bool StructureEstimator::GetIntersection(const MyLine& first, const MyLine& second, FillPoint& point) {
  const float det = first.a * second.b - second.a * first.b;
  if (det == 0.0f) return false;
  const float x = std::round(-(second.b * first.c - first.b * second.c) / det);
  const float y = std::round(-(first.a * second.c - second.a * first.c) / det);
  // Nearly parallel lines meet far outside any level.
  if (!(std::fabs(x) <= 32767.0f) || !(std::fabs(y) <= 32767.0f)) return false;
  point = FillPoint{int16_t(x), int16_t(y)};
  return true;
}

// ---- the steps ----

void StructureEstimator::SmoothPlanes(uint8_t* const smoothed[3]) const {
  const int64_t stride = planeStride;
  for (int p = 0; p < 3; ++p) {
    const uint8_t* src = planes[p];
    uint8_t* dst = smoothed[p];
    if (width < 5 || height < 5) {
      // Too small for the 5 x 5 mask: the gradients read the plane itself.
      for (int32_t y = 0; y < height; ++y) std::memcpy(dst + y * stride, src + y * stride, size_t(width));
      continue;
    }
    // The 5 x 5 mask reads two pixels beyond its target on each side, so the filtered region
    // starts at (2, 2) and is four pixels smaller in both directions.
    ippiFilterGauss_8u_C1R(src + 2 * stride + 2, planeStride, dst + 2 * stride + 2, planeStride,
                           IppiSize{width - 4, height - 4}, ippMskSize5x5);
    // The side columns must be filled before the rows below are copied: the top and bottom rows
    // take their corners from rows 2 and height - 3.
    for (int32_t y = 2; y <= height - 3; ++y) {
      uint8_t* row = dst + y * stride;
      row[0] = row[1] = row[2];
      row[width - 1] = row[width - 2] = row[width - 3];
    }
    for (int32_t y : {0, 1}) std::memcpy(dst + y * stride, dst + 2 * stride, size_t(stride));
    for (int32_t y : {height - 2, height - 1})
      std::memcpy(dst + y * stride, dst + int64_t(height - 3) * stride, size_t(stride));
  }
}

// Writes the gradient turned by a right angle: (gradientY, gradientXNeg) is a vector that runs
// along an edge, not across it. Hole pixels and the outermost pixels keep the 0 set here, and
// later steps read that as no edge.
void StructureEstimator::ComputeGradients(const uint8_t* const smoothed[3], int16_t* gradientY,
                                          int16_t* gradientXNeg, int32_t stride) const {
  const size_t entries = size_t(std::max(height, 0)) * size_t(std::max(stride, 0));
  std::memset(gradientY, 0, entries * sizeof(int16_t));
  std::memset(gradientXNeg, 0, entries * sizeof(int16_t));
  const int64_t ps = planeStride;
  // Positive when q is the brighter pixel.
  auto signedDistance = [&](int32_t px, int32_t py, int32_t qx, int32_t qy) {
    const int64_t p = py * ps + px, q = qy * ps + qx;
    bool nonNegative = false;
    const int32_t d = GetColorDistance(smoothed[0][p], smoothed[1][p], smoothed[2][p], smoothed[0][q],
                                       smoothed[1][q], smoothed[2][q], &nonNegative);
    return nonNegative ? -d : d;
  };
  for (int32_t y = 1; y < height - 1; ++y) {
    const uint8_t* known = mask + int64_t(y) * maskStride;
    int16_t* gy = gradientY + int64_t(y) * stride;
    int16_t* gxn = gradientXNeg + int64_t(y) * stride;
    for (int32_t x = 1; x < width - 1; ++x) {
      if (known[x] != 0) continue;
      // The four differences run left to right, top to bottom, top left to bottom right, and
      // bottom left to top right. Both diagonals point right, so they add up for x; they point
      // opposite ways vertically, so their difference serves y.
      const int32_t sh = signedDistance(x - 1, y, x + 1, y);
      const int32_t sv = signedDistance(x, y - 1, x, y + 1);
      const int32_t sd = signedDistance(x - 1, y - 1, x + 1, y + 1);
      const int32_t sa = signedDistance(x - 1, y + 1, x + 1, y - 1);
      gy[x] = int16_t(std::min((sv + (sd - sa) / 2) / 2, 32767));
      // For a grey step from 0 on the left to 100 on the right, sh, sd and sa are all 173 and sv
      // is 0. That gives gy = 0 and gxn = -173, a vertical vector for a vertical edge.
      gxn[x] = int16_t(-std::min((sh + (sd + sa) / 2) / 2, 32767));
    }
  }
}

// Makes a unit for ring pixels with a gradient, with a direction averaged over the 5 x 5
// neighbourhood and the pixel's own magnitude. It also records the strongest averaged magnitude,
// which scales the pairing.
void StructureEstimator::BuildStructureUnits(const int16_t* gradientY, const int16_t* gradientXNeg,
                                             int32_t stride) {
  units.clear();
  strongestAverage = 0.0f;
  if (width <= 0 || height <= 0) return;
  const uint64_t maskBytes = uint64_t(height) * uint64_t(std::max(maskStride, 0));
  uint8_t* inner = nullptr;
  uint8_t* outer = nullptr;
  engutil::AutoAlignedMallocByManager<uint8_t> holdInner(inner, maskBytes);
  engutil::AutoAlignedMallocByManager<uint8_t> holdOuter(outer, maskBytes);
  std::memcpy(inner, mask, maskBytes);
  std::memcpy(outer, mask, maskBytes);
  {
    engutil::MorphologyTool morphology;
    morphology.Initialize(width, height);
    morphology.Dilate(inner, maskStride, 1);
    morphology.Dilate(outer, maskStride, 2);
  }

  const uint8_t(&weights)[5][5] = RingWeights();
  for (int32_t y = 0; y < height; ++y) {
    const int64_t maskRow = int64_t(y) * maskStride;
    for (int32_t x = 0; x < width; ++x) {
      // Keeps the pixels that the dilation by 2 reaches but the one by 1 doesn't. Pixels right
      // beside the hole are left out, as their gradients take differences with hole pixels.
      if (outer[maskRow + x] == 0 || inner[maskRow + x] != 0) continue;
      const int64_t at = int64_t(y) * stride + x;
      const int32_t k = gradientY[at], l = gradientXNeg[at];
      if (k == 0 && l == 0) continue;
      int64_t a = 0, b = 0, w = 0;
      for (int32_t wy = std::max(y - 2, 0); wy < std::min(y + 3, height); ++wy)
        for (int32_t wx = std::max(x - 2, 0); wx < std::min(x + 3, width); ++wx) {
          const int64_t weight = weights[wy - (y - 2)][wx - (x - 2)];
          const int64_t there = int64_t(wy) * stride + wx;
          const int32_t gy = gradientY[there], gxn = gradientXNeg[there];
          // Neighbours pointing the other way are turned around.
          const int64_t sign = k * gy + l * gxn < 1 ? -1 : 1;
          w += weight;
          a += sign * weight * gy;
          b += sign * weight * gxn;
        }
      // The centre pixel is in the window even at the level's border, so w is above 0. Pixels
      // without a gradient add their weight but no vector, which shortens the average.
      const int32_t n = int32_t(a / w), m = int32_t(b / w);
      if (n == 0 && m == 0) continue;
      const float o = GetL2Norm(n, m);
      // Gives the averaged direction the centre pixel's magnitude. A centre of (30, 40) with an
      // average of (20, 0) has f = 50 / 20 = 2.5 and yields (50, 0).
      const float f = GetL2Norm(k, l) / o;
      StructureUnit unit;
      unit.x = int16_t(x);
      unit.y = int16_t(y);
      unit.dx = RoundToInt(float(n) * f);
      unit.dy = RoundToInt(float(m) * f);
      units.push_back(unit);
      // Takes the averaged magnitude, not the restored one, so a unit's length can exceed
      // strongestAverage.
      strongestAverage = std::max(strongestAverage, o);
    }
  }
}

void StructureEstimator::PairStructureUnits() {
  const float j = strongestAverage;
  // Every built unit raised j above 0; units set by hand without it stay as they are.
  if (units.empty() || !(j > 0.0f)) return;
  // Partners are judged on this copy, because the loop rescales units as it goes and the result
  // would otherwise depend on their order.
  std::vector<StructureUnit> before = units;
  const float q = j / 3.0f;
  int32_t bestStrength = 0, bestI = 0, bestJ = 0;
  const int32_t count = int32_t(units.size());
  for (int32_t i = 0; i < count; ++i) {
    // A cancel here leaves the earlier units rescaled and the later ones as built.
    if (cancelState.load(std::memory_order_relaxed)) return;
    StructureUnit& unit = units[i];
    if (UnitLength(unit) < kMinUnitLength) continue;
    int32_t strength = 0, partner = -1;
    for (int32_t other = 0; other < count; ++other) {
      if (other == i) continue;
      const int32_t c = GetConnectedStrength(before[i], before[other]);
      // The strict comparison keeps the lowest index among equally strong partners.
      if (c > strength) {
        strength = c;
        partner = other;
      }
    }
    if (strength > 0) {
      const float s = std::max(unit.length, UnitLength(before[partner]));
      // The share of the longer unit's length that the connection keeps, at most 1: strength 30
      // between units of length 50 and 40 gives 30 / 50 = 0.6.
      const float v = std::min(float(strength) / s, 1.0f);
      const float ex = v * float(unit.dx), ey = v * float(unit.dy);
      const float e = GetL2Norm(ex, ey);
      // Maps length 0 to q and length j to j in a straight line, so a paired unit keeps at least
      // about a third of j. With j = 90, q = 30 and e = 45 the new length is 30 + 60 / 90 * 45 =
      // 60.
      const float rescaled = q + (j - q) / j * e;
      unit.dx = RoundToInt(ex * rescaled / e);
      unit.dy = RoundToInt(ey * rescaled / e);
      unit.partner = partner;
      unit.pairStrength = strength;
      if (strength > bestStrength) {
        bestStrength = strength;
        bestI = i;
        bestJ = partner;
      }
    } else {
      // q / j is one third, so a unit without a partner keeps its direction but is cut to a third
      // of its length.
      const float third = q / j;
      unit.dx = RoundToInt(float(unit.dx) * third);
      unit.dy = RoundToInt(float(unit.dy) * third);
      unit.partner = -1;
      unit.pairStrength = 0;
    }
    // The cached length belongs to the old dx and dy.
    unit.length = kLengthUnset;
  }
  if (bestStrength > 0 && !cancelState.load(std::memory_order_relaxed)) AttenuateCrossingUnits(bestI, bestJ);
}

// Takes the line through the strongest pair as the main structure and makes other units that cross
// it inside the level decay faster. Their lengths stay, so they still paint strongly near their
// own place.
void StructureEstimator::AttenuateCrossingUnits(int32_t first, int32_t second) {
  const int32_t count = int32_t(units.size());
  const FillPoint p{units[first].x, units[first].y}, r{units[second].x, units[second].y};
  const MyLine main(p, r);
  for (int32_t k = 0; k < count; ++k) {
    if (k == first || k == second) continue;
    StructureUnit& unit = units[k];
    if (UnitLength(unit) < kMinUnitLength) continue;
    const FillPoint at{unit.x, unit.y};
    const FillPoint ahead = at + FillPoint{int16_t(unit.dx), int16_t(unit.dy)};
    const MyLine own(at, ahead);
    // Equal normals mean parallel lines, which have no single crossing point.
    if (main.a == own.a && main.b == own.b) continue;
    FillPoint crossing{0, 0};
    if (!GetIntersection(main, own, crossing)) continue;
    if (crossing.x < 0 || crossing.x >= width || crossing.y < 0 || crossing.y >= height) continue;
    // The limit comes from whichever of the pair is stronger at the crossing. Strengths of 40 and
    // 30 give 36, so a unit with 50 there is brought down to 36, while one with 20 keeps its base.
    const float limit = kCrossingShare * std::max(GetPointToStructureStrength(crossing, units[first]),
                                                  GetPointToStructureStrength(crossing, units[second]));
    unit.decayBase = AdjusteDistanceStrength(crossing, unit, limit);
  }
}

// ---- painting ----

void StructureEstimator::PredictStructureKernel(uint8_t* out, const int16_t* gradientY, const int16_t* gradientXNeg,
                                                const uint8_t* holeMask, int32_t mapWidth, int32_t mapHeight,
                                                int32_t outStride, int32_t gradientStride, int32_t holeMaskStride,
                                                int32_t first, int32_t step) const {
  // Strongest first: no unit can be stronger anywhere than its length, so
  // the search for a pixel's greatest strength ends at the first unit no
  // longer than the best found.
  std::vector<PaintUnit> strong;
  // Reads the cached length directly, so ComputeUnitLengths must have run since the last change to
  // the units.
  for (const StructureUnit& u : units)
    if (u.length >= kMinUnitLength) strong.push_back(PaintUnit{u.length, u.decayBase, u.dx, u.dy, u.x, u.y});
  std::stable_sort(strong.begin(), strong.end(),
                   [](const PaintUnit& a, const PaintUnit& b) { return a.length > b.length; });
  // Workers take interleaved rows: with first = 1 and step = 4 these are rows 1, 5, 9 and so on.
  // No two write the same row, so the map needs no lock.
  for (int32_t y = first; y < mapHeight; y += step) {
    if (cancelState.load(std::memory_order_relaxed)) return;
    uint8_t* row = out + int64_t(y) * outStride;
    const uint8_t* hole = holeMask + int64_t(y) * holeMaskStride;
    const int16_t* gy = gradientY + int64_t(y) * gradientStride;
    const int16_t* gxn = gradientXNeg + int64_t(y) * gradientStride;
    for (int32_t x = 0; x < mapWidth; ++x) {
      if (hole[x] == 0) {
        row[x] = uint8_t(std::min(RoundToInt(GetL2Norm(int32_t(gy[x]), int32_t(gxn[x]))), 255));
        continue;
      }
      const FillPoint p{int16_t(x), int16_t(y)};
      float best = 0.0f;
      for (const PaintUnit& u : strong) {
        // With lengths 80, 60 and 30, a strength of 62 from the first unit ends the search at the
        // second.
        if (u.length <= best) break;
        best = std::max(best, Strength(p, u.x, u.y, u.dx, u.dy, u.length, u.decayBase));
      }
      // Predicted strength counts half against measured gradients: a best of 120 is stored as 60.
      // Without a unit long enough, the pixel gets 0.
      row[x] = uint8_t(std::min(RoundToInt(0.5f * best), 255));
    }
  }
}

void StructureEstimator::PaintRows(const ThreadParameter& record) const {
  PredictStructureKernel(record.out, record.gradientY, record.gradientXNeg, record.mask, record.width,
                         record.height, record.outStride, record.gradientStride, record.maskStride, record.index,
                         workerCount);
}

void* StructureEstimator::StructureEstimatorMultiCore(void* param) {
  const ThreadParameter& record = *static_cast<ThreadParameter*>(param);
  if (record.owner->task == kTaskPaint) record.owner->PaintRows(record);
  return nullptr;
}

// Fills height * outStride bytes of out, which the caller must provide. The gradient maps share
// that stride. For an empty level it clears the units and leaves out untouched.
void StructureEstimator::GetStructureWithPrediction(uint8_t* out, int32_t outStride) {
  units.clear();
  strongestAverage = 0.0f;
  if (width <= 0 || height <= 0) return;
  const uint64_t mapEntries = uint64_t(height) * uint64_t(std::max(outStride, 0));
  int16_t* gradientY = nullptr;
  int16_t* gradientXNeg = nullptr;
  engutil::AutoAlignedMallocByManager<int16_t> holdY(gradientY, mapEntries);
  engutil::AutoAlignedMallocByManager<int16_t> holdX(gradientXNeg, mapEntries);
  {
    // This block frees the three smoothed planes once the gradients exist, before the later steps
    // allocate their masks.
    const uint64_t planeBytes = uint64_t(height) * uint64_t(std::max(planeStride, 0));
    uint8_t* smoothed[3] = {nullptr, nullptr, nullptr};
    engutil::AutoAlignedMallocByManager<uint8_t> hold0(smoothed[0], planeBytes);
    engutil::AutoAlignedMallocByManager<uint8_t> hold1(smoothed[1], planeBytes);
    engutil::AutoAlignedMallocByManager<uint8_t> hold2(smoothed[2], planeBytes);
    SmoothPlanes(smoothed);
    ComputeGradients(smoothed, gradientY, gradientXNeg, outStride);
  }
  // Clearing the whole map leaves 0 in the row padding and in rows that a cancelled painting
  // doesn't reach.
  std::memset(out, 0, mapEntries);

  BuildStructureUnits(gradientY, gradientXNeg, outStride);
  PairStructureUnits();
  // The workers only read the units.
  ComputeUnitLengths();

  task = kTaskPaint;
  for (int32_t i = 0; i < workerCount; ++i) {
    ThreadParameter& record = workerRecords[i];
    record.out = out;
    record.gradientY = gradientY;
    record.gradientXNeg = gradientXNeg;
    record.mask = mask;
    record.width = width;
    record.height = height;
    record.outStride = outStride;
    record.gradientStride = outStride;
    record.maskStride = maskStride;
  }
  // Runs on every exit, also when a share throws. It is declared after the gradient buffers and so
  // destroyed before them, which takes their pointers out of the records before the memory is
  // released.
  struct ClearRecords {
    StructureEstimator& owner;
    ~ClearRecords() {
      owner.task = 0;
      for (int32_t i = 0; i < owner.workerCount; ++i)
        owner.workerRecords[i] = ThreadParameter{i, &owner};
    }
  } clear{*this};
  // The share count must equal workerCount, as PaintRows uses that as its row step; with fewer
  // shares some rows would stay 0.
  ForkJoinShares(workers.get(), workerCount, [this](int32_t i) { PaintRows(workerRecords[i]); });
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
