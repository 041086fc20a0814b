// Resampling of a whole buffer into a destination buffer of another size, or
// of a region of a single-channel buffer. The destination is the caller's,
// already allocated: its width and height are the output size.
#pragma once

#include "definitions/BufferDescriptors.h"
#include "definitions/RegionOfInterest.h"
#include "platform/VxResult.h"

// nMode values; any other value resamples linearly.
enum {
  Vx_STRETCH_IPP_LINEAR = 0,
  Vx_STRETCH_IPP_CUBIC = 1,
  Vx_STRETCH_IPP_SUPER = 2,
  Vx_STRETCH_IPP_LANCZOS = 3,
};

// Results: S_OK; E_POINTER for a missing buffer; E_INVALIDARG for an empty
// source or destination (and an unusable region or format of
// StretchImageROI); E_OUTOFMEMORY when a work buffer cannot be had; E_FAIL
// when the resize reports anything but success. On failure the destination
// may be partly written.
class CImageStretch {
 public:
  virtual ~CImageStretch() = default;

  // PIXEL_GRAY8 and PIXEL_ARGB32 are 8-bit with one and four channels,
  // PIXEL_GRAY16 16-bit with one, any other format 16-bit with four.
  HRESULT StretchImage(const tagBufferData& src, tagBufferData& dst, int nMode);
  // 16-bit four-channel pixels; strides in values.
  HRESULT StretchImage(const tagPixelBuffer& src, tagPixelBuffer& dst, int nMode);
  // Row by row, holding no more than a band of source rows at a time:
  // destination row r is resized from the source rows that the band of
  // 1 / yFactor rows starting at r / yFactor touches. PIXEL_ARGB32 is 8-bit
  // four-channel, any other format 16-bit four-channel.
  HRESULT StretchImage(const tagBufferDataChunk& src, tagBufferData& dst, int nMode);
  // The region nLeft, nTop, nWidth, nHeight of a PIXEL_GRAY8 or PIXEL_GRAY16
  // source into the whole destination; fAngle is not used.
  HRESULT StretchImageROI(const tagBufferData& src, tagBufferData& dst, tagROI roi, int nMode);
};
