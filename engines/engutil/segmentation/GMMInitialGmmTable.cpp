/*
 * Copies each Gaussian's scoring values into the flat table, repeating every value in four
 * neighbouring lanes so that one aligned SSE load fetches it for four pixels.
 */
#include <cassert>

#include "engutil/segmentation/GMM.h"

namespace engutil {
inline namespace VX_ENGUTIL_NS {

void GMM::InitialGmmTable() {
  assert(m_table.m_nComponentCount >= m_nComponentCount);
  float** arrays = m_table.Arrays();
  for (int k = 0; k < m_nComponentCount; ++k) {
    float values[GMMTable::kArrayCount];
    TableValues(*m_ppGaussian[k], values);
    for (int a = 0; a < GMMTable::kArrayCount; ++a)
      for (int lane = 0; lane < 4; ++lane) arrays[a][4 * k + lane] = values[a];
  }
  m_bTableReady = true;
}

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
