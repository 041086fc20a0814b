// Box blurs of the HDR code: every output sample is the mean of the source
// samples in a (2r + 1) x (2r + 1) window around it, the window clipped to
// the image, in time independent of r (running column sums and a running
// row sum). All run on the calling thread; source and destination must be
// different buffers.
#pragma once

#include "definitions/VxBaseTypes.h"
#include "platform/VxResult.h"

namespace panorama {

class CBlurStrategy {
 public:
  CBlurStrategy() = default;
  virtual ~CBlurStrategy() = default;
  CBlurStrategy(const CBlurStrategy&) = delete;
  CBlurStrategy& operator=(const CBlurStrategy&) = delete;

  // Four 16-bit samples per pixel, strides in samples; the first three are
  // blurred and the fourth destination sample of every pixel is left alone.
  virtual HRESULT BlurARGB(const PIXEL* pSrc, PIXEL* pDst, int nWidth, int nHeight, int nSrcStride, int nDstStride,
                           int nRadius, signed char bUnused) = 0;
  // One 16-bit sample per pixel, one stride (samples) for both planes.
  virtual HRESULT BlurLuminance(const PIXEL* pSrc, PIXEL* pDst, int nWidth, int nHeight, int nStride, int nRadius,
                                signed char bUnused) = 0;
  virtual HRESULT BlurLuminance_SSE4(const PIXEL*, PIXEL*, int, int, int, int, signed char) { return S_OK; }
  // One 8-bit sample per pixel, one stride (bytes) for both planes.
  virtual HRESULT BlurAlpha(const BYTE* pSrc, BYTE* pDst, int nWidth, int nHeight, int nStride, int nRadius,
                            signed char bUnused) = 0;
  virtual HRESULT SetParameter(void* pParameter) = 0;
};

// Quotients truncated; the radius is lowered to (min(width, height) - 1) / 2
// where the window would pass the image. Radius 0 copies the rows whole
// (the samples between width and stride too). E_POINTER for a missing
// buffer or when the column sums cannot be allocated, nothing written.
class CFastBlurStrategy : public CBlurStrategy {
 public:
  HRESULT BlurARGB(const PIXEL* pSrc, PIXEL* pDst, int nWidth, int nHeight, int nSrcStride, int nDstStride,
                   int nRadius, signed char bUnused) override;
  HRESULT BlurLuminance(const PIXEL* pSrc, PIXEL* pDst, int nWidth, int nHeight, int nStride, int nRadius,
                        signed char bUnused) override;
  // The same windows and sums; where a row's window is complete, four means
  // at a time through a single-precision reciprocal, so a result can be one
  // level below the exact quotient's.
  HRESULT BlurLuminance_SSE4(const PIXEL* pSrc, PIXEL* pDst, int nWidth, int nHeight, int nStride, int nRadius,
                             signed char bUnused) override;
  HRESULT BlurAlpha(const BYTE* pSrc, BYTE* pDst, int nWidth, int nHeight, int nStride, int nRadius,
                    signed char bUnused) override;
  // Rows nFirst ... nFirst + nRows - 1 (kept inside the image) of the
  // luminance blur of each form, the same values as the whole blur's; each
  // call has column sums of its own, so bands of one blur may run at once.
  static HRESULT BlurLuminanceRows(const PIXEL* pSrc, PIXEL* pDst, int nWidth, int nHeight, int nStride,
                                   int nRadius, int nFirst, int nRows);
  static HRESULT BlurLuminanceRows_SSE4(const PIXEL* pSrc, PIXEL* pDst, int nWidth, int nHeight, int nStride,
                                        int nRadius, int nFirst, int nRows);
  // Everything a blur needs comes as its arguments.
  HRESULT SetParameter(void*) override { return E_NOTIMPL; }
};

}  // namespace panorama
