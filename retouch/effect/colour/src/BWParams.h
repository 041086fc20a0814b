// The parameter records of the grey and tint stripe jobs.
#pragma once

#include "definitions/BufferDescriptors.h"

// Declarations are enough here, as the records hold pointers to these classes and no objects.
class CBWData;
class CBasicAdjuster;

struct BWMappingParam {
  int nChannelBoundary = 0;
  int nCoefR = 0, nCoefG = 0, nCoefB = 0;
  // Borrowed, like the mask below: whoever fills the record keeps both alive until the last stripe
  // has ended.
  const CBWData* pBWData = nullptr;
  const tagBufferData* pMask = nullptr;
  int nMaskBytesPerPixel = 0;
};

struct BWTintParam {
  int nChannelBoundary = 0;
  int nMaskBytesPerPixel = 0;
  int nMaskBoundary = 0;
  int nTintHue = 0, nTintSaturation = 0, nTintValue = 0;
  double dAmount = 0;
  const CBasicAdjuster* pTintSatuation = nullptr;
  const CBasicAdjuster* pTintWeighting = nullptr;
  const tagBufferData* pMask = nullptr;
};
