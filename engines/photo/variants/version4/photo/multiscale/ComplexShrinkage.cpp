/*
 * Measures, thresholds and scales the complex wavelet coefficients of one plane, in place. A
 * magnitude pass first writes the squared magnitudes of one pair into the set's auxiliary
 * coefficient, which every later step reads. From there either a plain rule scales the
 * coefficients at once, or a factor function fills a caller's buffer that orphan removal then
 * refines and applies. Both pairs share the one auxiliary coefficient, so the work on a pair must
 * be finished before the other pair is measured.
 */
#include "photo/multiscale/ComplexShrinkage.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <immintrin.h>

#include "photo/base/Ssse3Region.h"

namespace photo {
inline namespace VX_PHOTO_NS {

namespace {

// This is 2^15, one more than int16_t can hold, hence the unsigned factor type. Level-1 magnitudes
// reach at most 2 x 127 x 127 = 32258, so a magnitude used as a factor is always below 1.
constexpr int kUnit = 32768;  // a level-1 factor of 1

// The weights of the six orientations, in the order w0 ... w4.
constexpr float kDegree15[5] = {0.0f, 0.0f, 0.1063f, 0.2487f, 0.29f};
// In each of the six sets w0 to w3 count twice, once for each opposite neighbour, so the total is
// 1: here 2 x 0.355 + 0.29. A uniform area of factors therefore has itself as its neighbourhood
// sum.
constexpr float kDegree45[5] = {0.0f, 0.0f, 0.355f, 0.0f, 0.29f};
constexpr float kDegree75[5] = {0.0f, 0.2487f, 0.1063f, 0.0f, 0.29f};
constexpr float kDegree105[5] = {0.1063f, 0.2487f, 0.0f, 0.0f, 0.29f};
constexpr float kDegree135[5] = {0.355f, 0.0f, 0.0f, 0.0f, 0.29f};
constexpr float kDegree165[5] = {0.1063f, 0.0f, 0.0f, 0.2487f, 0.29f};
// Pair m, quadrant q (0 bottom-right, 1 bottom-left, 2 top-right).
constexpr const float* kPairWeights[2][3] = {{kDegree135, kDegree15, kDegree75}, {kDegree45, kDegree165, kDegree105}};

// Strides count elements, not bytes. The row is widened before the multiplication so that the
// offset is not computed in 32 bits.
inline int16_t* Row16(MultiScaleCoefficient& c, const DualTreeCoefficientSet* set, int r) {
  return c.m_p1LvData + ptrdiff_t(r) * set->m_n1LvStride;
}
inline float* RowF(MultiScaleCoefficient& c, const DualTreeCoefficientSet* set, int r) {
  return c.m_pRmLvData + ptrdiff_t(r) * set->m_nRmLvStride;
}

// The shift drops the four fraction bits: 1000 becomes 62, and 5000 becomes 312, then 127. The
// absolute value is taken as an int, so -32768 is no special case.
inline int Clip127(int v) { return std::min(std::abs(v) >> 4, 127); }

// value f / 32768 rounded toward zero.
inline int16_t ScaleToward0(int16_t value, int f) {
  // A division is used because a right shift would round negative values down: -3 at factor 16384
  // is -1.5 and gives -1, not -2. Factor 32768 returns the value unchanged.
  return int16_t((int64_t(2) * value * f) / 65536);
}

// The weighted sum of the factors around `at` (w0 ... w4 as in the header),
// in single precision and in that order.
template <class T>
inline float Neighbourhood(const T* at, int stride, const float* w) {
  // Reads one element beyond `at` on every side, so the caller must keep away from the buffer's
  // edges.
  const T* up = at - stride;
  const T* down = at + stride;
  return w[4] * float(at[0]) + w[0] * (float(up[-1]) + float(down[1])) + w[1] * (float(up[0]) + float(down[0])) +
         w[2] * (float(up[1]) + float(down[-1])) + w[3] * (float(at[-1]) + float(at[1]));
}

// The orphan removal's walk over rows rowStart + 2 ... rowEnd - 3: each
// factor inside the range's columns becomes refine(F, neighbourhood), the
// first and last columns keep F, and apply(value, factor) scales the real
// and the imaginary value; row(tree, r) is the plane row of the level.
template <class Factor, class Row, class Refine, class Apply>
void OrphanRemoval(int m, const Factor* factors, const float* weights, int rowStart, int rowEnd, int colStart,
                   int colEnd, DualTreeCoefficientSet* set, Row row, Refine refine, Apply apply) {
  if (rowEnd - rowStart - 2 <= 2) return;
  const int stride = colEnd - colStart;
  // The two rows at each end are left unscaled for the caller to treat; of 5 rows only the middle
  // one is handled here.
  for (int r = rowStart + 2; r <= rowEnd - 3; ++r) {
    auto* re = row(set->m_tree[m], r);
    auto* im = row(set->m_tree[m + 2], r);
    // Factor rows count from rowStart and factor columns from colStart, while the coefficient rows
    // use plane coordinates.
    const Factor* f = factors + ptrdiff_t(r - rowStart) * stride;
    for (int x = colStart; x < colEnd; ++x) {
      const int i = x - colStart;
      Factor factor = f[i];
      // The edge columns lack a neighbour on one side; reading there would pick up a factor from
      // the adjacent buffer row. The refined factor is not stored back, so every neighbourhood
      // sees the original factors whatever the order of the walk.
      if (x != colStart && x != colEnd - 1) factor = refine(factor, Neighbourhood(f + i, stride, weights));
      re[x] = apply(re[x], factor);
      im[x] = apply(im[x], factor);
    }
  }
}

void FirstLevelOrphanRemoval(int m, const uint16_t* factors, const float* weights, int strength, int rowStart,
                             int rowEnd, int colStart, int colEnd, DualTreeCoefficientSet* set) {
  // At the cap of 36 this is 19660, or 0.6 of kUnit, the same share that the second level uses.
  const int g = int(std::floor(196608.0 * std::min(strength, 36) / 360.0));
  OrphanRemoval(
      m, factors, weights, rowStart, rowEnd, colStart, colEnd, set,
      [set](MultiScaleCoefficient& c, int r) { return Row16(c, set, r); },
      [g](uint16_t factor, float sum) {
        const int n = int(std::nearbyint(sum));
        // With g = 19660, a lone factor of 32768 among factors of 1 has n = 9503 and falls to
        // that, about 0.29 of full weight. With n = 25000 the result is 25000 + 5340 = 30340.
        const int refined = n + std::max(n - g, 0);
        // The refined value is taken only when it is below the factor, so it fits 16 bits and
        // removal never strengthens a coefficient.
        return factor > refined ? uint16_t(refined) : factor;
      },
      [](int16_t value, uint16_t factor) { return ScaleToward0(value, factor); });
}

}  // namespace

// ---- magnitudes ----

namespace {

// The magnitudes of pair m over the rows given, each float row by
// floatRow(re, im, out, count) and each 16-bit row by
// row16(re, im, out, firstColumn, width).
template <class FloatRowFn, class Row16Fn>
void Magnitudes(int m, DualTreeCoefficientSet* set, int height, int width, int firstRow, int rowCount,
                FloatRowFn floatRow, Row16Fn row16) {
  MultiScaleCoefficient& re = set->m_tree[m];
  MultiScaleCoefficient& im = set->m_tree[m + 2];
  MultiScaleCoefficient& mag = *set->m_pAuxCoef1;
  for (int r = firstRow; r < firstRow + rowCount; ++r) {
    // The upper-left quadrant belongs to the float planes. The 16-bit level starts at width / 2 in
    // these rows but spans the full width in the lower half.
    floatRow(RowF(re, set, r), RowF(im, set, r), RowF(mag, set, r), width / 2);
    row16(Row16(re, set, r), Row16(im, set, r), Row16(mag, set, r), width / 2, width);
    const int low = r + height / 2;
    row16(Row16(re, set, low), Row16(im, set, low), Row16(mag, set, low), 0, width);
  }
}

void MagnitudeRowF(const float* a, const float* b, float* out, int count) {
  // No square root is taken, so thresholds must be on the squared scale too.
  for (int x = 0; x < count; ++x) out[x] = a[x] * a[x] + b[x] * b[x];
}

void MagnitudeRow16(const int16_t* p, const int16_t* q, int16_t* out, int x0, int width) {
  for (int x = x0; x < width; ++x) {
    const int u = Clip127(p[x]), v = Clip127(q[x]);
    out[x] = int16_t(u * u + v * v);
  }
}

}  // namespace

void compute_ctrfMag(int m, DualTreeCoefficientSet* set, int height, int width, int firstRow, int rowCount) {
  Magnitudes(m, set, height, width, firstRow, rowCount, MagnitudeRowF, MagnitudeRow16);
}

VX_SSSE3_BEGIN
namespace {

void MagnitudeRowFSse(const float* a, const float* b, float* out, int count) {
  int x = 0;
  for (; x + 4 <= count; x += 4) {
    const __m128 va = _mm_loadu_ps(a + x), vb = _mm_loadu_ps(b + x);
    _mm_storeu_ps(out + x, _mm_add_ps(_mm_mul_ps(va, va), _mm_mul_ps(vb, vb)));
  }
  // The plain loop finishes the last 0 to 3 columns.
  MagnitudeRowF(a + x, b + x, out + x, count - x);
}

void MagnitudeRow16Ssse3(const int16_t* p, const int16_t* q, int16_t* out, int x0, int width) {
  const __m128i limit = _mm_set1_epi16(127);
  int x = x0;
  for (; x + 8 <= width; x += 8) {
    // |v| of -32768 is 0x8000, which the logical shift makes 2048.
    __m128i a = _mm_srli_epi16(_mm_abs_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + x))), 4);
    __m128i b = _mm_srli_epi16(_mm_abs_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(q + x))), 4);
    // This is a signed minimum; after the logical shift no lane exceeds 2048, so none counts as
    // negative.
    a = _mm_min_epi16(a, limit);
    b = _mm_min_epi16(b, limit);
    // Keeping the low 16 bits loses nothing: each square is at most 16129 and the sum at most
    // 32258.
    const __m128i sum = _mm_add_epi16(_mm_mullo_epi16(a, a), _mm_mullo_epi16(b, b));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), sum);
  }
  MagnitudeRow16(p, q, out, x, width);
}

}  // namespace

