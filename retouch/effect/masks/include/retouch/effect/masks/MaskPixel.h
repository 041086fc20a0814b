// What every masked effect does at a pixel: read a mask sample, weight an
// amount by it, and keep the pixel's hue after its channels were changed.
#pragma once

#include <algorithm>
#include <cstdint>

#include "definitions/BufferDescriptors.h"
#include "platform/VxResult.h"
#include "imaging/tone/ChannelOrder.h"

// The sample of a mask at (row, column): nBytes bytes, first byte lowest.
inline int MaskSampleAt(const tagBufferData& mask, int nBytes, int nRow, int nColumn) {
  const BYTE* p = static_cast<const BYTE*>(mask.pBuffer) + static_cast<int64_t>(nRow) * mask.nStride +
                  static_cast<int64_t>(nColumn) * nBytes;
  int g = 0;
  for (int b = nBytes - 1; b >= 0; --b) g = (g << 8) | p[b];
  return g;
}

// An amount weighted by a sample of a mask whose full value is nBoundary,
// rounded to nearest with the division truncating toward zero. The product
// is formed in 64 bits so deep masks cannot overflow it. A mask without a
// full value (boundary 0 or less) weighs nothing: the division would be by
// zero.
inline int WeightByMask(int nSample, int nAmount, int nBoundary) {
  if (nBoundary <= 0) return 0;
  return static_cast<int>((static_cast<int64_t>(nSample) * nAmount + ((nBoundary + 1) >> 1)) / nBoundary);
}

// A weighted amount between five curves: the identity and tables of
// -outer, -inner, +inner and +outer (t[0] .. t[3]) at 2048 steps a span;
// amounts are the curve amounts times 2048 and are limited to +-outer.
struct TableBlend {
  const int* lower;  // null: the identity
  const int* upper;
  int w;             // 0 .. 2048 toward upper
};

inline TableBlend ChooseTableBlend(int a, int nInner, int nOuter, const int* const t[4]) {
  a = a < -nOuter ? -nOuter : (a > nOuter ? nOuter : a);
  const int nInnerStep = nInner / 2048, nOuterStep = (nOuter - nInner) / 2048;
  if (a >= 0) {
    if (a < nInner) return {nullptr, t[2], a / nInnerStep};
    if (a < nOuter) return {t[2], t[3], (a - nInner) / nOuterStep};
    return {t[3], t[3], 0};
  }
  if (a > -nInner) return {nullptr, t[1], a / -nInnerStep};
  if (a > -nOuter) return {t[1], t[0], (-nInner - a) / nOuterStep};
  return {t[0], t[0], 0};
}

// A table entry blended as chosen. The tables hold 0 ... 65535: a value
// outside (a channel already pushed past the range) would be read past
// them, so it stays as it is.
inline int ApplyTableBlend(const TableBlend& b, int v) {
  if (v < 0 || v > 65535) return v;
  const int lower = b.lower ? b.lower[v] : v;
  return (b.w * b.upper[v] + (2048 - b.w) * lower + 1024) / 2048;
}

// The middle channel of the source keeps its relative place between the
// adjusted largest and smallest channels, never moving past its own source
// value; only the middle channel changes. The place is found in single
// precision, rounded half up and cut towards zero. A pixel whose channels
// were left as they are stays so. Unchecked, for stripe loops.
//
// MiddleOnLine gives the middle channel's new value from the source's
// largest, smallest and middle values and their adjusted values dM, dm and
// g (a stripe loop with one table reads them from it); MiddleAfterHueFix
// from the source's order o and its adjusted channels d0 .. d2 held apart;
// KeepMiddleHue fixes dstBGR in place.
inline int MiddleOnLine(int sMax, int sMin, int sMid, int dM, int dm, int g) {
  const int r = sMax - sMin;
  // A grey source has no place to keep (the division by 1 only keeps the
  // arithmetic defined).
  const int l = dm + static_cast<int>(static_cast<float>(dM - dm) * static_cast<float>(sMid - sMin) /
                                          static_cast<float>(r + (r == 0)) +
                                      0.5f);
  // Between the middle's adjusted and source values: selects, not the
  // branches on their order that mispredict on a noisy picture.
  return r == 0 ? g : std::min(std::max(l, std::min(g, sMid)), std::max(g, sMid));
}

inline int MiddleAfterHueFix(const PIXEL* srcBGR, const ChannelOrder& o, int d0, int d1, int d2) {
  const int dM = o.max == 0 ? d0 : (o.max == 1 ? d1 : d2);
  const int dm = o.min == 0 ? d0 : (o.min == 1 ? d1 : d2);
  const int g = o.mid == 0 ? d0 : (o.mid == 1 ? d1 : d2);
  return MiddleOnLine(srcBGR[o.max], srcBGR[o.min], srcBGR[o.mid], dM, dm, g);
}

inline void KeepMiddleHue(const PIXEL* srcBGR, int* dstBGR) {
  const ChannelOrder o = OrderOfChannels(srcBGR);
  dstBGR[o.mid] = MiddleAfterHueFix(srcBGR, o, dstBGR[0], dstBGR[1], dstBGR[2]);
}

// The same with its pointers checked.
HRESULT AvoidMiddleHueShift(const PIXEL* srcBGR, int* dstBGR);
