#include "RGBColorAdjuster.h"

#include <cmath>

#include "RetouchAssert.h"
#include "RetouchModuleInfo.h"
#include "ToneStripeJob.h"

using Accelerator_ApplyMappingAvoidHueShift_Fast = ToneStripeJob<CRGBColorAdjuster, void, false>;
// The same job class shape; a distinct name for the form without clip pull.
class Accelerator_ApplyMappingAvoidHueShiftEX_Fast : public ToneStripeJob<CRGBColorAdjuster, void, false> {
 public:
  using ToneStripeJob::ToneStripeJob;
};

HRESULT CRGBColorAdjuster::ApplyMappingAvoidHueShift_Accelerator_ROIProc(
    const PIXEL* pSrcBuffer, PIXEL* pDstBuffer, const void*, const tagVxRECT& rcSrc, const tagVxRECT& rcDst,
    int nSrcStride, int nDstStride, int nSrcChannels, int nDstChannels) const {
  return MapStripe(&CMappingStrategy::DoMappingAvoidHueShift_Fast, pSrcBuffer, pDstBuffer, rcSrc, rcDst, nSrcStride,
                nDstStride, nSrcChannels, nDstChannels);
}

HRESULT CRGBColorAdjuster::ApplyMappingAvoidHueShiftEX_Accelerator_ROIProc(
    const PIXEL* pSrcBuffer, PIXEL* pDstBuffer, const void*, const tagVxRECT& rcSrc, const tagVxRECT& rcDst,
    int nSrcStride, int nDstStride, int nSrcChannels, int nDstChannels) const {
  return MapStripe(&CMappingStrategy::DoMappingAvoidHueShiftEX_Fast, pSrcBuffer, pDstBuffer, rcSrc, rcDst, nSrcStride,
                nDstStride, nSrcChannels, nDstChannels);
}

template <class TJob>
HRESULT CRGBColorAdjuster::Apply(Slot slot, typename TJob::Routine fnRoutine, const tagPixelBuffer& pixelBufferSrc,
                                 tagPixelBuffer& pixelBufferDst) const {
  _ChkPtrRtn_(pixelBufferSrc.pBuffer);
  _ChkPtrRtn_(pixelBufferDst.pBuffer);
  _ChkPtrRtn_(m_pMappingStrategy);
  if (!RetouchModuleInfo::s_bEnableSBMT) {
    const tagVxRECT rcSrc{0, 0, pixelBufferSrc.nWidth, pixelBufferSrc.nHeight};
    // Four elements per pixel; each buffer walked with its own stride.
    return MapStripe(slot, pixelBufferSrc.pBuffer, pixelBufferDst.pBuffer, rcSrc, rcSrc, pixelBufferSrc.nStride,
                  pixelBufferDst.nStride, 4, 4);
  }
  TJob job(this, fnRoutine, pixelBufferSrc, pixelBufferDst, nullptr);
  return RunStripeJob(job);
}

HRESULT CRGBColorAdjuster::ApplyMappingAvoidHueShift(const tagPixelBuffer& pixelBufferSrc,
                                                     tagPixelBuffer& pixelBufferDst) const {
  return Apply<Accelerator_ApplyMappingAvoidHueShift_Fast>(
      &CMappingStrategy::DoMappingAvoidHueShift_Fast, &CRGBColorAdjuster::ApplyMappingAvoidHueShift_Accelerator_ROIProc,
      pixelBufferSrc, pixelBufferDst);
}

HRESULT CRGBColorAdjuster::ApplyMappingAvoidHueShiftEX(const tagPixelBuffer& pixelBufferSrc,
                                                       tagPixelBuffer& pixelBufferDst) const {
  return Apply<Accelerator_ApplyMappingAvoidHueShiftEX_Fast>(
      &CMappingStrategy::DoMappingAvoidHueShiftEX_Fast,
      &CRGBColorAdjuster::ApplyMappingAvoidHueShiftEX_Accelerator_ROIProc, pixelBufferSrc, pixelBufferDst);
}

HRESULT CRGBColorAdjuster::ApplyMappingAvoidHueShiftEX_OCL(const tagPixelBuffer& pixelBufferSrc,
                                                           tagPixelBuffer& pixelBufferDst) const {
  _ChkPtrRtn_(pixelBufferSrc.pOclMem);
  _ChkPtrRtn_(pixelBufferDst.pOclMem);
  _ChkPtrRtn_(m_pMappingStrategy);
  return m_pMappingStrategy->DoMappingAvoidHueShiftEX_OCL(pixelBufferSrc, pixelBufferDst);
}

HRESULT CRGBColorAdjuster::GetMappingMaxMin(int& nMax, int& nMin) const {
  _ChkPtrRtn_(m_pMappingStrategy);
  return static_cast<const CRGBMappingStrategy*>(m_pMappingStrategy)->GetMappingMaxMin(nMax, nMin);
}

HRESULT CRGBColorAdjuster::ApplyMappingAvoidHueShift_PSNR(const tagPixelBuffer& pixelBufferSrc) {
  _ChkPtrRtn_(pixelBufferSrc.pBuffer);
  _ChkPtrRtn_(m_pMappingStrategy);
  m_pMappingStrategy->SetMappingTable(m_pnMappingTable, kTableSize, m_nBoundary);
  double dSum = 0.0;
  for (int y = 0; y < pixelBufferSrc.nHeight; ++y)
    for (int x = 0; x < pixelBufferSrc.nWidth; ++x) {
      const PIXEL* p = pixelBufferSrc.pBuffer + static_cast<long long>(y) * pixelBufferSrc.nStride + 4LL * x;
      PIXEL a[4] = {}, b[4] = {};
      m_pMappingStrategy->DoMappingAvoidHueShift(p, a);
      m_pMappingStrategy->DoMappingAvoidHueShift_Fast(p, b);
      for (int c = 0; c < 3; ++c) dSum += static_cast<double>(a[c] - b[c]) * (a[c] - b[c]);
    }
  const double dMSE = dSum / (static_cast<double>(pixelBufferSrc.nWidth) * pixelBufferSrc.nHeight * 3.0);
  const double dPSNR = 20.0 * std::log10(65535.0 / std::sqrt(dMSE));
  DebugMsg("PSNR: (%f) MSE: (%f) Sum: (%f)", dPSNR, dMSE, dSum);
  return S_OK;
}
