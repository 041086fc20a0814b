/*
 * Spreads colour differences sampled along closed contours over a block of pixels, each computed
 * pixel taking a weighted mean of those differences. Confidences come first, since the packing in
 * ContourTerms, the seeding and the weights read them. Seeded contour pixels get code 0 in the
 * level map and grid points computed for interpolation get 255; codes from 254 down mark pixels to
 * be interpolated at steps 2, 4, 8 and so on. Grid points are therefore evaluated before rows are
 * interpolated, and rows before columns.
 */
#include "engutil/clone/CloneShared.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engutil/core/Common.h"
#include "engutil/core/SettingHooks.h"
#include "engutil/clone/CloneWeightsLanes.h"
#include "platform/HostInfo.h"

namespace engutil {
inline namespace VX_ENGUTIL_NS {

void* CloneAlloc(size_t bytes) {
  return setting_hooks::AllocateFrom(settings::kCloneMalloc, bytes,
                                     [](uint64_t n) { return AllocAlignedOrReport(size_t(n)); });
}

void CloneFree(void* block) {
  if (block) setting_hooks::FreeWith(settings::kCloneFree, block);
}

// Starts with 1 for flagged points and 0 for the rest, which is also the result when enabled is
// false. Otherwise a flagged point is lowered by its distance from the mean in standard
// deviations, the worst of the three channels counting; unflagged points do not enter the
// statistics.
void GetContourDeviationConfidence(ContourInfo& contour, bool enabled) {
  const int32_t n = contour.nPointCount;
  int32_t trusted = 0;
  for (int32_t i = 0; i < n; ++i) {
    contour.pConfidence[i] = contour.pValidFlags[i] ? 1.0f : 0.0f;
    trusted += contour.pValidFlags[i] != 0;
  }
  if (!enabled || trusted == 0) return;
  const float* diff[3] = {contour.pDiffBlue, contour.pDiffGreen, contour.pDiffRed};
  double mean[3] = {0, 0, 0}, sigma[3] = {0, 0, 0};
  for (int ch = 0; ch < 3; ++ch) {
    for (int32_t i = 0; i < n; ++i)
      if (contour.pValidFlags[i]) mean[ch] += diff[ch][i];
    mean[ch] /= trusted;
    for (int32_t i = 0; i < n; ++i)
      if (contour.pValidFlags[i]) sigma[ch] += (diff[ch][i] - mean[ch]) * (diff[ch][i] - mean[ch]);
    sigma[ch] = std::sqrt(sigma[ch] / trusted);
  }
  for (int32_t i = 0; i < n; ++i) {
    if (!contour.pValidFlags[i]) continue;
    double z = 0;
    // A channel with a deviation of 1 or less is left out, so a tiny spread neither singles out a
    // point nor causes a division by zero.
    for (int ch = 0; ch < 3; ++ch)
      if (sigma[ch] > 1) z = std::max(z, std::fabs(diff[ch][i] - mean[ch]) / sigma[ch]);
    // Full confidence up to 2.5 deviations, then 0.5 less per deviation: z = 3.5 gives 0.5, and
    // from about 4.5 the tiny lower bound applies. That bound is above 0, so ContourTerms::Build,
    // which drops points at exactly 0, keeps the point.
    const float c = float(1 - (z - 2.5) * 0.5);
    contour.pConfidence[i] = std::min(1.0f, std::max(1.1920929e-07f, c));
  }
}

namespace {

#if defined(__SSE2__)
// Four contour points at a time: their offsets from the pixel (saturating
// 16-bit differences of the x, y pairs), the squared lengths and the cross
// and dot products with the next points' offsets, exact in 32 bits.
struct FourOffsets {
  __m128 lengthSquared, cross, dot;
};

inline FourOffsets OffsetsOf(__m128i points, __m128i next, __m128i pixel) {
  const __m128i a = _mm_subs_epi16(points, pixel);
  const __m128i b = _mm_subs_epi16(next, pixel);
  // (by, bx) against (ax, -ay): ax by - ay bx.
  const __m128i bSwapped = _mm_shufflehi_epi16(_mm_shufflelo_epi16(b, 0xB1), 0xB1);
  // The factor is 1 in the low half and -1 in the high half of each lane, so x stays and y changes
  // sign. For a = (3, 4) and b = (3, 5) the multiply-add below gives 3 * 5 + (-4) * 3 = 3.
  const __m128i aNegY = _mm_mullo_epi16(a, _mm_set1_epi32(int32_t(0xFFFF0001u)));
  FourOffsets o;
  o.lengthSquared = _mm_cvtepi32_ps(_mm_madd_epi16(a, a));
  o.cross = _mm_cvtepi32_ps(_mm_madd_epi16(aNegY, bSwapped));
  o.dot = _mm_cvtepi32_ps(_mm_madd_epi16(a, b));
  return o;
}

inline FourOffsets OffsetsAt(const int16_t* points, const int16_t* next, __m128i pixel) {
  return OffsetsOf(_mm_loadu_si128(reinterpret_cast<const __m128i*>(points)),
                   _mm_loadu_si128(reinterpret_cast<const __m128i*>(next)), pixel);
}

// The x, y pair of point i as one 32-bit lane.
inline int32_t PairAt(const int16_t* points, int32_t i) {
  int32_t pair;
  memcpy(&pair, points + 2 * i, sizeof pair);
  return pair;
}

inline __m128 Abs(__m128 v) { return _mm_andnot_ps(_mm_set1_ps(-0.0f), v); }

// The approximate reciprocal (square root) refined by one Newton step.
inline __m128 ReciprocalSqrt(__m128 v) {
  const __m128 r = _mm_rsqrt_ps(v);
  return _mm_mul_ps(_mm_mul_ps(_mm_set1_ps(0.5f), r),
                    _mm_sub_ps(_mm_set1_ps(3.0f), _mm_mul_ps(v, _mm_mul_ps(r, r))));
}
inline __m128 Reciprocal(__m128 v) {
  const __m128 r = _mm_rcp_ps(v);
  return _mm_mul_ps(r, _mm_sub_ps(_mm_set1_ps(2.0f), _mm_mul_ps(v, r)));
}

inline float Sum(__m128 v) {
  alignas(16) float lanes[4];
  _mm_store_ps(lanes, v);
  return (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
}

// The weight and the three weighted difference sums, four lanes each.
struct FourSums {
  __m128 weight = _mm_setzero_ps(), blue = _mm_setzero_ps(), green = _mm_setzero_ps(), red = _mm_setzero_ps();
  void Accumulate(__m128 w, const ContourInfo& c, int32_t i) {
    Accumulate(w, _mm_loadu_ps(c.pDiffBlue + i), _mm_loadu_ps(c.pDiffGreen + i), _mm_loadu_ps(c.pDiffRed + i));
  }
  void Accumulate(__m128 w, __m128 d0, __m128 d1, __m128 d2) {
    weight = _mm_add_ps(weight, w);
    blue = _mm_add_ps(blue, _mm_mul_ps(w, d0));
    green = _mm_add_ps(green, _mm_mul_ps(w, d1));
    red = _mm_add_ps(red, _mm_mul_ps(w, d2));
  }
  // The lanes as four groups of four floats: weight, blue, green, red.
  void Load(const float lanes[16]) {
    weight = _mm_loadu_ps(lanes);
    blue = _mm_loadu_ps(lanes + 4);
    green = _mm_loadu_ps(lanes + 8);
    red = _mm_loadu_ps(lanes + 12);
  }
  void Keep(float lanes[16]) const {
    _mm_storeu_ps(lanes, weight);
    _mm_storeu_ps(lanes + 4, blue);
    _mm_storeu_ps(lanes + 8, green);
    _mm_storeu_ps(lanes + 12, red);
  }
  float Store(float& s0, float& s1, float& s2) const {
    s0 = Sum(blue);
    s1 = Sum(green);
    s2 = Sum(red);
    return Sum(weight);
  }
};

inline __m128i PixelPairs(int32_t px, int32_t py) {
  return _mm_set1_epi32(int32_t(PackedPosition(px, py)));
}
#endif

// One point's share of the sums, in the scalar tails.
inline void AddPoint(float w, const ContourInfo& c, int32_t i, float& weight, float& s0, float& s1, float& s2) {
  weight += w;
  s0 += w * c.pDiffBlue[i];
  s1 += w * c.pDiffGreen[i];
  s2 += w * c.pDiffRed[i];
}

}  // namespace

namespace {

// The approximate weight of one point: confidence x |a x b| / |a|^3.
inline float PointWeight(const ContourInfo& c, int32_t i, int16_t px, int16_t py) {
  const float ax = float(c.pPoints[2 * i] - px), ay = float(c.pPoints[2 * i + 1] - py);
  const float bx = float(c.pNextPoints[2 * i] - px), by = float(c.pNextPoints[2 * i + 1] - py);
  const float length = std::sqrt(ax * ax + ay * ay);
  // For a = (3, 4) and b = (3, 5) this is 3 / 125 = 0.024 before confidence. With close neighbours
  // |a x b| / |a|^2 is near the angle between them, and so near the two half-angle tangents that
  // GetContourWeight adds.
  return std::fabs(ax * by - ay * bx) / (length * length * length) * c.pConfidence[i];
}

#if defined(__SSE2__)
inline __m128 ApproximateWeights(const FourOffsets& o, __m128 confidence) {
  const __m128 inverseSquared = Reciprocal(o.lengthSquared);
  return _mm_mul_ps(_mm_mul_ps(_mm_mul_ps(Abs(o.cross), inverseSquared), ReciprocalSqrt(o.lengthSquared)), confidence);
}
#endif

// Points 0, stride, 2 stride, ...: four at a time gathered into the lanes.
float ApproximateWeightStrided(const ContourInfo& contour, int32_t px, int32_t py, int32_t stride, float& s0,
                               float& s1, float& s2) {
  s0 = s1 = s2 = 0.0f;
  float weight = 0.0f;
  const int32_t n = contour.nPointCount;
  int32_t i = 0;
#if defined(__SSE2__)
  {
    const __m128i pixel = PixelPairs(px, py);
    FourSums sums;
    const ContourInfo& c = contour;
    // A batch needs its fourth point inside the contour: with stride 3, ten points make one batch
    // of 0, 3, 6, 9, while nine points leave 0, 3, 6 to the scalar loop.
    for (; i + 3 * stride < n; i += 4 * stride) {
      const int32_t k0 = i, k1 = i + stride, k2 = i + 2 * stride, k3 = i + 3 * stride;
      const FourOffsets o = OffsetsOf(
          _mm_set_epi32(PairAt(c.pPoints, k3), PairAt(c.pPoints, k2), PairAt(c.pPoints, k1), PairAt(c.pPoints, k0)),
          _mm_set_epi32(PairAt(c.pNextPoints, k3), PairAt(c.pNextPoints, k2), PairAt(c.pNextPoints, k1),
                        PairAt(c.pNextPoints, k0)),
          pixel);
      const __m128 w =
          ApproximateWeights(o, _mm_set_ps(c.pConfidence[k3], c.pConfidence[k2], c.pConfidence[k1], c.pConfidence[k0]));
      sums.Accumulate(w, _mm_set_ps(c.pDiffBlue[k3], c.pDiffBlue[k2], c.pDiffBlue[k1], c.pDiffBlue[k0]),
                      _mm_set_ps(c.pDiffGreen[k3], c.pDiffGreen[k2], c.pDiffGreen[k1], c.pDiffGreen[k0]),
                      _mm_set_ps(c.pDiffRed[k3], c.pDiffRed[k2], c.pDiffRed[k1], c.pDiffRed[k0]));
    }
    weight = sums.Store(s0, s1, s2);
  }
#endif
  for (; i < n; i += stride) AddPoint(PointWeight(contour, i, int16_t(px), int16_t(py)), contour, i, weight, s0, s1, s2);
  return weight;
}

}  // namespace

#if defined(__SSE2__)
// Both first and groups count groups of four points. The sums go on from what lanes holds, so
// another form can have summed the groups before first.
void ApproximateWeightLanes(const ContourInfo& contour, int32_t first, int32_t groups, int32_t px, int32_t py,
                            float lanes[16]) {
  const __m128i pixel = PixelPairs(px, py);
  FourSums sums;
  sums.Load(lanes);
  for (int32_t i = 4 * first; i < 4 * groups; i += 4) {
    const FourOffsets o = OffsetsAt(contour.pPoints + 2 * i, contour.pNextPoints + 2 * i, pixel);
    sums.Accumulate(ApproximateWeights(o, _mm_loadu_ps(contour.pConfidence + i)), contour, i);
  }
  sums.Keep(lanes);
}

namespace {

// The eight-point form where the processor has it and its approximations
// are the four-lane form's.
bool WideWeights() {
  static const bool wide = vxsys::CpuAllows(vxsys::CpuFeature::kAVX2) && WideApproximationsAgreeAvx2();
  return wide;
}

}  // namespace
#endif

// Returns the sum of the weights and leaves the weighted differences undivided, so that
// GetPixelSummand can add several contours before it divides once.
float GetApproximateContourWeight(const ContourInfo& contour, int32_t px, int32_t py, float& s0, float& s1,
                                  float& s2, int32_t pointStride) {
  if (pointStride > 1) return ApproximateWeightStrided(contour, px, py, pointStride, s0, s1, s2);
  s0 = s1 = s2 = 0.0f;
  float weight = 0.0f;
  int32_t i = 0;
#if defined(__SSE2__)
  {
    const int32_t groups = contour.nPointCount / 4;
    alignas(16) float lanes[16] = {};
    const int32_t wide = WideWeights() ? ApproximateWeightLanesAvx2(contour, groups, px, py, lanes) : 0;
    ApproximateWeightLanes(contour, wide, groups, px, py, lanes);
    FourSums sums;
    sums.Load(lanes);
    weight = sums.Store(s0, s1, s2);
    i = 4 * groups;
  }
#endif
  for (; i < contour.nPointCount; ++i)
    AddPoint(PointWeight(contour, i, int16_t(px), int16_t(py)), contour, i, weight, s0, s1, s2);
  return weight;
}

namespace {

// The points the four lanes sum (the rest go one by one).
inline int32_t LanePoints(int32_t n) {
#if defined(__SSE2__)
  // Must split as GetApproximateContourWeight does: ten points give eight in lanes and two in the
  // tail. Otherwise Build would move points between lanes and tail, and the rounding of the sums
  // would change.
  return n / 4 * 4;
#else
  (void)n;
  return 0;
#endif
}

}  // namespace

void ContourTerms::Clear() {
  m_infos.clear();
  m_floats.clear();
  m_points.clear();
  m_bytes.clear();
  m_dropped.clear();
}

// Leaves out points with confidence 0 without changing the approximate sums. Float addition
// depends on order, so a kept point stays in its lane or in the tail, in its old order, and lanes
// that run short are filled with entries of weight 0. Contours that lose no point keep pointing at
// the caller's arrays, which must outlive this object.
void ContourTerms::Build(const ContourInfo* contours, size_t count) {
  Clear();
  try {
    // Each contour's kept points: lane k's in order, then the tail's.
    std::vector<std::vector<int32_t>> lanes[4];
    std::vector<std::vector<int32_t>> tails(count);
    std::vector<int32_t> filler(count, -1);
    for (auto& lane : lanes) lane.resize(count);
    size_t floats = 0, points = 0;
    for (size_t k = 0; k < count; ++k) {
      const ContourInfo& c = contours[k];
      const int32_t body = LanePoints(c.nPointCount);
      for (int32_t i = 0; i < c.nPointCount; ++i) {
        if (c.pConfidence[i] == 0.0f) {
          // The first dropped point lends its position to the made-up entries. That position is in
          // m_dropped, so For sends a pixel lying there to the full contours.
          if (filler[k] < 0) filler[k] = i;
          m_dropped.push_back(PackedPosition(c.pPoints[2 * i], c.pPoints[2 * i + 1]));
          continue;
        }
        if (i < body)
          lanes[i % 4][k].push_back(i);
        else
          tails[k].push_back(i);
      }
      if (filler[k] < 0) continue;
      size_t longest = 0;
      for (const auto& lane : lanes) longest = std::max(longest, lane[k].size());
      // With SSE2, nine points of which 0 to 4 are dropped leave lane 0 empty and one point in
      // each other lane: longest is 1 and n is 4 + 1 = 5, entry 0 being made up.
      const size_t n = 4 * longest + tails[k].size();
      floats += 4 * n;
      points += 4 * n;
    }
    std::sort(m_dropped.begin(), m_dropped.end());
    // Sized in full before any pointer is taken, because the contours below point into these
    // vectors and growth would move them.
    m_floats.resize(std::max<size_t>(floats, 1));
    m_points.resize(std::max<size_t>(points, 1));
    m_bytes.assign(std::max<size_t>(floats / 4, 1), 255);
    m_infos.assign(contours, contours + count);
    size_t nextFloat = 0, nextPoint = 0, nextByte = 0;
    for (size_t k = 0; k < count; ++k) {
      if (filler[k] < 0) continue;  // nothing dropped: shared as it is
      const ContourInfo& c = contours[k];
      size_t longest = 0;
      for (const auto& lane : lanes) longest = std::max(longest, lane[k].size());
      const size_t n = 4 * longest + tails[k].size();
      ContourInfo& t = m_infos[k];
      t.nPointCount = int32_t(n);
      // Only the approximate weights can use a packed contour: its entries no longer follow one
      // another along the contour, which the distance and tangent steps rely on.
      t.pDistance = t.pInverseDistance = t.pHalfAngleTan = nullptr;
      t.pDiffBlue = &m_floats[nextFloat];
      t.pDiffGreen = t.pDiffBlue + n;
      t.pDiffRed = t.pDiffGreen + n;
      t.pConfidence = t.pDiffRed + n;
      t.pPoints = &m_points[nextPoint];
      t.pNextPoints = t.pPoints + 2 * n;
      t.pValidFlags = t.pLuminance = &m_bytes[nextByte];
      nextFloat += 4 * n;
      nextPoint += 4 * n;
      nextByte += n;
      // Entry `to` takes point `from`; a made-up entry the filler's position
      // with confidence and differences 0.
      const auto put = [&](size_t to, int32_t from, bool real) {
        t.pDiffBlue[to] = real ? c.pDiffBlue[from] : 0.0f;
        t.pDiffGreen[to] = real ? c.pDiffGreen[from] : 0.0f;
        t.pDiffRed[to] = real ? c.pDiffRed[from] : 0.0f;
        t.pConfidence[to] = real ? c.pConfidence[from] : 0.0f;
        for (int e = 0; e < 2; ++e) {
          t.pPoints[2 * to + e] = c.pPoints[2 * from + e];
          t.pNextPoints[2 * to + e] = c.pNextPoints[2 * from + e];
        }
      };
      for (size_t j = 0; j < longest; ++j)
        for (int lane = 0; lane < 4; ++lane) {
          const std::vector<int32_t>& mine = lanes[lane][k];
          const bool real = j < mine.size();
          put(4 * j + size_t(lane), real ? mine[j] : filler[k], real);
        }
      for (size_t j = 0; j < tails[k].size(); ++j) put(4 * longest + j, tails[k][j], true);
    }
  } catch (const std::bad_alloc&) {
    // An empty object makes For return the full contours, so running out of memory here costs
    // speed and not the result.
    Clear();
  }
}

const ContourInfo* ContourTerms::For(int32_t px, int32_t py, const ContourInfo* full) const {
  // A pixel on a contour point has length 0 and its weight is NaN, which confidence 0 does not
  // cancel, as NaN * 0 is NaN. The full contours serve such a pixel so that packing does not
  // change its value. The search relies on the sort in Build.
  if (m_infos.empty() || std::binary_search(m_dropped.begin(), m_dropped.end(), PackedPosition(px, py)))
    return full;
  return m_infos.data();
}

// First of three steps for the exact weight, before GetContourTangent and GetContourWeight. The
// arrays need n + 1 entries, the last repeating the first, so that the closed contour can be read
// at i and i + 1 without wrapping.
void GetContourDistance(ContourInfo& contour, int32_t px, int32_t py) {
  const int32_t n = contour.nPointCount;
  int32_t i = 0;
#if defined(__SSE2__)
  {
    const __m128i pixel = PixelPairs(px, py);
    for (; i + 4 <= n; i += 4) {
      const FourOffsets o = OffsetsAt(contour.pPoints + 2 * i, contour.pNextPoints + 2 * i, pixel);
      const __m128 d = _mm_sqrt_ps(o.lengthSquared);
      _mm_storeu_ps(contour.pDistance + i, d);
      _mm_storeu_ps(contour.pInverseDistance + i, _mm_div_ps(_mm_set1_ps(1.0f), d));
    }
  }
#endif
  for (; i < n; ++i) {
    const float ax = float(contour.pPoints[2 * i] - int16_t(px)), ay = float(contour.pPoints[2 * i + 1] - int16_t(py));
    const float d = std::sqrt(ax * ax + ay * ay);
    contour.pDistance[i] = d;
    contour.pInverseDistance[i] = 1.0f / d;
  }
  contour.pDistance[n] = contour.pDistance[0];
  contour.pInverseDistance[n] = contour.pInverseDistance[0];
}

// Uses tan(t / 2) = sin t / (1 + cos t), multiplied through by both lengths. For a = (1, 0) and b
// = (0, 1) it is 1 / (1 + 0) = 1, the tangent of 45 degrees. pDistance[i + 1] serves as the length
// of b, so pNextPoints[i] must be point i + 1, and point 0 after the last.
void GetContourTangent(ContourInfo& contour, int32_t px, int32_t py) {
  const int32_t n = contour.nPointCount;
  int32_t i = 0;
#if defined(__SSE2__)
  {
    const __m128i pixel = PixelPairs(px, py);
    for (; i + 4 <= n; i += 4) {
      const FourOffsets o = OffsetsAt(contour.pPoints + 2 * i, contour.pNextPoints + 2 * i, pixel);
      const __m128 lengths = _mm_mul_ps(_mm_loadu_ps(contour.pDistance + i), _mm_loadu_ps(contour.pDistance + i + 1));
      _mm_storeu_ps(contour.pHalfAngleTan + i + 1, _mm_div_ps(Abs(o.cross), _mm_add_ps(lengths, o.dot)));
    }
  }
#endif
  for (; i < n; ++i) {
    const float ax = float(contour.pPoints[2 * i] - int16_t(px)), ay = float(contour.pPoints[2 * i + 1] - int16_t(py));
    const float bx = float(contour.pNextPoints[2 * i] - int16_t(px)),
                by = float(contour.pNextPoints[2 * i + 1] - int16_t(py));
    const float cross = ax * by - ay * bx, dot = ax * bx + ay * by;
    contour.pHalfAngleTan[i + 1] = std::fabs(cross) / (contour.pDistance[i] * contour.pDistance[i + 1] + dot);
  }
  // Entry i holds the angle that ends at point i, entry i + 1 the one that starts there; the angle
  // that closes the contour goes to both ends.
  contour.pHalfAngleTan[0] = contour.pHalfAngleTan[n];
}

// Mean-value weight: the tangents on both sides of the point, divided by its distance, times its
// confidence.
float GetContourWeight(const ContourInfo& contour, float& s0, float& s1, float& s2) {
  s0 = s1 = s2 = 0.0f;
  float weight = 0.0f;
  int32_t i = 0;
#if defined(__SSE2__)
  {
    FourSums sums;
    for (; i + 4 <= contour.nPointCount; i += 4) {
      const __m128 t = _mm_add_ps(_mm_loadu_ps(contour.pHalfAngleTan + i), _mm_loadu_ps(contour.pHalfAngleTan + i + 1));
      sums.Accumulate(
          _mm_mul_ps(_mm_mul_ps(t, _mm_loadu_ps(contour.pInverseDistance + i)), _mm_loadu_ps(contour.pConfidence + i)),
          contour, i);
    }
    weight = sums.Store(s0, s1, s2);
  }
#endif
  for (; i < contour.nPointCount; ++i) {
    AddPoint((contour.pHalfAngleTan[i] + contour.pHalfAngleTan[i + 1]) * contour.pInverseDistance[i] *
                 contour.pConfidence[i],
             contour, i, weight, s0, s1, s2);
  }
  return weight;
}

// Modes 1 and 3 only read the contours. Modes 2 and 4 write distances and tangents into them, so
// calls that run at the same time need separate arrays there. Any other mode leaves the weight at
// 0 and gives 0 in all channels.
void GetPixelSummand(int32_t px, int32_t py, int32_t contourCount, ContourInfo* contours, CloneBlendingMode mode,
                     float out[3], const MembraneOptions& options) {
  double weight = 0, sum0 = 0, sum1 = 0, sum2 = 0;
  // Packed contours are indexed like the full ones, so Build must have been given the same list. A
  // stride above 1 goes without them, as packing would change which points it lands on.
  const ContourInfo* weighed =
      options.pTerms && options.nPointStride <= 1 ? options.pTerms->For(px, py, contours) : contours;
  for (int32_t k = 0; k < contourCount; ++k) {
    // A cancelled call still writes out, from the contours summed so far, so the caller has to
    // check the flag itself.
    if (options.pCancel && options.pCancel->load(std::memory_order_relaxed)) break;
    float s0 = 0, s1 = 0, s2 = 0, w = 0;
    if (mode == 1 || mode == 3) {
      w = GetApproximateContourWeight(weighed[k], px, py, s0, s1, s2, options.nPointStride);
    } else if (mode == 2 || mode == 4) {
      GetContourDistance(contours[k], px, py);
      GetContourTangent(contours[k], px, py);
      w = GetContourWeight(contours[k], s0, s1, s2);
    } else {
      continue;
    }
    weight += w;
    sum0 += s0;
    sum1 += s1;
    sum2 += s2;
  }
  if (weight != 0) {
    out[0] = float(sum0 / weight);
    out[1] = float(sum1 / weight);
    out[2] = float(sum2 / weight);
  } else {
    out[0] = out[1] = out[2] = 0.0f;
  }
}

// Computes the grid points that interpolation will draw on and marks them 255, so that other steps
// above 1 pass them by. A grid point is wanted only for a span, beginning or ending at it, that
// holds a pixel of this part with the given code. Pixels of code 0 already have their value.
void EvaluateGridRow(float* const planes[3], const uint8_t* labels, uint8_t* codes, int32_t width, int32_t y,
                     int32_t x0, int32_t step, int32_t label, int32_t code, int32_t contourCount,
                     ContourInfo* contours, CloneBlendingMode mode, const MembraneOptions& options) {
  auto evaluate = [&](int32_t u) {
    float value[3];
    GetPixelSummand(x0 + u, y, contourCount, contours, mode, value, options);
    for (int ch = 0; ch < 3; ++ch) planes[ch][u] = value[ch];
  };
  for (int32_t u = 0; u < width; u += step) {
    if (labels[u] != label || codes[u] == 0) continue;
    if (step == 1) {
      if (codes[u] == 255) evaluate(u);
      continue;
    }
    bool holdsLevel = false;
    for (int32_t i = 0; i < step && u + i < width && !holdsLevel; ++i)
      holdsLevel = labels[u + i] == label && codes[u + i] == code;
    if (!holdsLevel) continue;
    // With step 4 and code 253, a pixel of that code at column 5 calls for columns 4 and 8. A
    // higher code is left alone, as it stands for direct computation or a finer step.
    if (codes[u] <= code) {
      evaluate(u);
      codes[u] = 255;
    }
    // The right end is handled here too, because its own span may hold no pixel of this code and
    // would then be skipped.
    const int32_t end = u + step;
    if (end < width && codes[end] != 0 && labels[end] == label && codes[end] <= code) {
      evaluate(end);
      codes[end] = 255;
    }
  }
}

// Writes the known differences at contour pixels and sets their code to 0, which keeps evaluation
// and interpolation from overwriting them. Where contours share a pixel, the last one wins. If no
// point has a confidence above 0, zeros are written, as GetPixelSummand gives for a weight of 0.
void SeedContourSamples(const ContourInfo* contours, size_t contourCount, const RECT& block, uint8_t* levels,
                        int32_t levelStride, float* const planes[3], int32_t planeStride, bool trustedOnly) {
  bool anyTrusted = false;
  for (size_t k = 0; k < contourCount && !anyTrusted; ++k)
    for (int32_t i = 0; i < contours[k].nPointCount && !anyTrusted; ++i)
      anyTrusted = contours[k].pConfidence[i] > 0.0f;
  for (size_t k = 0; k < contourCount; ++k) {
    const ContourInfo& c = contours[k];
    for (int32_t i = 0; i < c.nPointCount; ++i) {
      const int32_t x = c.pPoints[2 * i], y = c.pPoints[2 * i + 1];
      if (x < block.left || x >= block.right || y < block.top || y >= block.bottom) continue;
      if (trustedOnly && !c.pValidFlags[i]) continue;
      const ptrdiff_t at = ptrdiff_t(y - block.top) * planeStride + (x - block.left);
      planes[0][at] = anyTrusted ? c.pDiffBlue[i] : 0.0f;
      planes[1][at] = anyTrusted ? c.pDiffGreen[i] : 0.0f;
      planes[2][at] = anyTrusted ? c.pDiffRed[i] : 0.0f;
      levels[ptrdiff_t(y) * levelStride + x] = 0;
    }
  }
}

// Fills columns between two grid points in place: with step 4 and ends 10 and 18, column 1 becomes
// 10 + 8 * 0.25 = 12. A span whose right end would fall outside the row is left out.
void UpSampleHorizontal(float* const planes[3], const uint8_t* labels, const uint8_t* codes, int32_t width,
                        int32_t step, int32_t label, int32_t code) {
  const float inverse = 1.0f / float(step);
  for (int32_t u = 0; u < width - step; u += step)
    for (int32_t i = 1; i < step; ++i) {
      if (codes[u + i] != code || labels[u + i] != label) continue;
      const float t = float(i) * inverse;
      for (int ch = 0; ch < 3; ++ch) {
        float* v = planes[ch];
        v[u + i] = v[u] + (v[u + step] - v[u]) * t;
      }
    }
}

// Fills the rows strictly between the first row and the one step rows below it. Both outer rows
// must exist and already hold their values; InterpolateBlockColumns stops early enough for the
// first.
void UpSampleVertical(float* const planes[3], const uint8_t* labels, const uint8_t* codes, int32_t width,
                      int32_t planeStride, int32_t mapStride, int32_t step, int32_t label, int32_t code) {
  const float inverse = 1.0f / float(step);
  const ptrdiff_t below = ptrdiff_t(step) * planeStride;
  for (int32_t i = 1; i < step; ++i) {
    const uint8_t* rowLabels = labels + ptrdiff_t(i) * mapStride;
    const uint8_t* rowCodes = codes + ptrdiff_t(i) * mapStride;
    const float t = float(i) * inverse;
    int32_t u = 0;
#if defined(__SSE2__)
    // Four columns at a time by the same operations; the columns of other
    // codes or parts keep their values.
    {
      const __m128 vt = _mm_set1_ps(t);
      const __m128i wantCode = _mm_set1_epi32(code), wantLabel = _mm_set1_epi32(label);
      for (; u + 4 <= width; u += 4) {
        uint32_t c4, l4;
        memcpy(&c4, rowCodes + u, 4);
        memcpy(&l4, rowLabels + u, 4);
        const __m128i zero = _mm_setzero_si128();
        const __m128i c = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(int32_t(c4)), zero), zero);
        const __m128i l = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(int32_t(l4)), zero), zero);
        const __m128 take =
            _mm_castsi128_ps(_mm_and_si128(_mm_cmpeq_epi32(c, wantCode), _mm_cmpeq_epi32(l, wantLabel)));
        if (_mm_movemask_ps(take) == 0) continue;
        for (int ch = 0; ch < 3; ++ch) {
          float* v = planes[ch];
          float* out = v + ptrdiff_t(i) * planeStride + u;
          const __m128 a = _mm_loadu_ps(v + u), b = _mm_loadu_ps(v + below + u);
          const __m128 value = _mm_add_ps(a, _mm_mul_ps(_mm_sub_ps(b, a), vt));
          // All four columns are stored, with the old value written back where take is clear, so
          // no other thread may write these columns at the same time.
          _mm_storeu_ps(out, _mm_or_ps(_mm_and_ps(take, value), _mm_andnot_ps(take, _mm_loadu_ps(out))));
        }
      }
    }
#endif
    for (; u < width; ++u) {
      if (rowCodes[u] != code || rowLabels[u] != label) continue;
      for (int ch = 0; ch < 3; ++ch) {
        float* v = planes[ch];
        v[ptrdiff_t(i) * planeStride + u] = v[u] + (v[below + u] - v[u]) * t;
      }
    }
  }
}

