// The quadrangle search of HoughCornerDetector: an exhaustive depth-first
// walk over ordered quadruples of lines (first, second, third, fourth line,
// each in list order), pruned by angle, canonical start, area and
// convexity, and scored by a product of factors that stops as soon as it
// falls under the worker's best. Worker k takes the first lines k, k + T,
// ...; a later candidate replaces the best only when strictly better, and
// among workers the lower index wins a tie, so the answer is the same for
// every worker count.
#include <algorithm>
#include <cassert>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "photo/note/HoughCornerDetector.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace photo {
// Picks the four lines that best outline a document and returns their corners in source
// coordinates. SelectCorners tabulates the intersections, lets the workers search, then orders,
// refines and scales the winner, or falls back to the whole picture. Workers read the shared
// lines, profiles, lengths and intersections and keep their own best, so those tables must be
// complete before the search starts. In a candidate, side k lies on line quadrangle[k] and runs
// from corner k to corner k + 1.
inline namespace VX_PHOTO_NS {
namespace {

constexpr float kPi = 3.1415927f;
constexpr float kHalfPi = 1.5707964f;
constexpr float kThirdPi = 1.0471976f;
constexpr float kTwoThirdsPi = 2.0943951f;
constexpr float kTwelfthPi = 0.2617994f;
constexpr float kQuadFloatEpsilon = 1.1920929e-7f;
// Support of a side lying on the picture border.
constexpr float kBorderSupport = 0.3f;

float Distance(MyPoint a, MyPoint b) { return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y)); }

float Cross(MyPoint a, MyPoint b) { return a.x * b.y - a.y * b.x; }

// The normal angle of a line perpendicular to one of normal angle theta.
float Perpendicular(float theta) {
  // Wraps back into the half turn: 120 degrees becomes 210, then 30.
  const float e = theta + kHalfPi;
  return e > kPi ? e - kPi : e;
}

// The angle between two lines of normal angles a and b, 0 ... pi/2.
float LineAngle(float a, float b) {
  // Normals at 10 and 170 degrees differ by 160, but the lines meet at 20.
  const float d = std::fabs(a - b);
  return d > kHalfPi ? kPi - d : d;
}

// mean(v^2) - mean(v)^2 floored at 0; 30 for no value.
float Variance(const float* values, int32_t count) {
  if (count == 0) return 30.0f;
  float sum = 0.0f, squares = 0.0f;
  for (int32_t i = 0; i < count; ++i) sum += values[i], squares += values[i] * values[i];
  const float mean = sum / float(count);
  // Rounding can push the difference slightly below zero, which would break the square root taken
  // later.
  return std::max(squares / float(count) - mean * mean, 0.0f);
}

}  // namespace

namespace hough_kernels {

// Sums weight times profile, and the weights alone, so the caller can form a weighted mean. The
// vector path takes blocks of eight and the scalar loop finishes from the same k; both use exact
// integers, so the result is the same with or without it.
void WeightedProfileSum(const uint8_t* weights, const uint8_t* profile, int32_t count, uint32_t& weighted,
                        uint32_t& total, bool vector) {
  uint32_t c = 0, w = 0;
  int32_t k = 0;
#if defined(__SSE2__)
  if (vector) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i ones = _mm_set1_epi16(1);
    __m128i cSum = zero, wSum = zero;
    for (; k + 8 <= count; k += 8) {
      const __m128i wv = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(weights + k)), zero);
      const __m128i pv = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(profile + k)), zero);
      // 255 x 255 x 2 fits a signed 32-bit lane many times over.
      cSum = _mm_add_epi32(cSum, _mm_madd_epi16(wv, pv));
      wSum = _mm_add_epi32(wSum, _mm_madd_epi16(wv, ones));
    }
    uint32_t lanes[4];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes), cSum);
    c = lanes[0] + lanes[1] + lanes[2] + lanes[3];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes), wSum);
    w = lanes[0] + lanes[1] + lanes[2] + lanes[3];
  }
#endif
  (void)vector;
  for (; k < count; ++k) {
    c += uint32_t(weights[k]) * profile[k];
    w += weights[k];
  }
  weighted = c;
  total = w;
}

}  // namespace hough_kernels

