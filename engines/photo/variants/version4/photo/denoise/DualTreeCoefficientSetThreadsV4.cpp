// The workers of the coefficient set in this engine: made once, by the
// first call (the constructor's); later calls keep them.
#include "photo/multiscale/DualTreeCoefficientSet.h"

#include "engutil/host/CpuCount.h"

namespace photo {
inline namespace VX_PHOTO_NS {

void DualTreeCoefficientSet::InitializeThread() {
  if (m_nShellCount != 0) return;
  const int n = engutil::g_cpu_count.GetSuggestedThreadNumber();
  MakeWorkers<CoefficientThreadParameter>(
      n, DualTreeCoefficientSetMultiCore,
      [this](CoefficientThreadParameter& record, int i) {
        record.nThreadIndex = i;
        record.pOwner = this;
      },
      m_pThreadParam, m_pThreadShell);
  m_nShellCount = n;
  m_nUsedThreadNumber = n;
  if (m_pThreadPool)
    for (int i = 0; i < n; ++i) m_pThreadShell[i].SetThreadPool(m_pThreadPool);
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
