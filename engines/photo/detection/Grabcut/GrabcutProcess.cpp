// The whole run of the grab-cut: the version that a variant engine replaces
// with its own form of this file.
#include <climits>

#include "photo/detection/GraphCut/TickClock.h"
#include "photo/detection/Grabcut/Grabcut.h"

namespace photo {
inline namespace VX_PHOTO_NS {

bool Grabcut::ProcessGrabcut(int iterations, bool coarseToFine) {
  {
    PAutoLock lock(m_lock);
    m_nStartTimeMs = int64_t(GetTickMilliseconds());
  }
  if (!HaveTime()) return false;
  m_bCoarseToFine = coarseToFine;
  if (!m_bModelReady) {
    if (coarseToFine) m_nBlockSize = m_nCoarseLevel < 1 ? 1 : (m_nCoarseLevel > 8 ? 8 : m_nCoarseLevel);
    SetTrimapBoundary();
    BuildGmmUseHistogram();
  }
  if (!HaveTime()) return false;
  for (int i = 0; i < iterations; ++i) {
    bool outOfTime = false;
    const int changed = RunIteration(outOfTime);
    if (outOfTime || changed == 0) break;
  }
  // A run out of time leaves the labels in the cut's 0/1 coding.
  if (!HaveTime()) return false;
  if (m_parameter.nGrabcutMode == 1) ApplyMatting();
  m_morphology.FillHoleBinary(m_pMask, m_nStride, INT_MAX);
  return HaveTime();
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
