/*
 * Maps whole pixel buffers through the strategy in m_pMappingStrategy, on the CPU or on an OpenCL
 * device. On the CPU most calls check their pointers and let RunStripes hand rectangles to a ROI
 * routine, which runs the strategy over its stripe; the luminance and PSNR forms loop over the
 * buffer themselves. On the device, a call looks up the concrete strategy, puts its tables in
 * temporary buffers and runs a kernel on the memory objects the pixel buffers already carry. A
 * missing strategy ends each mapping call before any pixel is written.
 */
#include "imaging/tone/RGBColorAdjuster.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "imaging/common/RetouchAssert.h"
#include "imaging/effect/StripeJob.h"
#include "retouch/exec/OclBuffer.h"
#include "retouch/exec/OclKernel.h"

namespace {

// The strategy's hue-line form on the device copies of whole buffers;
// 0x81000001 for any device failure.
HRESULT MapHueLineOnDevice(const CRGBMappingStrategy& s, const tagPixelBuffer& pixelBufferSrc,
                           tagPixelBuffer& pixelBufferDst) {
  _ChkPtrRtn_(s.m_pnMappingTable);
  constexpr HRESULT kDeviceFailure = static_cast<HRESULT>(0x81000001);
  cl_mem table = nullptr;
  HRESULT hr = S_OK;
  try {
    // The table has to hold 65536 entries, because that count is passed whatever the boundary is.
    table = ocl::oclBuf::R(static_cast<const int32_t*>(s.m_pnMappingTable), 65536);
    if (!table || !pixelBufferSrc.pOclMem || !pixelBufferDst.pOclMem) {
      hr = kDeviceFailure;
    } else {
      ocl::oclKernel* kernel = ocl::oclGetKernel("AdjustMaskExposure12.cl", "DoMappingAvoidHueShiftEX_Fast");
      // Arguments belong to the kernel object, so the lock covers setting them and running; a
      // second thread in between would mix its buffers with these.
      std::lock_guard<std::recursive_mutex> use(kernel->Mutex());
      cl_mem src = pixelBufferSrc.pOclMem, dst = pixelBufferDst.pOclMem;
      const int width = pixelBufferSrc.nWidth, height = pixelBufferSrc.nHeight;
      // Strides count elements and a pixel has four, so the kernel receives row lengths in pixels.
      const int srcStride = pixelBufferSrc.nStride / 4, dstStride = pixelBufferDst.nStride / 4;
      kernel->SetArg(0, &src);
      kernel->SetArg(1, &dst);
      kernel->SetArg(2, &width);
      kernel->SetArg(3, &height);
      kernel->SetArg(4, &table);
      kernel->SetArg(5, &srcStride);
      kernel->SetArg(6, &dstStride);
      // The global size is rounded up to whole 16 x 4 work groups: 1000 x 750 becomes 1008 x 752.
      // The real width and height go in as arguments 2 and 3.
      const size_t global[2] = {static_cast<size_t>((width + 15) / 16 * 16), static_cast<size_t>((height + 3) / 4 * 4)};
      const size_t local[2] = {16, 4};
      kernel->SetDimensionAndSize(2, global, local);
      kernel->Run(true, true);
    }
  } catch (const std::runtime_error& e) {
    DebugMsg("[CRGBMappingStrategy::ApplyMappingAvoidHueShift_OCL] runtime_error (%s)", e.what());
    hr = kDeviceFailure;
  }
  // Placed after the catch so that the table is released on success, on a missing buffer and after
  // a runtime_error alike.
  if (table) clReleaseMemObject(table);
  return hr;
}

// The strategy's detail form on the device copies of whole buffers, gain
// g * a / B from the first element of each gradient pixel; 0x81000001 for
// any device failure.
HRESULT MapDetailOnDevice(const CRGBDetailMappingStrategy& s, const tagPixelBuffer& pixelBufferSrc,
                          tagPixelBuffer& pixelBufferDst, const tagPixelBuffer& pixelBufferGrad, double a,
                          int nBoundary) {
  // Missing log or exp tables give a pointer error, while any of the other three missing gives the
  // device failure code.
  _ChkPtrRtn_(s.m_pnLogMappingTable);
  _ChkPtrRtn_(s.m_pnExpMappingTable);
  constexpr HRESULT kDeviceFailure = static_cast<HRESULT>(0x81000001);
  if (!s.m_pnMappingTable || !s.m_pnSatMappingTable || !s.m_pnSatWeightingTable) return kDeviceFailure;
  // The kernel's log and exp tables are single precision, so both are copied into float vectors
  // first; each source table must hold 65536 entries.
  std::vector<float> logTable(s.m_pnLogMappingTable.get(), s.m_pnLogMappingTable.get() + 65536);
  std::vector<float> expTable(s.m_pnExpMappingTable.get(), s.m_pnExpMappingTable.get() + 65536);
  // All null at first, so the release loop at the end frees just the buffers that were made, even
  // when a later one throws.
  cl_mem buffers[5] = {};
  HRESULT hr = S_OK;
  try {
    buffers[0] =
        ocl::oclBuf::R(static_cast<const int32_t*>(s.m_pnMappingTable), static_cast<cl_uint>(s.m_nTableSize));
    buffers[1] = ocl::oclBuf::R(logTable.data(), 65536);
    buffers[2] = ocl::oclBuf::R(expTable.data(), 65536);
    buffers[3] = ocl::oclBuf::R(static_cast<const int32_t*>(s.m_pnSatMappingTable.get()),
                                static_cast<cl_uint>(s.m_nSatMappingCount));
    buffers[4] = ocl::oclBuf::R(static_cast<const int32_t*>(s.m_pnSatWeightingTable.get()),
                                static_cast<cl_uint>(s.m_nSatWeightingCount));
    // One missing memory object or table buffer is enough to give up before the kernel is touched.
    bool ok = pixelBufferSrc.pOclMem && pixelBufferDst.pOclMem && pixelBufferGrad.pOclMem;
    for (cl_mem m : buffers) ok = ok && m;
    if (!ok) {
      hr = kDeviceFailure;
    } else {
      ocl::oclKernel* kernel = ocl::oclGetKernel("DoMapping.cl", "DoMappingWeightAndSaturationEx");
      std::lock_guard<std::recursive_mutex> use(kernel->Mutex());
      cl_mem src = pixelBufferSrc.pOclMem, dst = pixelBufferDst.pOclMem, grad = pixelBufferGrad.pOclMem;
      // The picture is treated as one run of pixels. No source or destination stride is passed, so
      // the rows of both must follow each other without padding.
      const int count = pixelBufferSrc.nHeight * pixelBufferSrc.nWidth;
      // The caller has already scaled a by 0.125. The division is done in double and narrowed
      // once, and the kernel is left to multiply by the gradient.
      const float gain = static_cast<float>(a / nBoundary);
      const int gradStride = pixelBufferGrad.nStride;
      kernel->SetArg(0, &src);
      kernel->SetArg(1, &dst);
      kernel->SetArg(2, &count);
      kernel->SetArg(3, &gain);
      kernel->SetArg(4, &nBoundary);
      // Arguments 5 to 9 follow the order of buffers: mapping, log, exp, saturation mapping,
      // saturation weighting. A new table must keep the two in step.
      for (int k = 0; k < 5; ++k) kernel->SetArg(5 + k, &buffers[k]);
      kernel->SetArg(10, &grad);
      kernel->SetArg(11, &gradStride);
      // Rounded up to whole groups of 16, so 100 pixels start 112 work items; the true count is
      // argument 2.
      const size_t global = static_cast<size_t>((count + 15) / 16 * 16), local = 16;
      kernel->SetDimensionAndSize(1, &global, &local);
      kernel->Run(true, true);
    }
  } catch (const std::runtime_error& e) {
    DebugMsg("[CRGBDetailMappingStrategy::DoMappingWeightAndSaturationEx_OCL] runtime_error (%s)", e.what());
    hr = kDeviceFailure;
  }
  for (cl_mem m : buffers)
    if (m) clReleaseMemObject(m);
  return hr;
}

}  // namespace

