// The picture a segmentation works on, as its engine hands it over: the
// engine keeps the buffers, the segmenter reads them while it is bound.
#pragma once

#include <cstdint>

#include "engutil/core/VariantSettings.h"

namespace engutil {
inline namespace VX_ENGUTIL_NS {

struct SegmentationPicture {
  // Four bytes a pixel (blue, green, red, unused), rows nStride bytes apart.
  uint8_t* pData = nullptr;
  int32_t nWidth = 0;
  int32_t nHeight = 0;
  int32_t nStride = 0;
  // The same colours in 0 ... 1, three planes whose rows lie
  // (nWidth + 15) & ~15 floats apart.
  float* pBlue = nullptr;
  float* pGreen = nullptr;
  float* pRed = nullptr;
};

// Inclusive left, top, right and bottom pixel bounds.
struct SegmentationRect {
  int32_t nLeft = 0;
  int32_t nTop = 0;
  int32_t nRight = 0;
  int32_t nBottom = 0;
};

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
