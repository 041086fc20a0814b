// The plain per-pixel forms of the four-lane scoring, reading lane 0 of
// each component's entries: the row operations score their tail pixels
// with them, and they give the four-lane path's results bit for bit (the
// same operations in the same order).
#pragma once

#include <immintrin.h>

#include <cfloat>
#include <cstdint>

#include "engutil/core/VariantSettings.h"
#include "engutil/segmentation/ExpTableLookup.h"
#include "engutil/segmentation/GMM.h"
#include "engutil/segmentation/SegmentationSettings.h"

namespace engutil {
inline namespace VX_ENGUTIL_NS {
namespace gmm_lanes {

// d'.inverse.d from the six stored entries.
inline float QuadraticForm(const GMMTable& t, int lane, float d0, float d1, float d2) {
  float q = t.m_pfInverse00[lane] * d0 * d0;
  q = q + t.m_pfInverse01x2[lane] * d0 * d1;
  q = q + t.m_pfInverse02x2[lane] * d0 * d2;
  q = q + t.m_pfInverse11[lane] * d1 * d1;
  q = q + t.m_pfInverse12x2[lane] * d1 * d2;
  q = q + t.m_pfInverse22[lane] * d2 * d2;
  return q;
}

// The same for four pixels against component k's lanes.
inline __m128 QuadraticFormFour(const GMMTable& t, int k, __m128 x0, __m128 x1, __m128 x2) {
  const int lane = 4 * k;
  const __m128 d0 = _mm_sub_ps(x0, _mm_load_ps(t.m_pfMean0 + lane));
  const __m128 d1 = _mm_sub_ps(x1, _mm_load_ps(t.m_pfMean1 + lane));
  const __m128 d2 = _mm_sub_ps(x2, _mm_load_ps(t.m_pfMean2 + lane));
  __m128 q = _mm_mul_ps(_mm_mul_ps(_mm_load_ps(t.m_pfInverse00 + lane), d0), d0);
  q = _mm_add_ps(q, _mm_mul_ps(_mm_mul_ps(_mm_load_ps(t.m_pfInverse01x2 + lane), d0), d1));
  q = _mm_add_ps(q, _mm_mul_ps(_mm_mul_ps(_mm_load_ps(t.m_pfInverse02x2 + lane), d0), d2));
  q = _mm_add_ps(q, _mm_mul_ps(_mm_mul_ps(_mm_load_ps(t.m_pfInverse11 + lane), d1), d1));
  q = _mm_add_ps(q, _mm_mul_ps(_mm_mul_ps(_mm_load_ps(t.m_pfInverse12x2 + lane), d1), d2));
  q = _mm_add_ps(q, _mm_mul_ps(_mm_mul_ps(_mm_load_ps(t.m_pfInverse22 + lane), d2), d2));
  return q;
}

inline float Density(const GMMTable& t, const float* expTable, float x0, float x1, float x2) {
  float density = 0.0f;
  for (int k = 0; k < t.m_nComponentCount; ++k) {
    const int lane = 4 * k;
    if (!(t.m_pfWeight[lane] > 0.0f)) continue;
    const float q =
        QuadraticForm(t, lane, x0 - t.m_pfMean0[lane], x1 - t.m_pfMean1[lane], x2 - t.m_pfMean2[lane]);
    const float value = expTable[ExpTableLookup::IndexOfScaled(q * -0.5f * -ExpTableLookup::kScale)];
    // The thirteenth array holds the root or its reciprocal (kGmmTableReciprocalRoot).
    if constexpr (settings::kGmmTableReciprocalRoot)
      density = density + value * t.m_pfRootDeterminant[lane] * t.m_pfWeight[lane];
    else
      density = density + value / t.m_pfRootDeterminant[lane] * t.m_pfWeight[lane];
  }
  return density;
}

// kNeedDeterminant false: a component of weight > 0 is scored whatever its
// determinant (the row learner's form under kGmmRowLearnerWeightOnly).
template <bool kNeedDeterminant = true>
inline bool Eligible(const GMMTable& t, int k) {
  return t.m_pfWeight[4 * k] > 0.0f && (!kNeedDeterminant || t.m_pfDeterminant[4 * k] > 0.0f);
}

template <bool kNeedDeterminant = true>
inline int BestComponent(const GMMTable& t, float x0, float x1, float x2) {
  float best = -FLT_MAX;
  int index = 0;
  for (int k = 0; k < t.m_nComponentCount; ++k) {
    if (!Eligible<kNeedDeterminant>(t, k)) continue;
    const int lane = 4 * k;
    const float q =
        QuadraticForm(t, lane, x0 - t.m_pfMean0[lane], x1 - t.m_pfMean1[lane], x2 - t.m_pfMean2[lane]);
    const float score = -(q + t.m_pfLogRootDeterminant[lane]);
    if (score > best) {
      best = score;
      index = k;
    }
  }
  return index;
}

// The best component of each of four pixels, each lane against its own
// lane's parameters: eligible when weight and determinant are above 0,
// score -(d'.inverse.d + log root determinant), strictly greater replaces
// (ties to the lower index), 0 when none is eligible.
template <bool kNeedDeterminant = true>
inline void BestComponentFour(const GMMTable& t, __m128 x0, __m128 x1, __m128 x2, int32_t* chosen) {
  __m128 best = _mm_set1_ps(-FLT_MAX);
  __m128i bestIndex = _mm_setzero_si128();
  for (int k = 0; k < t.m_nComponentCount; ++k) {
    const int lane = 4 * k;
    __m128 eligible = _mm_cmpgt_ps(_mm_load_ps(t.m_pfWeight + lane), _mm_setzero_ps());
    if constexpr (kNeedDeterminant)
      eligible = _mm_and_ps(eligible, _mm_cmpgt_ps(_mm_load_ps(t.m_pfDeterminant + lane), _mm_setzero_ps()));
    const __m128 q = QuadraticFormFour(t, k, x0, x1, x2);
    const __m128 score = _mm_xor_ps(_mm_add_ps(q, _mm_load_ps(t.m_pfLogRootDeterminant + lane)), _mm_set1_ps(-0.0f));
    const __m128 better = _mm_and_ps(eligible, _mm_cmpgt_ps(score, best));
    best = _mm_or_ps(_mm_and_ps(better, score), _mm_andnot_ps(better, best));
    const __m128i betterInt = _mm_castps_si128(better);
    bestIndex = _mm_or_si128(_mm_and_si128(betterInt, _mm_set1_epi32(k)), _mm_andnot_si128(betterInt, bestIndex));
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(chosen), bestIndex);
}

inline void Accumulate(float x0, float x1, float x2, float* sum, float* productSum, int* count) {
  sum[0] += x0;
  sum[1] += x1;
  sum[2] += x2;
  const float x[3] = {x0, x1, x2};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) productSum[i * 3 + j] += x[i] * x[j];
  *count += 1;
}

}  // namespace gmm_lanes
}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
