// Version 5's level passes: the shared inpaint and refine passes without
// the degenerate fill (a level with no known pixel to search is searched
// as any other; the searches end when their draws find none). The refine
// pass's random matches search only the blocks whose cost is above the
// random-search threshold: version 5's tuning record switches it on by
// default, and the record this engine carries has no switch to turn it
// off.
#include "photo/fill/MultiScaleRefinement.h"

namespace photo {
inline namespace VX_PHOTO_NS {

namespace {

constexpr MultiScaleRefinement::PassRules kVersion5Rules{false, true};

}  // namespace

void MultiScaleRefinement::FillImageInpaint(uint8_t** planes, int32_t width, int32_t height, int32_t stride,
                                            uint8_t* mask, int32_t maskStride, int32_t pad) {
  InpaintLevel(planes, width, height, stride, mask, maskStride, pad, kVersion5Rules);
}

void MultiScaleRefinement::FillImageRefine(uint8_t** planes, int32_t width, int32_t height, int32_t stride,
                                           uint8_t* mask, int32_t maskStride, int32_t pad) {
  RefineLevel(planes, width, height, stride, mask, maskStride, pad, kVersion5Rules);
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
