/*
 * Assigns each pixel of a row to its best-scoring Gaussian and adds it to that component's sums,
 * product sums and count. Pixels are scored four at a time against the table, and the one to three
 * left over go through the scalar BestComponent. The totals belong to the caller, so the Gaussians
 * themselves are not changed here.
 */
#include <immintrin.h>

#include <cassert>
#include <cfloat>

#include "photo/detection/GMM/GMM.h"
#include "photo/detection/GMM/GMMLanes.h"

namespace photo {
inline namespace VX_PHOTO_NS {

void GMM::LearnColorModelRow(const float* c0, const float* c1, const float* c2, int count, float* const* sums,
                             float* const* productSums, int* counts) {
  assert(m_ppGaussian[0] == nullptr || m_ppGaussian[0]->m_nDimension == 3);
  if (!m_bTableReady) InitialGmmTable();
  const GMMTable& t = m_table;
  const int groupEnd = count > 0 ? count / 4 * 4 : 0;
  int i = 0;
  for (; i < groupEnd; i += 4) {
    const __m128 x0 = _mm_loadu_ps(c0 + i), x1 = _mm_loadu_ps(c1 + i), x2 = _mm_loadu_ps(c2 + i);
    __m128 best = _mm_set1_ps(-FLT_MAX);
    // Index 0 stands when no component is eligible, so such a pixel is still counted, under
    // component 0.
    __m128i bestIndex = _mm_setzero_si128();
    for (int k = 0; k < t.m_nComponentCount; ++k) {
      if (!gmm_lanes::Eligible(t, k)) continue;
      const int lane = 4 * k;
      const __m128 q = gmm_lanes::QuadraticFormFour(t, k, x0, x1, x2);
      // Flipping the sign bit gives -(q + log root determinant), so the lowest cost becomes the
      // highest score.
      const __m128 score = _mm_xor_ps(_mm_add_ps(q, _mm_load_ps(t.m_pfLogRootDeterminant + lane)), _mm_set1_ps(-0.0f));
      // Strictly greater only: on equal scores the lower index stays.
      const __m128 better = _mm_cmpgt_ps(score, best);
      best = _mm_or_ps(_mm_and_ps(better, score), _mm_andnot_ps(better, best));
      const __m128i betterInt = _mm_castps_si128(better);
      bestIndex = _mm_or_si128(_mm_and_si128(betterInt, _mm_set1_epi32(k)), _mm_andnot_si128(betterInt, bestIndex));
    }
    alignas(16) int32_t chosen[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(chosen), bestIndex);
    for (int lane = 0; lane < 4; ++lane) {
      // Added lane by lane, since several lanes may have chosen the same component and a joint
      // write would lose additions.
      const int k = chosen[lane];
      gmm_lanes::Accumulate(c0[i + lane], c1[i + lane], c2[i + lane], sums[k], productSums[k], counts + k);
    }
  }
  for (; i < count; ++i) {
    const int k = gmm_lanes::BestComponent(t, c0[i], c1[i], c2[i]);
    gmm_lanes::Accumulate(c0[i], c1[i], c2[i], sums[k], productSums[k], counts + k);
  }
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
