/*
 * Copies each Gaussian's parameters into the model's table, repeated four times, so that one
 * aligned load gives all four pixel lanes the same component.
 */
#include <cassert>

#include "photo/detection/GMM/GMM.h"

namespace photo {
inline namespace VX_PHOTO_NS {

void GMM::InitialGmmTable() {
  assert(m_table.m_nComponentCount >= m_nComponentCount);
  for (int k = 0; k < m_nComponentCount; ++k) {
    const Gaussian& g = *m_ppGaussian[k];
    const float* mean = g.m_pfMean;
    const float* inv = g.m_pfInverse;
    // The off-diagonal terms are doubled because the symmetric quadratic form meets each of them
    // twice, so entries 3, 6 and 7 of the inverse need no reading.
    const float values[GMMTable::kArrayCount] = {
        mean[0],    mean[1],       mean[2], inv[0], 2.0f * inv[1], 2.0f * inv[2], inv[4], 2.0f * inv[5], inv[8],
        g.m_fLogRootDeterminant, g.m_fWeight, g.m_fDeterminant, g.m_fRootDeterminant};
    float** arrays = m_table.Arrays();
    for (int a = 0; a < GMMTable::kArrayCount; ++a)
      for (int lane = 0; lane < 4; ++lane) arrays[a][4 * k + lane] = values[a];
  }
  m_bTableReady = true;
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
