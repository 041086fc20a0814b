// The whole run of the grab-cut in the version-5 engine: the iterations are
// repeated RefineOnce calls, which end the loop when the budget is spent, the
// picture has no rows or no label changed.
#include "photo/detection/Grabcut/Grabcut.h"

namespace photo {
inline namespace VX_PHOTO_NS {

bool Grabcut::ProcessGrabcut(int iterations, bool coarseToFine) {
  if (!BeginRun(coarseToFine)) return false;
  for (int i = 0; i < iterations; ++i)
    if (RefineOnce() == 0) break;
  return FinishRun();
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
