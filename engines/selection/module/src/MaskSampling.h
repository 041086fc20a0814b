// Two sampling helpers of 16-bit planes kept beside the mask warps.
#pragma once

#include <cstdint>

#include "definitions/BufferDescriptors.h"
#include "platform/VxResult.h"

namespace selkit {

// The 64-step bilinear sample of a 16-bit plane at (x, y) into *pDst;
// `nStep` and `nStride` are in elements. A point outside (-1, w) x (-1, h)
// gives 0; beyond the last column or row the neighbour is the pixel itself.
// E_POINTER (printed) for a null plane or result.
HRESULT Bilinear(const uint16_t* pSrc, uint16_t* pDst, int nWidth, int nHeight, int nStep, int nStride, float x,
                 float y);

// For every destination pixel whose 4-byte map pixel (B0, B1, B2, B3) is not
// all 255: the source plane is sampled at the map's normalised position
// ((B2 + B1 / 255) / 255, (B0 + B3 / 255) / 255) and the destination value
// d becomes ((m + 1) / 2 + (m - v) d) / m, plus v with bAdd, m being the
// destination's channel boundary; 32-bit integer arithmetic. The
// destination holds one 16-bit value a pixel.
HRESULT Transform_360ROIToSrc(const tagBufferData& dst, const tagBufferData& src, const tagBufferData& map,
                              bool bAdd);

}  // namespace selkit
