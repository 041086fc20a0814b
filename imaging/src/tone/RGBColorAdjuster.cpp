/*
 * Maps the pixels of whole images by passing them one at a time to a mapping strategy object,
 * m_pMappingStrategy, which does the colour arithmetic and has to be set before these calls. The
 * two hue-shift entry points each choose a stripe routine and go through Apply, which checks the
 * inputs and hands the routine to RunStripes. The detail class works in the same way but also
 * turns a gradient image into a weight for each pixel, while its luminance form walks the image in
 * one plain loop. The table and limit setters only forward to the detail strategy.
 */
#include "imaging/tone/RGBColorAdjuster.h"

#include <algorithm>
#include <cmath>

#include "imaging/common/RetouchAssert.h"
#include "imaging/effect/StripeJob.h"

HRESULT CRGBColorAdjuster::ApplyMappingAvoidHueShift_Accelerator_ROIProc(
    const PIXEL* pSrcBuffer, PIXEL* pDstBuffer, const void*, const tagVxRECT& rcSrc, const tagVxRECT& rcDst,
    int nSrcStride, int nDstStride, int nSrcChannels, int nDstChannels) const {
  // The two stripe routines differ only in the MappingForm they pass to MapStripe. The unnamed
  // pointer argument keeps the signature that Routine demands; Apply passes nullptr for it.
  return MapStripe(MappingForm::kHueLineClipPull, pSrcBuffer, pDstBuffer, rcSrc, rcDst, nSrcStride,
                nDstStride, nSrcChannels, nDstChannels);
}

HRESULT CRGBColorAdjuster::ApplyMappingAvoidHueShiftEX_Accelerator_ROIProc(
    const PIXEL* pSrcBuffer, PIXEL* pDstBuffer, const void*, const tagVxRECT& rcSrc, const tagVxRECT& rcDst,
    int nSrcStride, int nDstStride, int nSrcChannels, int nDstChannels) const {
  return MapStripe(MappingForm::kHueLine, pSrcBuffer, pDstBuffer, rcSrc, rcDst, nSrcStride,
                nDstStride, nSrcChannels, nDstChannels);
}

// Shared by both hue-shift calls, so the buffer and strategy checks are made once per image,
// before work is split into stripes.
HRESULT CRGBColorAdjuster::Apply(Routine fnRoutine, const tagPixelBuffer& pixelBufferSrc,
                                 tagPixelBuffer& pixelBufferDst) const {
  _ChkPtrRtn_(pixelBufferSrc.pBuffer);
  _ChkPtrRtn_(pixelBufferDst.pBuffer);
  _ChkPtrRtn_(m_pMappingStrategy);
  return RunStripes<CRGBColorAdjuster, void, false>(this, fnRoutine, pixelBufferSrc, pixelBufferDst, nullptr);
}

HRESULT CRGBColorAdjuster::ApplyMappingAvoidHueShift(const tagPixelBuffer& pixelBufferSrc,
                                                     tagPixelBuffer& pixelBufferDst) const {
  return Apply(&CRGBColorAdjuster::ApplyMappingAvoidHueShift_Accelerator_ROIProc, pixelBufferSrc, pixelBufferDst);
}

HRESULT CRGBColorAdjuster::ApplyMappingAvoidHueShiftEX(const tagPixelBuffer& pixelBufferSrc,
                                                       tagPixelBuffer& pixelBufferDst) const {
  return Apply(&CRGBColorAdjuster::ApplyMappingAvoidHueShiftEX_Accelerator_ROIProc, pixelBufferSrc,
               pixelBufferDst);
}

HRESULT CRGBColorAdjuster::GetMappingMaxMin(int& nMax, int& nMin) const {
  _ChkPtrRtn_(m_pMappingStrategy);
  // The cast has no run-time test: this call relies on m_pMappingStrategy really being a
  // CRGBMappingStrategy.
  return static_cast<const CRGBMappingStrategy*>(m_pMappingStrategy)->GetMappingMaxMin(nMax, nMin);
}

