// What is version 4's own in the mean-value pre-fill (the shared class of
// photo/fill/MeanValueFill.h without its options; this file stands in for
// MeanValueFillOptions.cpp): the entry point without a quality parameter, a
// region explorer local to each labelling, and contour sums over every point
// with nothing to cancel them.
#include "engutil/clone/CloneShared.h"
#include "photo/fill/MeanValueFill.h"

namespace photo {
inline namespace VX_PHOTO_NS {

void MeanValueFill::ProcessMeanValueFillBGRA(::CloneImage source, ::CloneImage target, ::CloneMask mask) {
  FillPasses(source, target, mask);
}

void MeanValueFill::FindRegions() {
  FillRegionExplorer explorer;
  explorer.FindConnectedRegion(regions, labelMap, width, height, alignedWidth);
}

engutil::MembraneOptions MeanValueFill::Membrane() const { return engutil::MembraneOptions{}; }

}  // namespace VX_PHOTO_NS
}  // namespace photo
