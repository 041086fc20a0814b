// The whole run of the grab-cut: the version that a variant engine replaces
// with its own form of this file.
#include "engutil/segmentation/Grabcut.h"
#include "engutil/segmentation/SegmentationSettings.h"

namespace engutil {
inline namespace VX_ENGUTIL_NS {

bool Grabcut::ProcessGrabcut(int iterations, bool coarseToFine) {
  return ProcessGrabcut(iterations, coarseToFine, false);
}

bool Grabcut::ProcessGrabcut(int iterations, bool coarseToFine, bool useProtect) {
  // Before Initialize there are no planes to label.
  if constexpr (settings::kSegmentationReportsFailure)
    if (!m_pMask) return false;
  m_bCutFailed = false;
  // A mask the last run already turned into 255/0 would be decremented
  // again by the finish (255 to 254, 0 to 255): the run starts from its
  // 0/1 labels.
  if constexpr (settings::kGrabcutRepeatableRun) RestoreCutLabels();
  m_bUseProtect = settings::kGrabcutProtectPlane && useProtect;
  m_nProtectDepth = 0;
  const bool seeding = !m_bModelReady;
  if (!BeginRun(coarseToFine)) return false;
  if constexpr (settings::kGrabcutProtectPlane)
    if (seeding && m_bUseProtect && !MeasureProtectDepth()) {
      m_bCutFailed = true;  // as a cut out of memory
      return false;
    }
  for (int i = 0; i < iterations; ++i) {
    bool outOfTime = false;
    const int changed = RunIteration(outOfTime);
    if (outOfTime || changed == 0) break;
  }
  if (m_bCutFailed) return false;
  return FinishRun();
}

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