HRESULT CRGBColorAdjuster::ApplyMappingAvoidHueShift_PSNR(const tagPixelBuffer& pixelBufferSrc) {
  _ChkPtrRtn_(pixelBufferSrc.pBuffer);
  _ChkPtrRtn_(m_pMappingStrategy);
  // The table goes to the strategy before the loop because both mapping forms compared below have
  // to work from the same current table and boundary.
  m_pMappingStrategy->SetMappingTable(m_pnMappingTable, kTableSize, m_nBoundary);
  double dSum = 0.0;
  for (int y = 0; y < pixelBufferSrc.nHeight; ++y)
    for (int x = 0; x < pixelBufferSrc.nWidth; ++x) {
      // Widening to long long before multiplying keeps the offset of a late row in a large image
      // from overflowing int. Pixels are taken as four elements wide.
      const PIXEL* p = pixelBufferSrc.pBuffer + static_cast<long long>(y) * pixelBufferSrc.nStride + 4LL * x;
      PIXEL a[4] = {}, b[4] = {};
      m_pMappingStrategy->DoMappingAvoidHueShift(p, a);
      m_pMappingStrategy->DoMappingAvoidHueShift_Fast(p, b);
      // Only the first three channels count, which matches the 3.0 in the divisor below. The cast
      // comes before the multiplication because a difference of 65535 squares to about 4.29
      // billion, more than a 32-bit int holds.
      for (int c = 0; c < 3; ++c) dSum += static_cast<double>(a[c] - b[c]) * (a[c] - b[c]);
    }
  const double dMSE = dSum / (static_cast<double>(pixelBufferSrc.nWidth) * pixelBufferSrc.nHeight * 3.0);
  // The peak value is 65535, so an MSE of 100 gives 20 * log10(65535 / 10), about 76.3 dB. The
  // figure goes only to the debug message, not to the caller.
  const double dPSNR = 20.0 * std::log10(65535.0 / std::sqrt(dMSE));
  DebugMsg("PSNR: (%f) MSE: (%f) Sum: (%f)", dPSNR, dMSE, dSum);
  return S_OK;
}

// ---- detail ----

HRESULT CRGBDetailColorAdjuster::ApplyMapping_Accelerator_ROIProc(const PIXEL* pSrc, PIXEL* pDst,
                                                                  const DetailParam* pParam, const tagVxRECT& rcSrc,
                                                                  const tagVxRECT& rcDst, int nSrcStride,
                                                                  int nDstStride, int nSrcChannels,
                                                                  int nDstChannels) const {
  _ChkPtrRtn_(pSrc);
  _ChkPtrRtn_(pDst);
  _ChkPtrRtn_(pParam);
  const PIXEL* pGrad = pParam->pGrad ? pParam->pGrad->pBuffer : nullptr;
  _ChkPtrRtn_(pGrad);
  _ChkPtrRtn_(m_pMappingStrategy);
  // The gradient at the source stripe's place, with its own row length and
  // pixel size (one element when it does not say).
  const int nGradStride = pParam->pGrad->nStride;
  const int nGradChannels = pParam->pGrad->nChannelNumber > 0 ? pParam->pGrad->nChannelNumber : 1;
  // Folding the boundary into the factor once leaves one multiplication per pixel. With a = 8, a
  // gradient equal to m_nBoundary gives a weight of 1, and half that gradient gives 0.5.
  const double k = pParam->a * 0.125 / m_nBoundary;
  const CMappingStrategy* strategy = m_pMappingStrategy;
  // y and x run in source coordinates, which the gradient shares, while the destination row is
  // shifted by the difference of the two tops. With rcSrc.top = 100 and rcDst.top = 40, source row
  // 103 is written to row 43.
  for (long long y = rcSrc.top; y < rcSrc.bottom; ++y) {
    const PIXEL* s = pSrc + y * nSrcStride + rcSrc.left * nSrcChannels;
    PIXEL* d = pDst + (rcDst.top + y - rcSrc.top) * nDstStride + rcDst.left * nDstChannels;
    const PIXEL* g = pGrad + y * nGradStride + rcSrc.left * nGradChannels;
    for (long long x = rcSrc.left; x < rcSrc.right; ++x, s += nSrcChannels, d += nDstChannels, g += nGradChannels)
      strategy->DoMappingWeightAndSaturationEx(s, d, g[0] * k);
  }
  return S_OK;
}