// Solves x cos + y sin = rho for each pair of lines. With x = 5 (theta 0) and y = 7 (theta pi/2),
// d is 1 and the point is (5, 7). Rows are nMaxHoughLines + 4 apart whatever the count, the 4
// being room for the borders.
void HoughCornerDetector::PrepareIntersectPoint(const std::vector<MyPointPolar>& lineList) {
  const int32_t count = int32_t(lineList.size());
  assert(count <= param.nMaxHoughLines + 4);
  const size_t step = size_t(param.nMaxHoughLines + 4);
  for (int32_t i = 0; i < count; ++i) {
    const MyPointPolar& a = lineList[size_t(i)];
    for (int32_t j = 0; j < count; ++j) {
      const MyPointPolar& b = lineList[size_t(j)];
      MyPoint& out = pIntersection[size_t(i) * step + size_t(j)];
      const float d = a.cosTheta * b.sinTheta - a.sinTheta * b.cosTheta;
      // Parallel lines, and a line paired with itself, have no single crossing and get FLT_MAX in
      // both coordinates.
      if (d == 0.0f) {
        out = {FLT_MAX, FLT_MAX};
        continue;
      }
      const float inverse = 1.0f / d;
      out.x = (b.sinTheta * a.rho - a.sinTheta * b.rho) * inverse;
      out.y = (a.cosTheta * b.rho - b.cosTheta * a.rho) * inverse;
    }
  }
}

// Returns false, leaving corners untouched, when no worker scored above 0.
bool HoughCornerDetector::GetBestFourCornersMultiThread(MyPoint corners[4]) {
  // The line indices are 8-bit.
  assert(lines.size() <= 256);
  for (int32_t i = 0; i < nThreadCount; ++i) {
    HoughCornerThreadParam& p = pThreadParam[i];
    const int32_t index = p.nIndex;
    HoughCornerDetector* owner = p.pOwner;
    // Clears the score and corners of an earlier run, while index and owner survive because they
    // tie the entry to its worker.
    p = HoughCornerThreadParam{};
    p.nIndex = index;
    p.pOwner = owner;
  }
  RunStage(1);
  float best = 0.0f;
  int32_t winner = -1;
  for (int32_t i = 0; i < nThreadCount; ++i)
    if (pThreadParam[i].fBestScore > best) best = pThreadParam[i].fBestScore, winner = i;
  if (winner < 0) return false;
  std::copy(pThreadParam[winner].ptBest, pThreadParam[winner].ptBest + 4, corners);
  return true;
}

float HoughCornerDetector::GetBestFourCorners(MyPoint corners[4], int32_t first) const {
  float best = 0.0f;
  const int32_t count = int32_t(lines.size());
  for (int32_t f = first; f < count; f += nThreadCount) {
    if (pLineLength[f] <= 0) continue;
    const float theta = lines[size_t(f)].theta;
    // Theta is the angle of the normal, so 0 and pi both mean a vertical line. The first side may
    // lean at most 60 degrees from vertical.
    const float fromVertical = theta <= kHalfPi ? theta : kPi - theta;
    if (fromVertical > kThirdPi) continue;
    MyQuadrangle quadrangle;
    quadrangle[0] = uint8_t(f);
    FindNextValidLine(quadrangle, 1, corners, best);
  }
  return best;
}

