// Version 6's way down of a region: its pyramid builder of the working
// level, and its rules for the shared descent
// (MultiScaleRefinementDescentSteps.cpp).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/ImagePrimitives.h"
#include "photo/fill/MultiScaleRefinement.h"
#include "photo/fill/RefinementLevelTools.h"
#include "engutil/memory/MemoryManager.h"

namespace photo {
// Takes a padded region down to its working size by one of two routes. The first builds the colour
// planes, mask and excluded map level by level, each from the level before it, holds two levels at
// a time and copies the last one out. The second builds nothing itself: it fills in a set of rules
// and gives them, with the level sizes, to Descend, which runs the walk. Both routes take their
// sizes from LevelSizes.
inline namespace VX_PHOTO_NS {

namespace {

}  // namespace

// Input and output pointers address the start of the padded buffers, not pixel (0, 0). Each input
// must hold bytesOf(height, stride) bytes, since that much is copied whole. lowStride is ignored:
// the outputs are written with the last level's own stride, so they must be sized and read by it.
// With an empty level list the outputs receive the inputs unchanged.
void MultiScaleRefinement::HierarchicalDownscaleToLow(uint8_t* const image[3], int32_t width, int32_t height,
                                                      int32_t stride, const uint8_t* mask, const uint8_t* excluded,
                                                      uint8_t* const outImage[3], int32_t lowWidth,
                                                      int32_t lowHeight, int32_t lowStride, uint8_t* outMask,
                                                      uint8_t* outExcluded, int32_t pad, int32_t interpolation,
                                                      double scale, int32_t maxLevel) {
  (void)lowStride;
  const std::vector<RefinementLevelSize> sizes =
      LevelSizes(width, height, lowWidth, lowHeight, pad, scale, maxLevel);
  auto bytesOf = [pad](int32_t h, int32_t s) { return uint64_t(refinement::Align16(h) + 2 * pad) * uint64_t(s); };
  // Buffers 0-2 planes, 3 mask, 4 excluded map: the previous level's and
  // the current one's.
  const uint64_t firstBytes = bytesOf(height, stride);
  std::vector<std::unique_ptr<refinement::PaddedBuffer>> previous, current;
  const uint8_t* inputs[5] = {image[0], image[1], image[2], mask, excluded};
  for (const uint8_t* input : inputs) {
    previous.push_back(std::make_unique<refinement::PaddedBuffer>(firstBytes));
    std::memcpy(previous.back()->data, input, size_t(firstBytes));
  }
  int32_t pw = width, ph = height, ps = stride;
  for (const RefinementLevelSize& level : sizes) {
    const int32_t w = level.nWidth, h = level.nHeight, s = level.nStride;
    const uint64_t bytes = bytesOf(h, s);
    current.clear();
    for (int k = 0; k < 5; ++k) {
      current.push_back(std::make_unique<refinement::PaddedBuffer>(bytes));
      std::memset(current.back()->data, 0, size_t(bytes));
    }
    // Steps over the top padding rows and the left padding: with pad 16 and stride 160 pixel (0,
    // 0) lies 16 * 160 + 16 = 2576 bytes in.
    auto inner = [pad](uint8_t* buffer, int32_t st) { return buffer + int64_t(pad) * st + pad; };
    for (int k = 0; k < 3; ++k) {
      ResizeImage(inner(previous[k]->data, ps), pw, ph, ps, inner(current[k]->data, s), w, h, s, interpolation);
      PadImage(current[k]->data, w, h, s, pad);
    }
    uint8_t* levelMask = inner(current[3]->data, s);
    const uint8_t* prevMask = inner(previous[3]->data, ps);
    refinement::DownScaleMask(prevMask, pw, ph, ps, levelMask, w, h, s);
    // Takes both the finer mask and the freshly scaled one, so it must follow DownScaleMask and
    // precede PadImage, which has to see the final mask. The excluded map below is only scaled.
    MaskRegenerate(prevMask, levelMask, pw, ph, ps, w, h, s);
    PadImage(current[3]->data, w, h, s, pad);
    refinement::DownScaleMask(inner(previous[4]->data, ps), pw, ph, ps, inner(current[4]->data, s), w, h, s);
    PadImage(current[4]->data, w, h, s, pad);
    // The finished level becomes the next source; the older one now sits in current and is dropped
    // by the next clear.
    std::swap(previous, current);
    pw = w, ph = h, ps = s;
  }
  const uint64_t lowBytes = bytesOf(ph, ps);
  for (int k = 0; k < 3; ++k) std::memcpy(outImage[k], previous[k]->data, size_t(lowBytes));
  std::memcpy(outMask, previous[3]->data, size_t(lowBytes));
  std::memcpy(outExcluded, previous[4]->data, size_t(lowBytes));
}

void MultiScaleRefinement::HierarchicalHighToLow(uint8_t** image, int32_t width, int32_t height, int32_t stride,
                                                 uint8_t* mask, uint8_t* excluded, uint8_t** lowImage,
                                                 int32_t lowWidth, int32_t lowHeight, int32_t lowStride,
                                                 uint8_t* lowMask, uint8_t* lowExcluded, int32_t pad, double scale,
                                                 bool refineUpward) {
  (void)lowExcluded;
  DescentRules rules;
  // The mask rule and the upper-level rule are plain switches read by Descend; the resize rule
  // forwards the interpolation Descend chooses.
  rules.bRegenerateWholeLevelMask = true;
  rules.bUpperLevelsByRegionFlag = false;
  rules.resizePlane = [](const uint8_t* source, int32_t sw, int32_t sh, int32_t ss, uint8_t* target, int32_t tw,
                         int32_t th, int32_t ts, int32_t interpolation) {
    ResizeImage(source, sw, sh, ss, target, tw, th, ts, interpolation);
  };
  Descend(image, width, height, stride, mask, excluded, lowImage, lowWidth, lowHeight, lowStride, lowMask, pad, scale,
          refineUpward, LevelSizes(width, height, lowWidth, lowHeight, pad, scale), rules);
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