// One stripe of the clip-pull form. The unnamed pointer is there to fit the Routine signature that
// Apply passes to RunStripes; this mapping has no parameters.
HRESULT CRGBColorAdjuster::ApplyMappingAvoidHueShift_Accelerator_ROIProc(
    const PIXEL* pSrcBuffer, PIXEL* pDstBuffer, const void*, const tagVxRECT& rcSrc, const tagVxRECT& rcDst,
    int nSrcStride, int nDstStride, int nSrcChannels, int nDstChannels) const {
  return MapStripe(MappingForm::kHueLineClipPull, pSrcBuffer, pDstBuffer, rcSrc, rcDst, nSrcStride,
                nDstStride, nSrcChannels, nDstChannels);
}

// Same path as the routine above with another MappingForm, so a change to stripe addressing
// belongs in MapStripe and reaches both.
HRESULT CRGBColorAdjuster::ApplyMappingAvoidHueShiftEX_Accelerator_ROIProc(
    const PIXEL* pSrcBuffer, PIXEL* pDstBuffer, const void*, const tagVxRECT& rcSrc, const tagVxRECT& rcDst,
    int nSrcStride, int nDstStride, int nSrcChannels, int nDstChannels) const {
  return MapStripe(MappingForm::kHueLine, pSrcBuffer, pDstBuffer, rcSrc, rcDst, nSrcStride,
                nDstStride, nSrcChannels, nDstChannels);
}

