#include "selection/graphcut/GrabcutMorphology.h"

#include <algorithm>
#include <cstring>

#include "engutil/image/ImagePrimitiveCalls.h"
#include "engutil/morphology/MorphologyTool.h"
#include "selection/image/SelectionImage.h"

namespace kelto {

namespace {

// The rolling 3 x 3 window keeps three scratch rows; lower regions use one
// scratch row per image row.
constexpr int kScratchRows = 3;

int SquareMorphology(bool dilate, const Ipp8u* src, int srcStep, Ipp8u* dst, int dstStep, IppiSize roi, int k) {
  if (!src || !dst || roi.width <= 0 || roi.height <= 0 || k <= 0 || k % 2 == 0) return -1;
  if (roi.width >= k && roi.height >= k)
    return dilate ? engutil::ippiSafeDilate(src, srcStep, dst, dstStep, roi, k)
                  : engutil::ippiSafeErode(src, srcStep, dst, dstStep, roi, k);
  if (srcStep < roi.width || dstStep < roi.width) return -1;
  // Everything is had before the destination is touched, so a refusal
  // leaves it as it was.
  TqAutoPtr<Ipp8u> scratch;
  if (!scratch.Allocate(size_t(dstStep) * size_t(std::max(roi.height, kScratchRows)))) return -1;
  try {
    engutil::MorphologyTool tool;
    for (int y = 0; y < roi.height; ++y) {
      const Ipp8u* from = src + ptrdiff_t(y) * srcStep;
      Ipp8u* to = dst + ptrdiff_t(y) * dstStep;
      if (from != to) std::memmove(to, from, size_t(roi.width));
    }
    // k / 2 passes of the clipped 3 x 3 window compose to the clipped
    // k x k one. (The tool's 5 x 5 pass gives the 3 x 3 result on a line one
    // pixel wide, so it is not used here.)
    for (int i = 0; i < k / 2; ++i) {
      if (dilate)
        tool.LocalMaxFilter3x3(dst, dst, scratch.get(), roi.height, roi.width, dstStep);
      else
        tool.LocalMinFilter3x3(dst, dst, scratch.get(), roi.height, roi.width, dstStep);
    }
  } catch (...) {
    // Only the tool's construction can throw, before the first write.
    return -1;
  }
  return 0;
}

}  // namespace

int tq_SafeDilate(const Ipp8u* src, int srcStep, Ipp8u* dst, int dstStep, IppiSize roi, int k) {
  return SquareMorphology(true, src, srcStep, dst, dstStep, roi, k);
}

int tq_SafeErode(const Ipp8u* src, int srcStep, Ipp8u* dst, int dstStep, IppiSize roi, int k) {
  return SquareMorphology(false, src, srcStep, dst, dstStep, roi, k);
}

}  // namespace kelto
