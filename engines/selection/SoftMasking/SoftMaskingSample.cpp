// The sample images of the current workspace, rebuilt on their own.
#include "selection/SoftMasking/SoftMasking.h"

namespace kelto {

void SoftMasking::PrepareSampleImageForMatting(QvSize, const QvImage*) {
  // Without its images the workspace keeps whatever samples it had; the
  // shortage shows in the memory mark the run answers.
  if (BuildSampleImages() != S_OK) m_bWorkspaceMemoryFailed = true;
}

}  // namespace kelto
