// Version 4's forms of the two wave passes: the shared passes with the
// version-4 switches (the random-search threshold is field 27 of the tuning
// record; version 4 has no sub-sampled offsets).
#include "photo/fill/MultiScaleRefinement.h"
#include "photo/fill/RefinementSettings.h"

namespace photo {
inline namespace VX_PHOTO_NS {

void MultiScaleRefinement::PatchPropagateMV(uint8_t** planes, BlockSet* set, FillScanOrder order) {
  PatchPropagateMV(planes, set, order, false);
}

void MultiScaleRefinement::PatchRandomMatch(uint8_t** planes, BlockSet* set, FillScanOrder order) {
  PatchRandomMatch(planes, set, order, RefinementSetting::bRandomSearchThreshold(m_stFillParameter), false);
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
