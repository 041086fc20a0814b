// The whole run of the grab-cut: the version that a variant engine replaces
// with its own form of this file.
#include "photo/detection/Grabcut/Grabcut.h"

namespace photo {
inline namespace VX_PHOTO_NS {

bool Grabcut::ProcessGrabcut(int iterations, bool coarseToFine) {
  if (!BeginRun(coarseToFine)) return false;
  for (int i = 0; i < iterations; ++i) {
    bool outOfTime = false;
    const int changed = RunIteration(outOfTime);
    if (outOfTime || changed == 0) break;
  }
  return FinishRun();
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