// Tries each line at this level and recurses until the fourth, where the candidate is tested and
// scored. The quadrangle is passed by value, so levels do not disturb each other, while best and
// bestScore are shared by the whole walk and tighten the pruning as it goes.
void HoughCornerDetector::FindNextValidLine(MyQuadrangle quadrangle, int32_t level, MyPoint best[4],
                                            float& bestScore) const {
  const int32_t count = int32_t(lines.size());
  const float across = Perpendicular(lines[quadrangle[level - 1]].theta);
  const float firstTheta = lines[quadrangle[0]].theta;
  for (int32_t i = 0; i < count; ++i) {
    if (pLineLength[i] <= 0) continue;
    const MyPointPolar& line = lines[size_t(i)];
    // Within about 30 degrees of parallel to the previous side.
    const float f = std::fabs(line.theta - across);
    // With the previous normal at 0, across is 90: a normal at 80 passes and one at 20 is dropped.
    // Differences of 120 degrees or more pass because angles wrap. A line is 90 degrees off its
    // own across, so it cannot follow itself.
    if (f > kThirdPi && f < kTwoThirdsPi) continue;
    if (level < 3) {
      quadrangle[level] = uint8_t(i);
      FindNextValidLine(quadrangle, level + 1, best, bestScore);
      continue;
    }
    // The loop above compares neighbours in order; this closes the ring between the fourth side
    // and the first.
    if (LineAngle(firstTheta, Perpendicular(line.theta)) > kThirdPi) continue;
    const MyPoint p[4] = {Intersection(i, quadrangle[0]), Intersection(quadrangle[0], quadrangle[1]),
                          Intersection(quadrangle[1], quadrangle[2]), Intersection(quadrangle[2], i)};
    // Only the rotation starting at the smallest x + y is scored.
    const float start = p[0].x + p[0].y;
    if (start > p[1].x + p[1].y || start > p[2].x + p[2].y || start > p[3].x + p[3].y) continue;
    // The cross product of the diagonals is twice the area.
    const float area2 = std::fabs((p[0].x - p[2].x) * (p[1].y - p[3].y) - (p[0].y - p[2].y) * (p[1].x - p[3].x));
    // Drops areas under 1/24 of the picture: at 320 x 240, area2 must be at least 6400, an area of
    // 3200.
    if (float(int64_t(nWidth) * nHeight) > 12.0f * area2) continue;
    if (!IsConvexEdges(p)) continue;
    quadrangle[3] = uint8_t(i);
    const float score = GetConfidence(p, quadrangle, bestScore, area2);
    if (score > bestScore) {
      std::copy(p, p + 4, best);
      bestScore = score;
    }
  }
}

// All four turns must go the same way. A crossed outline turns both ways, and a zero-length side,
// as when one line serves two opposite sides, gives a zero turn; both fail.
bool HoughCornerDetector::IsConvexEdges(const MyPoint corners[4]) {
  int32_t positive = 0, negative = 0;
  for (int32_t k = 0; k < 4; ++k) {
    const MyPoint& a = corners[k];
    const MyPoint& b = corners[(k + 1) & 3];
    const MyPoint& c = corners[(k + 2) & 3];
    const float z = Cross({a.x - b.x, a.y - b.y}, {b.x - c.x, b.y - c.y});
    positive += z > 0.0f;
    negative += z < 0.0f;
  }
  return positive == 4 || negative == 4;
}

// Scores the smaller mean of two opposite sides. Opposite sides differing by more than 2.5 times
// give 0, and so does a mean under a quarter of the shorter picture side, which is 60 pixels at
// 240. Growth beyond fSizeCapRatio of that side earns nothing more.
float HoughCornerDetector::GetSizeConfidence(const MyPoint corners[4]) const {
  const float a = Distance(corners[0], corners[1]), b = Distance(corners[1], corners[2]);
  const float c = Distance(corners[2], corners[3]), d = Distance(corners[3], corners[0]);
  const bool lopsided = a > 2.5f * c || c > 2.5f * a || b > 2.5f * d || d > 2.5f * b;
  const float e = lopsided ? 0.0f : 0.5f * std::min(a + c, b + d);
  const float m = float(std::min(nWidth, nHeight));
  if (m > 4.0f * e) return 0.0f;
  return std::pow(std::min(e, param.fSizeCapRatio * m), param.fSizePower);
}

