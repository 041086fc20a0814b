// What this engine's mean-value fill adds to the shared flow: the border
// mask ratio that thins the contour sums, the cancel flag, and the region
// explorer the object keeps (so that a cancel reaches it too).
#include "engutil/clone/CloneShared.h"
#include "photo/fill/MeanValueFill.h"

namespace photo {
inline namespace VX_PHOTO_NS {

void MeanValueFill::ProcessMeanValueFillBGRA(::CloneImage source, ::CloneImage target, ::CloneMask mask,
                                             float ratio) {
  borderMaskRatio = ratio;
  FillPasses(source, target, mask);
}

void MeanValueFillOptionState::SetCancelState(bool state) {
  cancelState.store(state, std::memory_order_relaxed);
  explorer.SetCancelState(state);
}

void MeanValueFill::FindRegions() { explorer.FindConnectedRegion(regions, labelMap, width, height, alignedWidth); }

engutil::MembraneOptions MeanValueFill::Membrane() const {
  engutil::MembraneOptions options;
  options.nPointStride = borderMaskRatio > kThinnedBorderRatio ? kThinnedPointStride : 1;
  options.pCancel = &cancelState;
  return options;
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
