// The version-5 way down of a region: the pyramid builder (the form that
// versions 5 and 4 share, RefinementPyramid.h) and the shared descent
// (MultiScaleRefinementDescentSteps.cpp, with the region entry) under
// version 5's rules: no whole-level mask rebuilt, upper levels left
// unfilled while m_bCoarseLevelsOnly is set, the level planes resized by
// the pyramid's resize.
#include <vector>

#include "platform/ImagePrimitives.h"
#include "photo/fill/MultiScaleRefinement.h"
#include "photo/fill/RefinementPyramid.h"

namespace photo {
inline namespace VX_PHOTO_NS {

void MultiScaleRefinement::HierarchicalDownscaleToLow(uint8_t* const image[3], int32_t width, int32_t height,
                                                      int32_t stride, const uint8_t* mask, const uint8_t* excluded,
                                                      uint8_t* const outImage[3], int32_t lowWidth,
                                                      int32_t lowHeight, int32_t lowStride, uint8_t* outMask,
                                                      uint8_t* outExcluded, int32_t pad, int32_t interpolation,
                                                      double scale, int32_t maxLevel) {
  (void)lowStride;
  refinement::BuildPyramid(refinement::kPyramidRulesVersion5, image, width, height, stride, mask, excluded,
                           outImage, lowWidth, lowHeight, outMask, outExcluded, pad, interpolation, scale, maxLevel);
}

void MultiScaleRefinement::HierarchicalHighToLow(uint8_t** image, int32_t width, int32_t height, int32_t stride,
                                                 uint8_t* mask, uint8_t* excluded, uint8_t** lowImage,
                                                 int32_t lowWidth, int32_t lowHeight, int32_t lowStride,
                                                 uint8_t* lowMask, uint8_t* lowExcluded, int32_t pad, double scale,
                                                 bool refineUpward) {
  (void)lowExcluded;
  std::vector<RefinementLevelSize> sizes;
  for (const refinement::PyramidLevel& level : refinement::PyramidLevels(
           width, height, lowWidth, lowHeight, pad, scale, refinement::kPyramidRulesVersion5))
    sizes.push_back(RefinementLevelSize{level.nWidth, level.nHeight, level.nStride});
  DescentRules rules;
  rules.bRegenerateWholeLevelMask = false;
  rules.bUpperLevelsByRegionFlag = true;
  rules.resizePlane = refinement::ResizePyramidPlane;
  Descend(image, width, height, stride, mask, excluded, lowImage, lowWidth, lowHeight, lowStride, lowMask, pad, scale,
          refineUpward, sizes, rules);
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