// Multiplies the factors and gives up with 0 once the product is below bestScore. That is valid
// because the factors after size do not raise the product, given powers that are not negative; a
// new factor above 1 would make the early exits drop winners.
float HoughCornerDetector::GetConfidence(const MyPoint corners[4], MyQuadrangle quadrangle, float bestScore,
                                         float area2) const {
  float score = GetSizeConfidence(corners);
  if (bestScore > score) return 0.0f;
  for (int32_t k = 0; k < 4; ++k) {
    score *= GetLineConfidence(quadrangle[k], corners[k], corners[(k + 1) & 3]);
    if (bestScore > score) return 0.0f;
  }
  score *= std::pow(GetLineColorConfidence(corners, quadrangle), param.fColorPower);
  if (bestScore > score) return 0.0f;
  score *= std::pow(GetAngleConfidence(quadrangle), param.fAnglePower);
  if (bestScore > score) return 0.0f;
  score *= std::pow(GetCenterConfidence(corners, area2), param.fCenterPower);
  return bestScore > score ? 0.0f : score;
}

// Weighted mean of the line's profile between the two corners, from 0 to 1. Both corners are
// projected on the chord, which turns them into step positions in the profile. The last four lines
// are the borders and get a fixed value.
float HoughCornerDetector::GetLineConfidence(int32_t line, MyPoint a, MyPoint b) const {
  if (line >= int32_t(lines.size()) - 4) return kBorderSupport;
  const MyPointPolar& l = lines[size_t(line)];
  const MyPoint s = l.ptStart, u = l.ptDirection;
  const float pa = (a.x - s.x) * u.x + (a.y - s.y) * u.y;
  const float pb = (b.x - s.x) * u.x + (b.y - s.y) * u.y;
  const int32_t lo = int32_t(std::ceil(std::min(pa, pb)));
  const int32_t hi = int32_t(std::floor(std::max(pa, pb)));
  const int32_t n = hi - lo;
  if (n <= 0 || n >= nDistanceCount) return 0.0f;
  const int32_t first = std::max(lo, 0);
  const int32_t end = std::min(pLineLength[line] + 1, hi);
  const int32_t m = end - first;
  if (m <= 0) return 0.0f;
  uint32_t weighted = 0, total = 0;
  // The weight row covers the whole side, so it is entered at first - lo to stay aligned. For a
  // side from -10 to 90 the profile starts at 0 and the weights at 10.
  hough_kernels::WeightedProfileSum(ppLineWeight[n].get() + (first - lo),
                                    pLineProfile.get() + size_t(line) * size_t(nDistanceCount) + first, m, weighted,
                                    total, true);
  if (total == 0) return 0.0f;
  float support = float(weighted) / 255.0f / float(total);
  // Part of the side lies beyond the measured chord.
  if (m != n) support *= (float(n) - 0.2f * float(n - m)) / float(n);
  // A detected line must beat the fixed border value, otherwise it counts as no support.
  return support > kBorderSupport ? support : 0.0f;
}

// Checks that the grey value stays even around the outline. On a convex outline one group lies
// wholly inside and the other wholly outside.
float HoughCornerDetector::GetLineColorConfidence(const MyPoint corners[4], MyQuadrangle quadrangle) const {
  // Group A: the right-hand side of the outline on screen; B: the left.
  float groupA[4], groupB[4];
  int32_t countA = 0, countB = 0;
  for (int32_t k = 0; k < 4; ++k) {
    const MyPointPolar& l = lines[quadrangle[k]];
    const MyPoint& p = corners[k];
    const MyPoint& q = corners[(k + 1) & 3];
    // Colours are stored relative to the line's own direction, so they swap when the side is
    // walked the other way.
    const bool along = (q.x - p.x) * l.ptDirection.x + (q.y - p.y) * l.ptDirection.y > 0.0f;
    const float a = along ? l.fColor2 : l.fColor1;
    const float b = along ? l.fColor1 : l.fColor2;
    if (a != -1.0f) groupA[countA++] = a;
    if (b != -1.0f) groupB[countB++] = b;
  }
  const float va = Variance(groupA, countA), vb = Variance(groupB, countB);
  // The more even group counts for 0.9, so a uniform page on a busy background still scores well,
  // and the reverse.
  const float sigma = std::sqrt(0.9f * std::min(va, vb) + 0.100000024f * std::max(va, vb));
  // A deviation up to 5 costs nothing; from 30 on the result stays at exp(-625 / 800), about 0.46.
  const float o = std::clamp(sigma, 5.0f, 30.0f) - 5.0f;
  return std::exp(-(o * o) / 800.0f);
}

