// Version 6's level passes: the shared inpaint and refine passes with a
// level that has no known pixel to search filled by the degenerate fill,
// and the refine pass's random matches restricted by the cost threshold.
#include "photo/fill/MultiScaleRefinement.h"

namespace photo {
inline namespace VX_PHOTO_NS {

namespace {

constexpr MultiScaleRefinement::PassRules kVersion6Rules{true, true};

}  // namespace

void MultiScaleRefinement::FillImageInpaint(uint8_t** planes, int32_t width, int32_t height, int32_t stride,
                                            uint8_t* mask, int32_t maskStride, int32_t pad) {
  InpaintLevel(planes, width, height, stride, mask, maskStride, pad, kVersion6Rules);
}

void MultiScaleRefinement::FillImageRefine(uint8_t** planes, int32_t width, int32_t height, int32_t stride,
                                           uint8_t* mask, int32_t maskStride, int32_t pad) {
  RefineLevel(planes, width, height, stride, mask, maskStride, pad, kVersion6Rules);
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
