// Basic adjusters with a fixed mapping mode: the RGB colour adjuster maps
// whole buffers through its curve keeping each pixel's hue. Their device
// forms are the retouch core's (retouch/effect/tone/RGBColorAdjusterOcl.h).
#pragma once

#include "imaging/tone/CurveTableAdjuster.h"

class CRGBColorAdjuster : public CBasicAdjuster {
 public:
  explicit CRGBColorAdjuster(int eCurve = BEZIER_STRATEGY) : CBasicAdjuster(eCurve, RGB_STRATEGY) {}

  // With the clip pull near black and white.
  HRESULT ApplyMappingAvoidHueShift(const tagPixelBuffer& pixelBufferSrc, tagPixelBuffer& pixelBufferDst) const;
  // Without it.
  HRESULT ApplyMappingAvoidHueShiftEX(const tagPixelBuffer& pixelBufferSrc, tagPixelBuffer& pixelBufferDst) const;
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
  using Routine = HRESULT (CRGBColorAdjuster::*)(const PIXEL*, PIXEL*, const void*, const tagVxRECT&,
                                                 const tagVxRECT&, int, int, int, int) const;
  HRESULT Apply(Routine fnRoutine, const tagPixelBuffer& src, tagPixelBuffer& dst) const;
};

// The curve in a logarithmic domain with a local gain read from a gradient
// (detail) buffer, rebuilding each pixel's saturation: the light-detail
// effects' adjuster.
class CRGBDetailColorAdjuster : public CBasicAdjuster {
 public:
  explicit CRGBDetailColorAdjuster(int eCurve = BEZIER_STRATEGY) : CBasicAdjuster(eCurve, RGB_DETAIL_STRATEGY) {}

  struct DetailParam {
    double a, b;
    const tagPixelBuffer* pGrad;
  };

  // Gain g / boundary * a / 8 per pixel, g the first element of the
  // gradient pixel at the same place; b is carried along.
  HRESULT ApplyMapping(const tagPixelBuffer& pixelBufferSrc, tagPixelBuffer& pixelBufferDst, double a, double b,
                       const tagPixelBuffer& pixelBufferGrad) const;
  // The first light-detail form on the calling thread: gain g / boundary *
  // a / 10 per pixel, the channels placed between the darkest and brightest
  // points of the analysis.
  HRESULT ApplyMapping_Luminance(const tagPixelBuffer& pixelBufferSrc, tagPixelBuffer& pixelBufferDst,
                                 const int* nFnv00, const int* nFnv02, const int* nFnv100, double a, double b,
                                 const tagPixelBuffer& pixelBufferGrad, const double* dLogTable,
                                 const double* dExpTable, const double* dWeightingTable) const;
  HRESULT SetSatMappingTable(const int* pnTable, int nCount);
  HRESULT SetSatWeightingTable(const int* pnTable, int nCount);
  HRESULT SetMinMaxBoundary(int a, int b, int c, int d);

  HRESULT ApplyMapping_Accelerator_ROIProc(const PIXEL* pSrc, PIXEL* pDst, const DetailParam* pParam,
                                           const tagVxRECT& rcSrc, const tagVxRECT& rcDst, int nSrcStride,
                                           int nDstStride, int nSrcChannels, int nDstChannels) const;

 private:
  CRGBDetailMappingStrategy* Detail() const { return dynamic_cast<CRGBDetailMappingStrategy*>(m_pMappingStrategy); }
};
