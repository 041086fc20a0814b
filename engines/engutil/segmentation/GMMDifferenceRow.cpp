/*
 * Scores a span of pixels against the whole colour mixture and writes one density per pixel.
 * Groups of four go through SSE lanes and the leftover pixels through gmm_lanes::Density, both
 * reading the same parameter table and exponential table. The parameter table is filled by the
 * first call that finds it not ready.
 */
#include <immintrin.h>

#include <cassert>

#include "engutil/segmentation/GMM.h"
#include "engutil/segmentation/GMMLanes.h"

namespace engutil {
inline namespace VX_ENGUTIL_NS {

namespace {

// Four table entries at the scaled arguments: clamped to 0 ... 5599 as
// floats before truncation (NaN takes 0), as ExpTableLookup::IndexOfScaled.
inline __m128 LookupFour(const float* table, __m128 scaled) {
  // The operand order matters: _mm_max_ps returns its second operand when either is NaN, so zero
  // must stand second.
  const __m128 clamped = _mm_min_ps(_mm_max_ps(scaled, _mm_setzero_ps()), _mm_set1_ps(ExpTableLookup::kLastIndex));
  alignas(16) int32_t index[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(index), _mm_cvttps_epi32(clamped));
  return _mm_setr_ps(table[index[0]], table[index[1]], table[index[2]], table[index[3]]);
}

}  // namespace

void GMM::GetDifferenceRow(const float* c0, const float* c1, const float* c2, float* out, int first, int end) {
  assert(m_ppGaussian[0] == nullptr || m_ppGaussian[0]->m_nDimension == 3);
  assert(first % 4 == 0);
  if (!m_bTableReady) InitialGmmTable();
  if (first >= end) return;
  const GMMTable& t = m_table;
  const float* expTable = m_expTable.m_pfTable;
  // With first 4 and end 15, groupEnd is 4 + 11 / 4 * 4 = 12, which leaves pixels 12 to 14 to the
  // tail loop.
  const int groupEnd = first + (end - first) / 4 * 4;
  const __m128 minusHalf = _mm_set1_ps(-0.5f);
  const __m128 minusScale = _mm_set1_ps(-ExpTableLookup::kScale);
  int i = first;
  for (; i < groupEnd; i += 4) {
    const __m128 x0 = _mm_loadu_ps(c0 + i), x1 = _mm_loadu_ps(c1 + i), x2 = _mm_loadu_ps(c2 + i);
    __m128 density = _mm_setzero_ps();
    for (int k = 0; k < t.m_nComponentCount; ++k) {
      const int lane = 4 * k;
      const __m128 q = gmm_lanes::QuadraticFormFour(t, k, x0, x1, x2);
      const __m128 value = LookupFour(expTable, _mm_mul_ps(_mm_mul_ps(q, minusHalf), minusScale));
      // A component of weight 0 adds 0 here, as the single path skips it.
      const __m128 root = _mm_load_ps(t.m_pfRootDeterminant + lane);
      const __m128 scaled = settings::kGmmTableReciprocalRoot ? _mm_mul_ps(value, root) : _mm_div_ps(value, root);
      // Root first, then weight, as in Density; another order could round differently from the
      // tail pixels.
      const __m128 term = _mm_mul_ps(scaled, _mm_load_ps(t.m_pfWeight + lane));
      density = _mm_add_ps(density, term);
    }
    _mm_storeu_ps(out + i, density);
  }
  for (; i < end; ++i) out[i] = gmm_lanes::Density(t, expTable, c0[i], c1[i], c2[i]);
}

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
