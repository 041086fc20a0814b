// Version 5's level passes: the shared inpaint and refine passes without
// the degenerate fill (a level with no known pixel to search is searched
// as any other; the searches end when their draws find none), and the
// refine pass's random matches over every block (no cost threshold).
#include "photo/fill/MultiScaleRefinement.h"

namespace photo {
inline namespace VX_PHOTO_NS {

namespace {

constexpr MultiScaleRefinement::PassRules kVersion5Rules{false, false};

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