// Shared entry of the two CPU forms: the pointers are checked once here, before any stripe starts,
// and the null last argument is the unused parameter block.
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

HRESULT CRGBColorAdjuster::ApplyMappingAvoidHueShiftEX_OCL(const tagPixelBuffer& pixelBufferSrc,
                                                           tagPixelBuffer& pixelBufferDst) const {
  // This form needs the device memory objects only; pBuffer is neither checked nor read.
  _ChkPtrRtn_(pixelBufferSrc.pOclMem);
  _ChkPtrRtn_(pixelBufferDst.pOclMem);
  _ChkPtrRtn_(m_pMappingStrategy);
  // The RGB strategies (the detail one among them) have a device form.
  const auto* pRGB = dynamic_cast<const CRGBMappingStrategy*>(m_pMappingStrategy);
  // A strategy of another kind gives E_NOTIMPL, which a caller can tell from 0x81000001, where the
  // device form exists but failed.
  return pRGB ? MapHueLineOnDevice(*pRGB, pixelBufferSrc, pixelBufferDst) : E_NOTIMPL;
}

HRESULT CRGBColorAdjuster::GetMappingMaxMin(int& nMax, int& nMin) const {
  _ChkPtrRtn_(m_pMappingStrategy);
  // The unchecked cast relies on the constructor asking for RGB_STRATEGY; a strategy outside that
  // family must not be installed here.
  return static_cast<const CRGBMappingStrategy*>(m_pMappingStrategy)->GetMappingMaxMin(nMax, nMin);
}