namespace {

// Row `row` of the block: its planes and the map offset of its first pixel.
struct BlockRow {
  float* planes[3];
  ptrdiff_t map;
  BlockRow(const MembraneBlock& b, int32_t row) {
    const ptrdiff_t at = ptrdiff_t(row) * b.planeStride;
    for (int c = 0; c < 3; ++c) planes[c] = b.planes[c] + at;
    map = (b.block.top + row) * b.mapStride + b.block.left;
  }
};

}  // namespace

// Workers 0 to count - 1 share the grid rows in turn: with step 2 and four workers, index 1 takes
// rows 2, 10, 18. Within one step no two of them write the same planes or codes.
void EvaluateBlockRows(const MembraneBlock& b, int32_t index, int32_t count, int32_t step, int32_t code,
                       int32_t contourCount, ContourInfo* contours, CloneBlendingMode mode,
                       const MembraneOptions& options) {
  const int32_t width = int32_t(b.block.right - b.block.left), height = int32_t(b.block.bottom - b.block.top);
  for (int32_t row = index * step; row < height; row += count * step) {
    const BlockRow r(b, row);
    EvaluateGridRow(r.planes, b.labels + r.map, b.levels + r.map, width, int32_t(b.block.top) + row,
                    int32_t(b.block.left), step, b.label, code, contourCount, contours, mode, options);
  }
}

