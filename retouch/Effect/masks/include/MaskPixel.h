// What every masked effect does at a pixel: read a mask sample, weight an
// amount by it, and keep the pixel's hue after its channels were changed.
#pragma once

#include <cstdint>

#include "definitions/BufferDescriptors.h"
#include "platform/VxResult.h"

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
// is formed in 64 bits so deep masks cannot overflow it.
inline int WeightByMask(int nSample, int nAmount, int nBoundary) {
  if (nBoundary <= 0) return 0;
  return static_cast<int>((static_cast<int64_t>(nSample) * nAmount + ((nBoundary + 1) >> 1)) / nBoundary);
}

// The middle channel of the source keeps its relative place between the
// adjusted largest and smallest channels, never moving past its own source
// value; only the middle channel changes.
HRESULT AvoidMiddleHueShift(const PIXEL* srcBGR, int* dstBGR);
