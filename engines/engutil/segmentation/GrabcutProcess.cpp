// The whole run of the grab-cut: the version that a variant engine replaces
// with its own form of this file.
#include "engutil/segmentation/Grabcut.h"

namespace engutil {
inline namespace VX_ENGUTIL_NS {

bool Grabcut::ProcessGrabcut(int iterations, bool coarseToFine) {
  if (!BeginRun(coarseToFine)) return false;
  for (int i = 0; i < iterations; ++i) {
    bool outOfTime = false;
    const int changed = RunIteration(outOfTime);
    if (outOfTime || changed == 0) break;
  }
  return FinishRun();
}

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
