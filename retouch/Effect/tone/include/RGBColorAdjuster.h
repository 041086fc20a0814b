// Basic adjusters with a fixed mapping mode: the RGB colour adjuster maps
// whole buffers through its curve keeping each pixel's hue.
#pragma once

#include "BasicAdjuster.h"

class CRGBColorAdjuster : public CBasicAdjuster {
 public:
  explicit CRGBColorAdjuster(int eCurve = BEZIER_STRATEGY) : CBasicAdjuster(eCurve, RGB_STRATEGY) {}

  // With the clip pull near black and white.
  HRESULT ApplyMappingAvoidHueShift(const tagPixelBuffer& pixelBufferSrc, tagPixelBuffer& pixelBufferDst) const;
  // Without it.
  HRESULT ApplyMappingAvoidHueShiftEX(const tagPixelBuffer& pixelBufferSrc, tagPixelBuffer& pixelBufferDst) const;
  HRESULT ApplyMappingAvoidHueShiftEX_OCL(const tagPixelBuffer& pixelBufferSrc, tagPixelBuffer& pixelBufferDst) const;
  HRESULT GetMappingMaxMin(int& nMax, int& nMin) const;
  // Diagnostic: logs how far the integer hue-keeping mapping is from the
  // real one over a buffer; writes no pixel.
  HRESULT ApplyMappingAvoidHueShift_PSNR(const tagPixelBuffer& pixelBufferSrc);

  HRESULT ApplyMappingAvoidHueShift_Accelerator_ROIProc(const PIXEL* pSrcBuffer, PIXEL* pDstBuffer, const void*,
                                                        const tagVxRECT& rcSrc, const tagVxRECT& rcDst,
                                                        int nSrcStride, int nDstStride, int nSrcChannels,
                                                        int nDstChannels) const;
  HRESULT ApplyMappingAvoidHueShiftEX_Accelerator_ROIProc(const PIXEL* pSrcBuffer, PIXEL* pDstBuffer, const void*,
                                                          const tagVxRECT& rcSrc, const tagVxRECT& rcDst,
                                                          int nSrcStride, int nDstStride, int nSrcChannels,
                                                          int nDstChannels) const;

 private:
  template <class TJob>
  HRESULT Apply(Slot slot, typename TJob::Routine fnRoutine, const tagPixelBuffer& src, tagPixelBuffer& dst) const;
};
