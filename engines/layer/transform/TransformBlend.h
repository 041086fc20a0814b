// The transform-and-blend members: each target pixel of a block mapped back
// through the inverse matrix into the source, sampled there and blended by
// one mode. The skeleton is written once over the blend tool's mode classes;
// the per-pixel compositing is the blend tool's frame (layer over base, no
// style). Included by files built without contraction, so that the mapped
// positions are the same in every member.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#include "layer/blend/BlendFrame.h"
#include "layer/transform/TransformTool.h"

namespace Dorvik {
inline namespace VX_LAYER_NS {
namespace transform_blend {

// The low 32 bits of a record value, as the members read the block.
static VX_LAYER_INLINE int64_t Low32(long v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); }

static VX_LAYER_INLINE const uint8_t* SourceAt(const BufferData& b, int64_t x, int64_t y) {
  return b.pBuffer + y * static_cast<int64_t>(b.nStride) + x * b.nChannelNumber;
}

static VX_LAYER_INLINE uint8_t* TargetAt(const BufferData& b, int64_t x, int64_t y) {
  return b.pBuffer + y * static_cast<int64_t>(b.nStride) + x * b.nChannelNumber;
}

// One sample s onto one four-channel target pixel d at 0 to 256 opacity.
template <class Mode>
static VX_LAYER_INLINE void CompositeOne(const uint8_t* s, uint8_t* d, int opacity) {
  frame::PlainPixel<Mode>(s, d, d, opacity);
}

// The translation path's one source offset for every block of a call:
// target (x, y) reads source (x + dx, y + dy). Taken from the translation
// alone, rounded down, and not from each block's truncated left + m12:
// where that sum is negative (a block at column 0 under a translation of
// -0.4) truncation toward zero would give the first block an offset one
// column larger than its neighbours' and repeat a source column at the seam;
// for sums of zero or more both give the same offset. False when the offset
// is not finite or lies beyond any buffer (every pixel then stays as it is),
// where converting it would be undefined.
static VX_LAYER_INLINE bool TranslationOffset(const double* m, int64_t& dx, int64_t& dy) {
  const double fx = std::floor(m[12]), fy = std::floor(m[13]);
  const double limit = 4611686018427387904.0;  // 2^62
  if (!(fx > -limit && fx < limit && fy > -limit && fy < limit)) return false;
  dx = static_cast<int64_t>(fx);
  dy = static_cast<int64_t>(fy);
  return true;
}

// The block's columns [first, end) whose translated source column lies in
// the source's rectangle, for the offset dx. Empty when first >= end.
// The translation path reads only inside the source's rectangle, as the
// general path does: the work rectangle is the rounded box of the mapped
// source, and the translation test lets a small scale, shear or perspective
// term through, so a block's edge can lie a pixel beyond the source (a
// forward translation of 0.4 gives a box from column 0 and the offset -1),
// and the read there would fall before or past the source's pixels. Target
// pixels without a source pixel are left as they are.
static VX_LAYER_INLINE void InsideColumns(const Rect& roi, int64_t left, int64_t right, int64_t dx, int64_t& first,
                                          int64_t& end) {
  first = left;
  end = right;
  if (Low32(roi.left) - dx > first) first = Low32(roi.left) - dx;
  if (Low32(roi.right) - dx < end) end = Low32(roi.right) - dx;
}

static VX_LAYER_INLINE bool InsideRow(const Rect& roi, int64_t y, int64_t dy) {
  return y + dy >= Low32(roi.top) && y + dy < Low32(roi.bottom);
}

// The source's rectangle as doubles, for the general path's inside test.
// (Plain data and static functions only: the SSE4.1 members include this
// header too, and nothing in it may be emitted as one shared copy.)
struct SourceBox {
  double L, T, R, B;
};

static VX_LAYER_INLINE SourceBox BoxOf(const Rect& r) {
  return {static_cast<double>(Low32(r.left)), static_cast<double>(Low32(r.top)),
          static_cast<double>(Low32(r.right)), static_cast<double>(Low32(r.bottom))};
}

// False for a NaN position.
static VX_LAYER_INLINE bool Inside(const SourceBox& b, double u, double v) {
  return b.L <= u && u < b.R && b.T <= v && v < b.B;
}

// The source position of target pixel (x, y), in this grouping.
static VX_LAYER_INLINE void MapBack(const double* m, double x, double y, double& u, double& v) {
  const double r = 1.0 / ((m[7] * y + m[15]) + m[3] * x);
  u = ((m[4] * y + m[12]) + m[0] * x) * r;
  v = ((m[5] * y + m[13]) + m[1] * x) * r;
}

// A mask row of the translation path: the inside part copied (the first
// byte of each source pixel where the source has several).
static VX_LAYER_INLINE void CopyMaskRow(const BufferData& src, BufferData& dst, int64_t y, int64_t first, int64_t end,
                                        int64_t dx, int64_t dy) {
  const uint8_t* s = SourceAt(src, first + dx, y + dy);
  uint8_t* d = TargetAt(dst, first, y);
  if (src.nChannelNumber == 1) {
    std::memcpy(d, s, static_cast<size_t>(end - first));
    return;
  }
  for (int64_t x = first; x < end; ++x, s += src.nChannelNumber) *d++ = *s;
}

// The general path's mask target: Bilinear straight into the target.
static VX_LAYER_INLINE void SampleMaskBlock(const BufferData& src, BufferData& dst, int64_t left, int64_t top,
                                            int64_t right, int64_t bottom, const double* m,
                                            const CInterpolator& interp) {
  const SourceBox box = BoxOf(src.rectROI);
  for (int64_t y = top; y < bottom; ++y) {
    for (int64_t x = left; x < right; ++x) {
      double u, v;
      MapBack(m, static_cast<double>(x), static_cast<double>(y), u, v);
      if (!Inside(box, u, v)) continue;
      interp.Bilinear(src.pBuffer, src.nStride, src.nChannelNumber, src.rectROI, u, v, TargetAt(dst, x, y));
    }
  }
}

// One target pixel of the general path: sampled into a zeroed sample and
// composited; left alone outside the source.
template <class Mode>
static VX_LAYER_INLINE void SampleOne(const BufferData& src, BufferData& dst, const SourceBox& box, int64_t x,
                                      int64_t y, const double* m, const CInterpolator& interp, int opacity) {
  double u, v;
  MapBack(m, static_cast<double>(x), static_cast<double>(y), u, v);
  if (!Inside(box, u, v)) return;
  uint8_t sample[4] = {0, 0, 0, 0};
  interp.Bicubic_BGRA(src.pBuffer, src.nStride, src.nChannelNumber, src.rectROI, u, v, sample);
  CompositeOne<Mode>(sample, TargetAt(dst, x, y), opacity);
}

}  // namespace transform_blend

template <class Mode>
int CTransformTool::Process_TransformBlend(void* argument, int* result) {
  using namespace transform_blend;
  const TransformTaskParam& task = *static_cast<const TransformTaskParam*>(argument);
  const BufferData& src = *task.pBufSrc;
  BufferData& dst = *task.pBufDst;
  const double* m = task.InverseMatrix;
  const int opacity = task.nScaledOpacity;
  const int64_t left = Low32(task.rectBlock.left), top = Low32(task.rectBlock.top);
  const int64_t right = Low32(task.rectBlock.right), bottom = Low32(task.rectBlock.bottom);
  const bool mask = dst.nChannelNumber == 1;

  if (transform_tool::IsPureTranslation(m)) {
    int64_t dx = 0, dy = 0;
    if (TranslationOffset(m, dx, dy)) {
      int64_t first, end;
      InsideColumns(src.rectROI, left, right, dx, first, end);
      for (int64_t y = top; y < bottom && first < end; ++y) {
        if (!InsideRow(src.rectROI, y, dy)) continue;
        if (mask) {
          CopyMaskRow(src, dst, y, first, end, dx, dy);
          continue;
        }
        const uint8_t* s = SourceAt(src, first + dx, y + dy);
        uint8_t* d = TargetAt(dst, first, y);
        for (int64_t x = first; x < end; ++x, s += 4, d += 4) CompositeOne<Mode>(s, d, opacity);
      }
    }
  } else if (mask) {
    SampleMaskBlock(src, dst, left, top, right, bottom, m, *task.pInterpolator);
  } else {
    const SourceBox box = BoxOf(src.rectROI);
    for (int64_t y = top; y < bottom; ++y)
      for (int64_t x = left; x < right; ++x) SampleOne<Mode>(src, dst, box, x, y, m, *task.pInterpolator, opacity);
  }
  *result = S_OK;
  return S_OK;
}

}  // namespace VX_LAYER_NS
}  // namespace Dorvik
