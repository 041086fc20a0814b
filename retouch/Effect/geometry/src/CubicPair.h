// The bicubic colours of two BGRA 16-bit pixels with the four channels of a
// pixel in the lanes of one vector: operation for operation the sampler
// that interpolates each channel on its own (Bicubic_BGRA16b_2pix_SSE4), so
// its bytes are the same. Built with SSE4.1; reached after the run-time
// check.
#pragma once

#include "definitions/BufferDescriptors.h"
#include "platform/VxResult.h"

namespace warpapply {

// The colours (channels 0..2) of the positions fxy[0..1] and fxy[2..3] into
// pDst[0..2] and pDst[4..6]; channel 3 of each is left alone. Where either
// position lies outside the cubic domain the two come from the per-channel
// sampler as they did before.
HRESULT CubicPairBGRA16_SSE4(const PIXEL* pSrc, int nWidth, int nHeight, int nStride, const float* fxy, PIXEL* pDst,
                             float fTension);

}  // namespace warpapply