// Call this only on a processor with SSSE3; the plain function above needs no such check.
void compute_ctrfMag_ssse3(int m, DualTreeCoefficientSet* set, int height, int width, int firstRow, int rowCount) {
  Magnitudes(m, set, height, width, firstRow, rowCount, MagnitudeRowFSse, MagnitudeRow16Ssse3);
}
VX_SSSE3_END

// ---- plain rules ----

int16_t FirstLevelThreshold(float threshold) {
  // The negated comparison lets NaN in. No 16-bit magnitude is below -32768, so such a threshold
  // shrinks nothing.
  if (!(threshold > -32768.0f)) return -32768;  // NaN too
  // 32767 lies above the largest level-1 magnitude, so at this value every coefficient counts as
  // below the threshold.
  if (threshold >= 32767.0f) return 32767;
  return int16_t(int(threshold));
}

void OriginFirstLevelThresolding(int m, int rowStart, int rowEnd, int colStart, int colEnd, DualTreeCoefficientSet* set,
                                 float magnitudeThreshold, float parentThreshold) {
  const int t1 = FirstLevelThreshold(magnitudeThreshold);
  const int t2 = FirstLevelThreshold(parentThreshold);
  MultiScaleCoefficient& mag = *set->m_pAuxCoef1;
  for (int r = rowStart; r < rowEnd; ++r) {
    const int16_t* v = Row16(mag, set, r);
    // Halving row and column leads from a level-1 quadrant to the same quadrant one level up, held
    // in the float plane.
    const float* p = RowF(mag, set, r / 2);
    int16_t* re = Row16(set->m_tree[m], set, r);
    int16_t* im = Row16(set->m_tree[m + 2], set, r);
    for (int x = colStart; x < colEnd; ++x) {
      if (v[x] < t1 || p[x / 2] < float(t2)) {
        // The magnitude itself serves as the factor. With both parts at 1000, v is 2 x 62 x 62 =
        // 7688; under a threshold of 10000 each part becomes 1000 x 7688 / 32768, cut to 234.
        const int f = v[x] > 0 ? v[x] : 1;
        re[x] = ScaleToward0(re[x], f);
        im[x] = ScaleToward0(im[x], f);
      }
    }
  }
}

