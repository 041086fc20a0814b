// The workers of the coefficient set, made afresh on every call.
#include "photo/multiscale/DualTreeCoefficientSet.h"

#include "engutil/host/CpuCount.h"

namespace photo {
inline namespace VX_PHOTO_NS {

void DualTreeCoefficientSet::InitializeThread() {
  const int n = engutil::g_cpu_count.GetSuggestedThreadNumber();
  // Both arrays are made before a member changes, so a failed allocation leaves the previous
  // workers and records intact.
  auto params = std::make_unique<CoefficientThreadParameter[]>(size_t(n));
  auto shells = std::make_unique<PThreadControlShell[]>(size_t(n));
  m_pThreadShell.reset();
  m_pThreadParam = std::move(params);
  m_pThreadShell = std::move(shells);
  m_nShellCount = n;
  for (int i = 0; i < n; ++i) {
    m_pThreadParam[i].nThreadIndex = i;
    // The records keep this address, so the set must not move while its shells exist; copying is
    // deleted for that reason.
    m_pThreadParam[i].pOwner = this;
    m_pThreadShell[i].CreateThread_Run(DualTreeCoefficientSetMultiCore, &m_pThreadParam[i]);
  }
  m_nUsedThreadNumber = n;
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