HRESULT CRGBDetailColorAdjuster::ApplyMapping(const tagPixelBuffer& pixelBufferSrc, tagPixelBuffer& pixelBufferDst,
                                              double a, double b, const tagPixelBuffer& pixelBufferGrad) const {
  _ChkPtrRtn_(pixelBufferSrc.pBuffer);
  _ChkPtrRtn_(pixelBufferDst.pBuffer);
  _ChkPtrRtn_(pixelBufferGrad.pBuffer);
  _ChkPtrRtn_(m_pMappingStrategy);
  // The stripes get the address of this local, which itself points at the caller's gradient
  // buffer, so both must stay alive until RunStripes has finished with them.
  const DetailParam param{a, b, &pixelBufferGrad};
  return RunStripes<CRGBDetailColorAdjuster, CRGBDetailColorAdjuster::DetailParam, true>(
      this, &CRGBDetailColorAdjuster::ApplyMapping_Accelerator_ROIProc, pixelBufferSrc, pixelBufferDst, &param);
}

HRESULT CRGBDetailColorAdjuster::ApplyMapping_Luminance(const tagPixelBuffer& pixelBufferSrc,
                                                        tagPixelBuffer& pixelBufferDst, const int* nFnv00,
                                                        const int* nFnv02, const int* nFnv100, double a, double,
                                                        const tagPixelBuffer& pixelBufferGrad,
                                                        const double* dLogTable, const double* dExpTable,
                                                        const double* dWeightingTable) const {
  _ChkPtrRtn_(pixelBufferSrc.pBuffer);
  _ChkPtrRtn_(pixelBufferDst.pBuffer);
  _ChkPtrRtn_(pixelBufferGrad.pBuffer);
  _ChkPtrRtn_(m_pMappingStrategy);
  _ChkPtrRtn_(nFnv00);
  _ChkPtrRtn_(nFnv02);
  _ChkPtrRtn_(nFnv100);
  const CRGBDetailMappingStrategy* strategy = Detail();
  _ChkPtrRtn_(strategy);
  // These three limits are the same for the whole image, so they are worked out once. lo and hi
  // span the channels, and avg is an integer mean: 100, 101 and 103 give 304 / 3 = 101.
  const int lo = std::min({nFnv00[0], nFnv00[1], nFnv00[2]});
  const int hi = std::max({nFnv100[0], nFnv100[1], nFnv100[2]});
  const int avg = (nFnv02[0] + nFnv02[1] + nFnv02[2]) / 3;
  // The divisor here is 10 where the stripe routine uses 8, so the same a gives a weaker weight on
  // this path.
  const double k = a / 10 / m_nBoundary;
  for (int y = 0; y < pixelBufferSrc.nHeight; ++y) {
    const PIXEL* s = pixelBufferSrc.pBuffer + static_cast<long long>(y) * pixelBufferSrc.nStride;
    PIXEL* d = pixelBufferDst.pBuffer + static_cast<long long>(y) * pixelBufferDst.nStride;
    const PIXEL* g = pixelBufferGrad.pBuffer + static_cast<long long>(y) * pixelBufferGrad.nStride;
    // Source and destination advance four elements per pixel and the gradient one, whatever
    // channel count the buffers state. The destination must cover the source's width and height,
    // as only the source size bounds the loops.
    for (int x = 0; x < pixelBufferSrc.nWidth; ++x, s += 4, d += 4, ++g)
      strategy->DoMappingWeightAndSaturation(s, d, nFnv00, nFnv100, g[0] * k, lo, hi, avg, dLogTable, dExpTable,
                                             dWeightingTable, 65536);
  }
  return S_OK;
}

HRESULT CRGBDetailColorAdjuster::SetSatMappingTable(const int* pnTable, int nCount) {
  // Detail() gives the strategy in its detail type, and the pointer is checked before use since
  // the table can be stored nowhere else.
  CRGBDetailMappingStrategy* p = Detail();
  _ChkPtrRtn_(p);
  return p->SetSatMappingTable(pnTable, nCount);
}

HRESULT CRGBDetailColorAdjuster::SetSatWeightingTable(const int* pnTable, int nCount) {
  CRGBDetailMappingStrategy* p = Detail();
  _ChkPtrRtn_(p);
  return p->SetSatWeightingTable(pnTable, nCount);
}

HRESULT CRGBDetailColorAdjuster::SetMinMaxBoundary(int a, int b, int c, int d) {
  CRGBDetailMappingStrategy* p = Detail();
  _ChkPtrRtn_(p);
  p->SetMinMaxBoundary(a, b, c, d);
  return S_OK;
}
