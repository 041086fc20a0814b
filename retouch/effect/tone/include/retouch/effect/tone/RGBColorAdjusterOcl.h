// The RGB colour adjusters' device forms: their mappings on the device
// copies of whole buffers (pOclMem), through the retouch core's kernels.
#pragma once

#include "imaging/tone/RGBColorAdjuster.h"

// The hue-keeping mapping without the clip pull; E_NOTIMPL for a strategy
// other than an RGB one, 0x81000001 for any device failure.
HRESULT ApplyMappingAvoidHueShiftEX_OCL(const CRGBColorAdjuster& adjuster, const tagPixelBuffer& pixelBufferSrc,
                                        tagPixelBuffer& pixelBufferDst);

// The detail mapping, gain g * a / 8 / boundary from the first element of
// each gradient pixel; b is carried along. E_NOTIMPL without the detail
// strategy, 0x81000001 for any device failure.
HRESULT ApplyMapping_OCL(const CRGBDetailColorAdjuster& adjuster, const tagPixelBuffer& pixelBufferSrc,
                         tagPixelBuffer& pixelBufferDst, double a, double b, const tagPixelBuffer& pixelBufferGrad);
