// The engine's seamless clone: the utility library's mean-value clone (mask
// analysis, workers, membrane, quarter split, paste) over the engine's own
// picture records, packed B, G, R with 3 samples a pixel of 8 or 16 bits.
// The library's form of this engine keeps the 3 x 3 mean differences of
// 8-bit samples, the differences at the point of 16-bit ones and the
// confidence falling with the size of a point's difference.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engutil/clone/MeanValueClone.h"

namespace yoska {

using engutil::RECT;
using CloneMask = engutil::CloneMask;  // rcMask, nStride, pBuffer (pData)
using CloneBlendingMode = engutil::CloneBlendingMode;

// Blending modes: 1, 3 approximate weights, 2, 4 exact ones; 3 and 4 also
// lower the confidence of dark contour points. Any other value pastes the
// source unchanged.
inline constexpr CloneBlendingMode MVC_BLEND_FAST = engutil::BLENDING_PREVIEW;
inline constexpr CloneBlendingMode MVC_BLEND_EXACT = engutil::BLENDING_PRODUCTION;
inline constexpr CloneBlendingMode MVC_BLEND_FAST_LUMINANCE = engutil::BLENDING_EYE_BAG_PREVIEW;
inline constexpr CloneBlendingMode MVC_BLEND_EXACT_LUMINANCE = engutil::BLENDING_EYE_BAG_PRODUCTION;

// One picture of the clone. Of a source only nStride, nDepth and pData are
// read: its pixel (x, y) pairs with the destination's (x, y).
struct CloneImage {
  RECT rcImage;     // the area; left, top: its place in the whole image
  RECT rcValid;     // what of the destination may change, same coordinates
  int32_t nStride;  // bytes a row
  int32_t nDepth;   // 0: 8-bit samples, 1: 16-bit samples (3 a pixel, B, G, R)
  uint8_t* pData;   // first pixel
};

static_assert(sizeof(RECT) == 32 && offsetof(RECT, bottom) == 24, "RECT is four 64-bit values");
static_assert(offsetof(CloneImage, rcValid) == 32 && offsetof(CloneImage, nStride) == 64 &&
                  offsetof(CloneImage, nDepth) == 68 && offsetof(CloneImage, pData) == 72 && sizeof(CloneImage) == 80,
              "CloneImage keeps the engine's layout");
static_assert(offsetof(CloneMask, nStride) == 32 && offsetof(CloneMask, pBuffer) == 40 && sizeof(CloneMask) == 48,
              "CloneMask keeps the engine's layout");

class MeanValueClone : public engutil::MeanValueClone {
 public:
  using Base = engutil::MeanValueClone;

  // One worker per hardware thread, at least one; each on its own pool
  // unless SetThreadPool gives one.
  MeanValueClone();
  // Exactly this many workers (at least one).
  explicit MeanValueClone(WorkerCount workers) : Base(workers) {}

  // Every connected part of the mask (read with the destination's size,
  // rows mask.nStride apart) gets source + membrane, inside the part of
  // the destination's rcImage that lies in its rcValid. Nothing is written
  // when the depths differ or are neither 0 nor 1, or when a side of
  // rcImage is not within 1 ... kMaxSide.
  void ProcessMeanValueCloneBGR(CloneImage source, CloneImage destination, CloneMask mask, CloneBlendingMode mode);
  // Erodes the caller's mask in place by one pixel (over rcMask's size)
  // first; it stays eroded.
  void ProcessMeanValueCloneBGRInnerContour(CloneImage source, CloneImage destination, CloneMask mask,
                                            CloneBlendingMode mode);

  // The format code of a depth: 8U, 16U, or one that names no sample width.
  static engutil::ClonePixelFormat FormatOf(int32_t depth);
};

}  // namespace yoska
