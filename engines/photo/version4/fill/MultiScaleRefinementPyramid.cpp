// The version-4 pyramid of a region: the builder shared with version 5
// (RefinementPyramid.h) under version 4's layout, whose level stride is
// rounded up to 16 once more after the padding.
#include "ImagePrimitives.h"
#include "photo/fill/MultiScaleRefinement.h"
#include "photo/fill/RefinementPyramid.h"

namespace photo {
inline namespace VX_PHOTO_NS {

void MultiScaleRefinement::HierarchicalDownscaleToLow(uint8_t* const image[3], int32_t width, int32_t height,
                                                      int32_t stride, const uint8_t* mask, const uint8_t* allHole,
                                                      uint8_t* const outImage[3], int32_t lowWidth,
                                                      int32_t lowHeight, int32_t lowStride, uint8_t* outMask,
                                                      uint8_t* outAllHole, int32_t pad, int32_t interpolation,
                                                      double scale, int32_t maxLevel) {
  (void)lowStride;
  refinement::BuildPyramid(refinement::kPyramidRulesVersion4, image, width, height, stride, mask, allHole, outImage,
                           lowWidth, lowHeight, outMask, outAllHole, pad, interpolation, scale, maxLevel);
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