// Compares neighbouring corner angles, folded to at most 90 degrees, so a parallelogram with 70
// and 110 scores 1 like a rectangle. A spread up to 15 degrees is free and 30 degrees gives 0.5.
float HoughCornerDetector::GetAngleConfidence(MyQuadrangle quadrangle) const {
  float corner[4];
  for (int32_t k = 0; k < 4; ++k)
    corner[k] = LineAngle(lines[quadrangle[k]].theta, lines[quadrangle[(k + 1) & 3]].theta);
  float spread = 0.0f;
  for (int32_t k = 0; k < 4; ++k) spread = std::max(spread, std::fabs(corner[k] - corner[(k + 1) & 3]));
  return kTwelfthPi / std::max(spread, kTwelfthPi);
}

// Sums twice the areas of the triangles from the picture centre to each side. With the centre
// inside, this equals area2 and gives 1. At 320 x 240, a square from (0, 0) to (100, 100) sums to
// 36000 against 20000, about 0.56.
float HoughCornerDetector::GetCenterConfidence(const MyPoint corners[4], float area2) const {
  const MyPoint c = {float(nWidth) / 2.0f, float(nHeight) / 2.0f};
  float x = 0.0f;
  for (int32_t k = 0; k < 4; ++k) {
    const MyPoint& p = corners[k];
    const MyPoint& q = corners[(k + 1) & 3];
    x += std::fabs(Cross({p.x - c.x, p.y - c.y}, {q.x - c.x, q.y - c.y}));
  }
  if (std::fabs(x - area2) > kQuadFloatEpsilon && x > kQuadFloatEpsilon) return area2 / x;
  return 1.0f;
}

// Starts at the corner with the smallest x + y; if none is below width + height, corner 0 stays
// first.
void HoughCornerDetector::OrderCorners(MyPoint corners[4], int32_t width, int32_t height) {
  int32_t s = 0;
  float least = float(width + height);
  for (int32_t k = 0; k < 4; ++k)
    if (corners[k].x + corners[k].y < least) least = corners[k].x + corners[k].y, s = k;
  MyPoint q[4];
  for (int32_t k = 0; k < 4; ++k) q[k] = corners[(s + k) & 3];
  // With y pointing down, a negative turn means counter-clockwise on screen; swapping the two
  // neighbours of the start makes it clockwise.
  if ((q[1].x - q[0].x) * (q[2].y - q[1].y) - (q[2].x - q[1].x) * (q[1].y - q[0].y) < 0.0f) std::swap(q[1], q[3]);
  std::copy(q, q + 4, corners);
}

// Divides by the scale to return to source pixels: at scale 0.25, x = 319 becomes 1276. Neither
// scale may be zero.
void HoughCornerDetector::ScaleCorners(const MyPoint corners[4], float scaleX, float scaleY,
                                       AutoNotePoint points[4]) {
  for (int32_t k = 0; k < 4; ++k)
    points[k] = {int64_t(std::nearbyint(corners[k].x / scaleX)), int64_t(std::nearbyint(corners[k].y / scaleY))};
}

// Needs the lines with their profiles, lengths and colours already prepared.
void HoughCornerDetector::SelectCorners(int32_t width, int32_t height, float scaleX, float scaleY,
                                        AutoNotePoint points[4]) {
  PrepareIntersectPoint(lines);
  MyPoint corners[4];
  if (GetBestFourCornersMultiThread(corners)) {
    // The border refinement maps the corners in order on an upright rectangle, so they must be
    // clockwise from the top left first. It also works in pixels of the grey plane, so scaling
    // comes last.
    OrderCorners(corners, width, height);
    HandleEdgeOutOfBoundary(corners, width, height);
    ScaleCorners(corners, scaleX, scaleY, points);
    return;
  }
  // Without a winner the outline is the full picture, in the same clockwise order.
  const int64_t right = int64_t(std::nearbyint(float(width - 1) / scaleX));
  const int64_t bottom = int64_t(std::nearbyint(float(height - 1) / scaleY));
  points[0] = {0, 0};
  points[1] = {right, 0};
  points[2] = {right, bottom};
  points[3] = {0, bottom};
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