HRESULT CRGBColorAdjuster::ApplyMappingAvoidHueShift_PSNR(const tagPixelBuffer& pixelBufferSrc) {
  _ChkPtrRtn_(pixelBufferSrc.pBuffer);
  _ChkPtrRtn_(m_pMappingStrategy);
  // The strategy gets this adjuster's current table first, so both mappings below are measured on
  // the same curve. This changes the strategy, which is why the method is not const.
  m_pMappingStrategy->SetMappingTable(m_pnMappingTable, kTableSize, m_nBoundary);
  double dSum = 0.0;
  for (int y = 0; y < pixelBufferSrc.nHeight; ++y)
    for (int x = 0; x < pixelBufferSrc.nWidth; ++x) {
      // Widened to long long before multiplying, since row times stride can pass the int range on
      // a large picture.
      const PIXEL* p = pixelBufferSrc.pBuffer + static_cast<long long>(y) * pixelBufferSrc.nStride + 4LL * x;
      PIXEL a[4] = {}, b[4] = {};
      m_pMappingStrategy->DoMappingAvoidHueShift(p, a);
      m_pMappingStrategy->DoMappingAvoidHueShift_Fast(p, b);
      // The fourth channel is left out, matching the 3.0 in the mean. One factor is a double
      // because a difference of 65535 squares to about 4.29e9, beyond int.
      for (int c = 0; c < 3; ++c) dSum += static_cast<double>(a[c] - b[c]) * (a[c] - b[c]);
    }
  const double dMSE = dSum / (static_cast<double>(pixelBufferSrc.nWidth) * pixelBufferSrc.nHeight * 3.0);
  // The peak is 65535 whatever m_nBoundary is: an MSE of 1 gives about 96.3 dB, and two equal
  // results give infinity.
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
  // Both a missing gradient buffer and one without pixels end as a null pGrad, caught by the check
  // below.
  const PIXEL* pGrad = pParam->pGrad ? pParam->pGrad->pBuffer : nullptr;
  _ChkPtrRtn_(pGrad);
  _ChkPtrRtn_(m_pMappingStrategy);
  // The gradient at the source stripe's place, with its own row length and
  // pixel size (one element when it does not say).
  const int nGradStride = pParam->pGrad->nStride;
  const int nGradChannels = pParam->pGrad->nChannelNumber > 0 ? pParam->pGrad->nChannelNumber : 1;
  // The gain per gradient unit: with a = 8, a gradient equal to m_nBoundary gives 1 and a gradient
  // of 0 gives 0.
  const double k = pParam->a * 0.125 / m_nBoundary;
  const CMappingStrategy* strategy = m_pMappingStrategy;
  for (long long y = rcSrc.top; y < rcSrc.bottom; ++y) {
    const PIXEL* s = pSrc + y * nSrcStride + rcSrc.left * nSrcChannels;
    // The destination row is counted from its own rectangle: with rcSrc.top 10 and rcDst.top 0,
    // source row 12 lands in row 2.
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
  // The parameter block lives on this stack frame and points at the caller's gradient, so both
  // must outlast every stripe.
  const DetailParam param{a, b, &pixelBufferGrad};
  return RunStripes<CRGBDetailColorAdjuster, CRGBDetailColorAdjuster::DetailParam, true>(
      this, &CRGBDetailColorAdjuster::ApplyMapping_Accelerator_ROIProc, pixelBufferSrc, pixelBufferDst, &param);
}

HRESULT CRGBDetailColorAdjuster::ApplyMapping_OCL(const tagPixelBuffer& pixelBufferSrc, tagPixelBuffer& pixelBufferDst,
                                                  double a, double, const tagPixelBuffer& pixelBufferGrad) const {
  _ChkPtrRtn_(m_pMappingStrategy);
  const CRGBDetailMappingStrategy* pDetail = Detail();
  // Scaling by 0.125 here and dividing by the boundary in MapDetailOnDevice gives the same gain as
  // k in the CPU stripe. Missing device memory is found there too, and comes back as 0x81000001.
  return pDetail ? MapDetailOnDevice(*pDetail, pixelBufferSrc, pixelBufferDst, pixelBufferGrad, a * 0.125, m_nBoundary)
                 : E_NOTIMPL;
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
  // The three channels share one range, from the lowest of nFnv00 to the highest of nFnv100, while
  // the strategy also receives the arrays per channel.
  const int lo = std::min({nFnv00[0], nFnv00[1], nFnv00[2]});
  const int hi = std::max({nFnv100[0], nFnv100[1], nFnv100[2]});
  // Integer division drops the remainder: 100, 101 and 101 average to 100.
  const int avg = (nFnv02[0] + nFnv02[1] + nFnv02[2]) / 3;
  // The divisor is 10 here, not the 8 of ApplyMapping, so the same a gives a weaker gain: a = 10
  // is needed for 1 at a full gradient.
  const double k = a / 10 / m_nBoundary;
  for (int y = 0; y < pixelBufferSrc.nHeight; ++y) {
    const PIXEL* s = pixelBufferSrc.pBuffer + static_cast<long long>(y) * pixelBufferSrc.nStride;
    PIXEL* d = pixelBufferDst.pBuffer + static_cast<long long>(y) * pixelBufferDst.nStride;
    const PIXEL* g = pixelBufferGrad.pBuffer + static_cast<long long>(y) * pixelBufferGrad.nStride;
    // Source and destination advance four elements a pixel but the gradient one, so it must be a
    // single-channel plane at least as large as the source.
    for (int x = 0; x < pixelBufferSrc.nWidth; ++x, s += 4, d += 4, ++g)
      strategy->DoMappingWeightAndSaturation(s, d, nFnv00, nFnv100, g[0] * k, lo, hi, avg, dLogTable, dExpTable,
                                             dWeightingTable, 65536);
  }
  return S_OK;
}

// The table goes to the detail strategy, not to this adjuster; without such a strategy the call
// returns a pointer error and stores nothing.
HRESULT CRGBDetailColorAdjuster::SetSatMappingTable(const int* pnTable, int nCount) {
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
  // The strategy's setter reports no result here, so S_OK means only that a detail strategy was
  // there to take the four values.
  p->SetMinMaxBoundary(a, b, c, d);
  return S_OK;
}