float RemainLevelFactor(float v, float p, float t1, float t2) {
  // Both ramps run from 0 at half the threshold to 1 at the threshold. With thresholds of 100, v =
  // 75 gives c = 0.5 and p = 60 gives s = 0.2.
  const float c = std::clamp((v - t1 + v) / t1, 0.0f, 1.0f);
  const float s = std::clamp((p - t2 + p) / t2, 0.0f, 1.0f);
  // Those values give 0.35. A parent at or above its threshold has s = 1, so a weak coefficient
  // under it keeps at least 0.75.
  if (v < t1) return p < t2 ? (s + c) / 2.0f : (3.0f * s + c) / 4.0f;
  // A strong coefficient under a weak parent is judged harshly: it is 0 up to v = 2 T1, 0.5 at 3
  // T1 and whole from 4 T1.
  if (p < t2) return std::clamp((0.5f * v - t1) / t1, 0.0f, 1.0f);
  return 1.0f;
}

void RemainLevelThresolding(int m, int rowStart, int rowEnd, int colStart, int colEnd, DualTreeCoefficientSet* set,
                            float magnitudeThreshold, float parentThreshold) {
  MultiScaleCoefficient& mag = *set->m_pAuxCoef1;
  for (int r = rowStart; r < rowEnd; ++r) {
    const float* v = RowF(mag, set, r);
    // Parents come from the stored magnitudes, which this loop does not change, so shrinking one
    // level does not affect the decisions of another.
    const float* p = RowF(mag, set, r / 2);
    float* re = RowF(set->m_tree[m], set, r);
    float* im = RowF(set->m_tree[m + 2], set, r);
    for (int x = colStart; x < colEnd; ++x) {
      const float k = RemainLevelFactor(v[x], p[x / 2], magnitudeThreshold, parentThreshold);
      re[x] *= k;
      im[x] *= k;
    }
  }
}

