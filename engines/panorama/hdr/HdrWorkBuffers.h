// The HDR code's 16-bit working buffers: made on the system heap, and filled
// from a region of a caller's 8- or 16-bit four-channel buffer. These differ
// from the retouch core's helpers of the same names: no flag argument, the
// fourth sample of a copied pixel is always 65535, and the debug dump writes
// nothing.
#pragma once

#include "definitions/BufferDescriptors.h"
#include "platform/VxRect.h"
#include "platform/VxResult.h"

namespace panorama {

// nHeight rows of nStride uninitialised samples. A buffer that already has
// that height and stride is kept as it is (every field, the samples too).
// E_INVALIDARG for a height or stride below 1; E_OUTOFMEMORY leaves pBuffer
// null with the new sizes stored.
HRESULT CreatePixelBuffer(int nWidth, int nHeight, int nStride, int nColorDepth, int nChannelBoundary,
                          tagPixelBuffer& buffer);
HRESULT CreateIntPixelBuffer(int nWidth, int nHeight, int nStride, int nColorDepth, int nChannelBoundary,
                             tagIntPixelBuffer& buffer);
// Frees what the two above allocated and clears the pointer.
void ReleasePixelBuffer(tagPixelBuffer& buffer);
void ReleaseIntPixelBuffer(tagIntPixelBuffer& buffer);

// The region of a PIXEL_ARGB32 or PIXEL_ARGB64 source into a four-channel
// working buffer that already holds its rows: the first three values as
// they are (0 .. 255 from 8 bits), the fourth 65535. The target's width,
// height, stride (4 * width), depth, boundary and colour space follow the
// region and the source. E_INVALIDARG (nothing written) for a missing
// pointer or a region that is empty or not inside the source; E_NOTIMPL for
// other formats, with the target's fields already set.
HRESULT ROIBufferDataPixelBuffer_Transform(const tagBufferData& source, tagPixelBuffer& target, RECT rect);

// A hook for saving a working buffer; nothing is written on this platform.
HRESULT SaveDebugPixelBuffer(const tagPixelBuffer& buffer, const wchar_t* szFolder, const wchar_t* szName);

}  // namespace panorama
