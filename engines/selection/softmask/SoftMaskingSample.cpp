// The sample images of the current workspace, rebuilt on their own.
#include "selection/softmask/SoftMasking.h"

namespace VX_SELECTION_NS {

void SoftMasking::PrepareSampleImageForMatting(QvSize, const QvImage*) {
  // Without its images the workspace keeps whatever samples it had; the
  // shortage shows in the memory mark the run answers.
  if (BuildSampleImages() != S_OK) m_bWorkspaceMemoryFailed = true;
}

}  // namespace VX_SELECTION_NS