// ---- factors ----

void FirstLevelFactorComputation(int rowStart, int rowEnd, int colStart, int colEnd, DualTreeCoefficientSet* set,
                                 float magnitudeThreshold, float parentThreshold, uint16_t* factors,
                                 int factorStride) {
  const int t1 = FirstLevelThreshold(magnitudeThreshold);
  const int t2 = FirstLevelThreshold(parentThreshold);
  MultiScaleCoefficient& mag = *set->m_pAuxCoef1;
  for (int r = rowStart; r < rowEnd; ++r) {
    const int16_t* v = Row16(mag, set, r);
    const float* p = RowF(mag, set, r / 2);
    // Orphan removal takes colEnd - colStart as the row stride, so a buffer meant for it must be
    // filled with that factorStride.
    uint16_t* out = factors + ptrdiff_t(r - rowStart) * factorStride;
    for (int x = colStart; x < colEnd; ++x)
      out[x - colStart] = uint16_t((v[x] < t1 || p[x / 2] < float(t2)) ? (v[x] > 0 ? v[x] : 1) : kUnit);
  }
}

// The coefficients stay untouched because orphan removal needs the factors of neighbouring rows
// before it can scale any value.
void SecondLevelFactorComputation(int rowStart, int rowEnd, int colStart, int colEnd, DualTreeCoefficientSet* set,
                                  float magnitudeThreshold, float parentThreshold, float* factors, int factorStride) {
  MultiScaleCoefficient& mag = *set->m_pAuxCoef1;
  for (int r = rowStart; r < rowEnd; ++r) {
    const float* v = RowF(mag, set, r);
    const float* p = RowF(mag, set, r / 2);
    float* out = factors + ptrdiff_t(r - rowStart) * factorStride;
    for (int x = colStart; x < colEnd; ++x)
      out[x - colStart] = RemainLevelFactor(v[x], p[x / 2], magnitudeThreshold, parentThreshold);
  }
}

// ---- orphan removal ----

const float* OrphanRemovalWeights(int m, int q) { return kPairWeights[m & 1][std::clamp(q, 0, 2)]; }

// Generates the public functions, which differ only in the weight table that the pasted degree
// selects.
#define VX_ORPHAN_REMOVAL(degree)                                                                           \
  void OrphanRemovalFirstLevelDegree##degree(int m, const uint16_t* factors, int strength, int rowStart,    \
                                             int rowEnd, int colStart, int colEnd, DualTreeCoefficientSet* set) { \
    FirstLevelOrphanRemoval(m, factors, kDegree##degree, strength, rowStart, rowEnd, colStart, colEnd, set); \
  }
VX_ORPHAN_REMOVAL(15)
VX_ORPHAN_REMOVAL(45)
VX_ORPHAN_REMOVAL(75)
VX_ORPHAN_REMOVAL(105)
VX_ORPHAN_REMOVAL(135)
VX_ORPHAN_REMOVAL(165)
#undef VX_ORPHAN_REMOVAL

void OrphanRemovalSecondLevel(int m, const float* factors, const float* weights, float strength, int rowStart,
                              int rowEnd, int colStart, int colEnd, DualTreeCoefficientSet* set) {
  // Strength 18 gives g = 0.3: a factor of 1 with a neighbourhood of 0.5 falls to 0.5 + 0.2 = 0.7,
  // while a factor of 0.4 there stays.
  const float g = float(double(std::min(strength, 36.0f)) * 0.6 / 36.0);
  OrphanRemoval(
      m, factors, weights, rowStart, rowEnd, colStart, colEnd, set,
      [set](MultiScaleCoefficient& c, int r) { return RowF(c, set, r); },
      [g](float factor, float e) { return std::min(e + std::max(e - g, 0.0f), factor); },
      [](float value, float factor) { return value * factor; });
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
