// Bicubic samplers of two positions at once, the same bytes as the samplers
// of ImageInterpolation.h they stand for. Built with SSE4.1; reached after
// the run-time check.
#pragma once

#include "definitions/BufferDescriptors.h"
#include "platform/VxResult.h"

namespace cubicpair {

// Bicubic_BGRA16b_2pix_SSE4 with the four channels of a pixel in the lanes
// of one vector: the colours (channels 0..2) of the positions fxy[0..1] and
// fxy[2..3] into pDst[0..2] and pDst[4..6]; channel 3 of each is left
// alone. Where either position lies outside the cubic domain both come from
// that sampler.
HRESULT BGRA16(const PIXEL* pSrc, int nWidth, int nHeight, int nStride, const float* fxy, PIXEL* pDst,
               float fTension);

// Bicubic_2pix_SSE4 (one channel, samples nStep apart) with the two
// positions' vertical pass in one vector: pDst[0] and pDst[nStep].
HRESULT Channel16(const PIXEL* pSrc, int nWidth, int nHeight, int nStep, int nStride, const float* fxy, PIXEL* pDst,
                  float fTension);

}  // namespace cubicpair
