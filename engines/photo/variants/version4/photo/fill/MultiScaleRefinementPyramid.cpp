// The version-4 pyramid of a region: the builder shared with version 5
// (RefinementPyramid.h) under version 4's layout, whose level stride is
// rounded up to 16 once more after the padding; and the version-4 way down,
// the shared descent (MultiScaleRefinementDescentSteps.cpp) under version
// 4's rules.
//
// The version-4 driver and the shared descent, step by step:
// - levels, factors and sizes: the same rule (RefinementPyramid.h), with
//   version 4's level stride;
// - the upper levels are stopped by field 31 of the tuning record, which
//   the region entry sets from the algorithm (m_bCoarseLevelsOnly), as in
//   version 5 (the rule bUpperLevelsByRegionFlag); below 1,200 pixels and
//   where the region selection marks pixels, as in version 5;
// - the low-resolution structure and connected maps and, with the
//   low-resolution match switch (field 29, read through RefinementSetting),
//   the initial offsets and the reseed: the same steps (the estimator is
//   the object's own, on the object's pool, not a local one);
// - level planes from the level above by the pyramid's resize (8 taken as
//   2 for an exact halving), offsets nearest-neighbour, both scaled by the
//   width ratio where valid, no whole-level mask rebuilt: as in version 5;
// - the working level's fill reads the running all-hole map carried from
//   the level above, as the upper levels do (bWorkingLevelOnLevelCopy
//   false; version 5 gives it the level's copy);
// - the one-level way back: level 0 copied back, the block set made at
//   full resolution with level 0's offsets, level kind 4 on a private copy
//   of the all-hole map (the caller's map stays as it was);
// - times by the wall clock in milliseconds (the text's clock() counts
//   processor time);
// - the per-level buffers a failed run allocated are freed before the
//   failure goes on (the text keeps them for the next run; both leave
//   nothing behind).
#include <algorithm>
#include <vector>

#include "platform/ImagePrimitives.h"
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

// The region's progress: stage 1 the region's start, 2 an upper level, 3
// the lowest level, 0 done; each reading inside a stage one step further,
// up to the stage's ceiling (read under the fill manager's lock).
void MultiScaleRefinement::ResetProgress() {
  m_nProgressStage.store(1, std::memory_order_relaxed);
  m_nLastProgressStage = 0;
  m_nProgressTick = 0;
}

void MultiScaleRefinement::QueryProgress(int& percent) {
  static constexpr int32_t kStart[5] = {100, 0, 5, 30, 45}, kCeiling[5] = {100, 4, 29, 44, 69};
  const int32_t stage = m_nProgressStage.load(std::memory_order_relaxed);
  const int32_t n = stage == m_nLastProgressStage ? m_nProgressTick + 1 : 0;
  m_nProgressTick = n;
  m_nLastProgressStage = stage;
  if (stage >= 0 && stage < 5)
    percent = stage == 0 ? 100 : std::min(n + kStart[stage], kCeiling[stage]);
  else
    percent = std::min(n + 70, 99);
}

void MultiScaleRefinement::HierarchicalHighToLow(uint8_t** image, int32_t width, int32_t height, int32_t stride,
                                                 uint8_t* mask, uint8_t* allHole, uint8_t** lowImage,
                                                 int32_t lowWidth, int32_t lowHeight, int32_t lowStride,
                                                 uint8_t* lowMask, uint8_t* lowAllHole, int32_t pad, double scale,
                                                 bool refineUpward) {
  (void)lowAllHole;
  m_stFillParameter.bAlgorithmSet = m_bCoarseLevelsOnly;
  std::vector<RefinementLevelSize> sizes;
  for (const refinement::PyramidLevel& level : refinement::PyramidLevels(
           width, height, lowWidth, lowHeight, pad, scale, refinement::kPyramidRulesVersion4))
    sizes.push_back(RefinementLevelSize{level.nWidth, level.nHeight, level.nStride});
  DescentRules rules;
  rules.bRegenerateWholeLevelMask = false;
  rules.bUpperLevelsByRegionFlag = true;
  rules.resizePlane = refinement::ResizePyramidPlane;
  rules.bWorkingLevelOnLevelCopy = false;
  Descend(image, width, height, stride, mask, allHole, lowImage, lowWidth, lowHeight, lowStride, lowMask, pad, scale,
          refineUpward, sizes, rules);
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
