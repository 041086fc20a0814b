/*
 * Assigns each pixel of a row to its best-scoring component and adds its colour to that
 * component's sums, which belong to the caller and are added to, not cleared. Whole groups of four
 * are scored together and the rest singly.
 */
#include <immintrin.h>

#include <cassert>
#include <cfloat>

#include "engutil/segmentation/GMM.h"
#include "engutil/segmentation/GMMLanes.h"

namespace engutil {
inline namespace VX_ENGUTIL_NS {

void GMM::LearnColorModelRow(const float* c0, const float* c1, const float* c2, int count, float* const* sums,
                             float* const* productSums, int* counts) {
  assert(m_ppGaussian[0] == nullptr || m_ppGaussian[0]->m_nDimension == 3);
  if (!m_bTableReady) InitialGmmTable();
  const GMMTable& t = m_table;
  constexpr bool kNeedDeterminant = !settings::kGmmRowLearnerWeightOnly;
  const int groupEnd = count > 0 ? count / 4 * 4 : 0;
  int i = 0;
  for (; i < groupEnd; i += 4) {
    const __m128 x0 = _mm_loadu_ps(c0 + i), x1 = _mm_loadu_ps(c1 + i), x2 = _mm_loadu_ps(c2 + i);
    alignas(16) int32_t chosen[4];
    gmm_lanes::BestComponentFour<kNeedDeterminant>(t, x0, x1, x2, chosen);
    for (int lane = 0; lane < 4; ++lane) {
      const int k = chosen[lane];
      // The adds stay scalar because two lanes may choose the same component, and they run in
      // pixel order, so the float sums round as a one-by-one pass would.
      gmm_lanes::Accumulate(c0[i + lane], c1[i + lane], c2[i + lane], sums[k], productSums[k], counts + k);
    }
  }
  for (; i < count; ++i) {
    const int k = gmm_lanes::BestComponent<kNeedDeterminant>(t, c0[i], c1[i], c2[i]);
    gmm_lanes::Accumulate(c0[i], c1[i], c2[i], sums[k], productSums[k], counts + k);
  }
}

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