void InterpolateBlockRows(const MembraneBlock& b, int32_t index, int32_t count, int32_t coarsest) {
  const int32_t width = int32_t(b.block.right - b.block.left), height = int32_t(b.block.bottom - b.block.top);
  // Each doubling of the step lowers the code by one: 2 goes with 254, 4 with 253, 8 with 252, and
  // EvaluateBlockRows must have been given the same pairs. Rows off the step's grid are left to
  // InterpolateBlockColumns.
  for (int32_t step = 2, code = 254; step <= coarsest; step *= 2, --code)
    for (int32_t row = index * step; row < height; row += count * step) {
      const BlockRow r(b, row);
      UpSampleHorizontal(r.planes, b.labels + r.map, b.levels + r.map, width, step, b.label, code);
    }
}

void InterpolateBlockColumns(const MembraneBlock& b, int32_t index, int32_t count, int32_t step, int32_t code) {
  const int32_t width = int32_t(b.block.right - b.block.left), height = int32_t(b.block.bottom - b.block.top);
  // A start row needs a row step below it in the block: with height 9 and step 4 that allows rows
  // 0 and 4. The lower row may belong to another worker, so all must have finished
  // InterpolateBlockRows.
  for (int32_t row = index * step; row < height - step; row += count * step) {
    const BlockRow r(b, row);
    UpSampleVertical(r.planes, b.labels + r.map, b.levels + r.map, width, b.planeStride, b.mapStride, step, b.label,
                     code);
  }
}

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
