// The guidance field of spot healing: forward differences of a 16-bit patch
// and their backward-difference divergence. Pixels whose mask value is 2 lie
// outside the region: no difference is taken across them (a zero-flux
// border for the solver). Planes are packed rows of nWidth x nChannels values.
#pragma once

#include <cstdint>

#include "definitions/VxBaseTypes.h"
#include "platform/VxResult.h"

// x and y differences of channels 0..2 (channels from 3 on stay 0).
HRESULT Gradient(const PIXEL* pSrc, const PIXEL* pMask, int nChannels, int nWidth, int nHeight, int32_t* pDstGradX,
                 int32_t* pDstGradY);
// The divergence of the differences, every channel; row 0 and column 0 stay 0.
HRESULT Divergent(const PIXEL* pMask, const int32_t* pSrcGradX, const int32_t* pSrcGradY, int nChannels, int nWidth,
                  int nHeight, int32_t* pDstDiv);
