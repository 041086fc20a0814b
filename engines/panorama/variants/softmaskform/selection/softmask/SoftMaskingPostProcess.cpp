// The post-processing of one run's matting in the panorama's soft masking,
// in place of the shared softmask/SoftMaskingPostProcess.cpp: the guided
// filter's refinement over the pixels the stroke mask marks (exactly 255 at
// the workspace size); no hole filling.
#include <memory>

#include "engutil/image/QvImage.h"
#include "selection/softmask/SoftMasking.h"

namespace VX_SELECTION_NS {

void SoftMasking::PostProcessingOfMatting() {
  // Without a workspace (no run yet, or its build failed) there is no alpha
  // to read or write.
  if (!m_bGuidedFiltering || !m_pWorkAlpha || !m_pWorkImage || !m_pWorkForeground) return;
  const auto release = [](QvImage* image) { engutil::qvReleaseImage(&image); };
  std::unique_ptr<QvImage, decltype(release)> area(engutil::qvCreateImage(m_sizeWorkspace, 8, 1), release);
  // A region that cannot be had fails the run rather than leave it
  // unrefined as a success.
  if (!area) {
    m_bWorkspaceMemoryFailed = true;
    return;
  }
  SetStrokeMask(area.get(), 0.0f, kAddAreaValues);
  if (!RefineAlphaByGuidedFilter(area.get())) m_bWorkspaceMemoryFailed = true;
}

}  // namespace VX_SELECTION_NS
