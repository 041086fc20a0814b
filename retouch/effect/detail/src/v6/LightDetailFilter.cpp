/*
 * Changes local light in the manner of a local Laplacian filter. The luminance, divided by the
 * channel boundary, is remapped into m_nIntensity interleaved images and also copied to level 0 of
 * a pyramid as the guide. Level by level the images become Laplacian levels, the guide picks
 * between them, and the blend takes the guide's place in the pyramid. The collapse adds the levels
 * up into a new luminance, and the ratio of new to old scales the colours. The order is fixed,
 * because several steps overwrite their inputs.
 */
#include "retouch/effect/detail/LightDetailFilter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/HostInfo.h"
#include "LightDetailFilterJobs.h"
#include "LightDetailResample.h"
#include "imaging/common/RetouchAssert.h"
#include "imaging/common/RetouchDebug.h"
#include "retouch/common/RetouchModuleInfo.h"

// ---- pyramid ----

HRESULT CPyramidFloatBuffer::SizeLevels(int nLevel, int nWidth, int nHeight, int nChannel) {
  if (nLevel > kMaxLevel) {
    DebugMsg("Exceed Pyramid Max Level");
    return E_INVALIDARG;
  }
  if (nLevel < 1 || nWidth < 1 || nHeight < 1 || nChannel < 1) return E_INVALIDARG;
  m_nLevel = nLevel;
  m_nChannel = nChannel;
  // Sides halve rounding down, and the first level with a side of 20 or less is the last: 100 x 80
  // with more than three levels asked for gives 100 x 80, 50 x 40 and 25 x 20, so m_nLevel becomes
  // 3. Only sides above 20 are halved, so no level shrinks to nothing.
  for (int i = 0; i < m_nLevel; ++i) {
    m_nWidth[i] = i == 0 ? nWidth : m_nWidth[i - 1] >> 1;
    m_nHeight[i] = i == 0 ? nHeight : m_nHeight[i - 1] >> 1;
    if (m_nWidth[i] <= 20 || m_nHeight[i] <= 20) {
      m_nLevel = i + 1;
      break;
    }
  }
  return S_OK;
}

HRESULT CPyramidFloatBuffer::CreatePyrBuffer(int nLevel, int nWidth, int nHeight, int nChannel) {
  // The checks of SizeLevels are made here first, so that a refused request leaves the present
  // buffers alone; after them the result of SizeLevels needs no test.
  if (nLevel > kMaxLevel) {
    DebugMsg("Exceed Pyramid Max Level");
    return E_INVALIDARG;
  }
  if (nLevel < 1 || nWidth < 1 || nHeight < 1 || nChannel < 1) return E_INVALIDARG;
  DeletePyrBuffer();
  SizeLevels(nLevel, nWidth, nHeight, nChannel);
  HRESULT hr = S_OK;
  for (int i = 0; i < m_nLevel; ++i) {
    // Ownership passes from the smart pointer to m_pfPyr, and DeletePyrBuffer ends it with
    // std::free, so the memory has to come from the malloc family. m_nLevel can be smaller than
    // nLevel by now.
    m_pfPyr[i] = lightdetail::AllocFloats(static_cast<size_t>(m_nWidth[i]) * m_nHeight[i] * nChannel).release();
    if (!m_pfPyr[i]) hr |= E_OUTOFMEMORY;
  }
  if (hr < 0) DeletePyrBuffer();
  return hr;
}

HRESULT CPyramidFloatBuffer::DeletePyrBuffer() {
  // Walks all slots rather than the first m_nLevel, so levels of an earlier, deeper pyramid go
  // too. The nulls make a second call harmless, as free ignores a null pointer.
  for (float*& p : m_pfPyr) {
    std::free(p);
    p = nullptr;
  }
  return S_OK;
}

// ---- the frame of one call ----

CLightDetailFilter::~CLightDetailFilter() {
  m_pLDInfoFillLight = nullptr;
  m_pLDInfoRecovery = nullptr;
}

HRESULT CLightDetailFilter::ApplyEffect(const tagPixelBuffer& pixelBufferSrc, tagPixelBuffer& pixelBufferDst) const {
  _ChkPtrRtn_(pixelBufferSrc.pBuffer);
  _ChkPtrRtn_(pixelBufferDst.pBuffer);
  return ByRows(pixelBufferSrc, pixelBufferDst);
}

HRESULT CLightDetailFilter::ApplyEffectByPlanes(const tagPixelBuffer& pixelBufferSrc,
                                                tagPixelBuffer& pixelBufferDst) const {
  const PIXEL* pSrcBuffer = pixelBufferSrc.pBuffer;
  const PIXEL* pDstBuffer = pixelBufferDst.pBuffer;
  _ChkPtrRtn_(pSrcBuffer);
  _ChkPtrRtn_(pDstBuffer);
  return WithPlanes(pixelBufferSrc, pixelBufferDst,
                    [&](Planes& planes) { return m_fnLightDetailFilter(pixelBufferSrc, pixelBufferDst, planes); });
}

HRESULT CLightDetailFilter::m_fnLightDetailFilter(const tagPixelBuffer& pixelBufferSrc, tagPixelBuffer& pixelBufferDst,
                                                  Planes& planes) const {
  const bool bSSE41 = RetouchModuleInfo::UseSSE41();
  CPyramidFloatBuffer& pyr = planes.pyramid;
  HRESULT hr = bSSE41 ? GetLumi_SSE4(pixelBufferSrc, planes.pfLumi.get()) : GetLumi(pixelBufferSrc, planes.pfLumi.get());
  // Level 0 starts as the guide for the blend and ends as the new luminance. It is a copy because
  // Color still needs the untouched pfLumi as the old luminance. The size is taken from the
  // pyramid, so its level 0 must not be larger than the luminance plane.
  std::memcpy(pyr.m_pfPyr[0], planes.pfLumi.get(),
              sizeof(float) * static_cast<size_t>(pyr.m_nWidth[0]) * pyr.m_nHeight[0] * pyr.m_nChannel);
  // Results are OR-ed: a negative HRESULT has its top bit set, so one failure keeps the total
  // negative. Two different failures mix their codes, so only the sign can be relied on.
  hr |= Remap(bSSE41, planes.pfLumi.get(), pixelBufferSrc.nWidth, pixelBufferSrc.nHeight, planes.pfImg.get(),
              pixelBufferSrc.nChannelBoundary);
  hr |= PyrBlending(&pyr, planes.pfImg.get(), pixelBufferSrc.nWidth, pixelBufferSrc.nHeight);
  hr |= ContructImgFromPyr(&pyr);
  hr |= Color(bSSE41, pixelBufferSrc, &pyr, planes.pfLumi.get(), pixelBufferDst);
  return hr;
}

// ---- luminance ----

HRESULT CLightDetailFilter::GetLumi(const tagPixelBuffer& pixelBufferSrc, float* pfLumi) const {
  const PIXEL* pSrcBuffer = pixelBufferSrc.pBuffer;
  _ChkPtrRtn_(pSrcBuffer);
  _ChkPtrRtn_(pfLumi);
  const LumiParam param{static_cast<float>(pixelBufferSrc.nChannelBoundary)};
  // The luminance plane has no row padding: its stride is nWidth and its step 1, which Remap and
  // Color rely on.
  return lightdetail::RunRows<LumiParam, PIXEL, float>(
      this, &CLightDetailFilter::GetLumi_Accelerator_ROIProc, pSrcBuffer, pfLumi, pixelBufferSrc.nStride,
      pixelBufferSrc.nWidth, pixelBufferSrc.nChannelNumber, 1, pixelBufferSrc.nWidth, pixelBufferSrc.nHeight, &param);
}

HRESULT CLightDetailFilter::GetLumi_SSE4(const tagPixelBuffer& pixelBufferSrc, float* pfLumi) const {
  const PIXEL* pSrcBuffer = pixelBufferSrc.pBuffer;
  _ChkPtrRtn_(pSrcBuffer);
  _ChkPtrRtn_(pfLumi);
  const LumiParam param{static_cast<float>(pixelBufferSrc.nChannelBoundary)};
  return lightdetail::RunRows<LumiParam, PIXEL, float>(
      this,
      pixelBufferSrc.nChannelNumber == 4 ? &CLightDetailFilter::GetLumi_SSE4_Accelerator_ROIProc
                                         : &CLightDetailFilter::GetLumi_Accelerator_ROIProc,
      pSrcBuffer, pfLumi, pixelBufferSrc.nStride, pixelBufferSrc.nWidth, pixelBufferSrc.nChannelNumber, 1,
      pixelBufferSrc.nWidth, pixelBufferSrc.nHeight, &param);
}

HRESULT CLightDetailFilter::GetLumi_Accelerator_ROIProc(const PIXEL* pSrc, float* pDst, const LumiParam* pParam,
                                                        const tagVxRECT&, const tagVxRECT& rcDst, int nSrcStride,
                                                        int nDstStride, int nSrcStep, int) const {
  _ChkPtrRtn_(pSrc);
  _ChkPtrRtn_(pDst);
  for (int64_t y = rcDst.top; y < rcDst.bottom; ++y) {
    const PIXEL* s = pSrc + y * nSrcStride;
    float* d = pDst + y * nDstStride;
    for (int x = rcDst.left; x < rcDst.right; ++x) {
      const PIXEL* p = s + static_cast<int64_t>(x) * nSrcStep;
      // The weights add up to 1, so a pixel with all channels at the boundary gives 1. With a
      // boundary of 255 and B 50, G 100, R 200 the sum is 5.7 + 58.7 + 59.8 = 124.2, and the
      // result about 0.487.
      d[x] = (0.299f * p[2] + 0.587f * p[1] + 0.114f * p[0]) / pParam->fBoundary;
    }
  }
  return S_OK;
}

// ---- remapping ----

HRESULT CLightDetailFilter::ProcessImg(const float* pfLumi, int nWidth, int nHeight, float* pfImg,
                                       int nBoundary) const {
  return Remap(false, pfLumi, nWidth, nHeight, pfImg, nBoundary);
}

HRESULT CLightDetailFilter::ProcessImg_SSE4(const float* pfLumi, int nWidth, int nHeight, float* pfImg,
                                            int nBoundary) const {
  return Remap(m_nIntensity == 4, pfLumi, nWidth, nHeight, pfImg, nBoundary);
}

lightdetail::RemapRoutineType lightdetail::RemapRoutine(bool bSSE41, int nIntensity) {
  static const bool bAVX2 = vxsys::CpuAllows(vxsys::CpuFeature::kAVX2);
  // The vector routines are chosen only for exactly four images; another count goes to the plain
  // loop even when SSE4.1 is asked for.
  if (!bSSE41 || nIntensity != 4) return &CLightDetailFilter::ProcessImg_Accelerator_ROIProc;
  return bAVX2 ? &CLightDetailFilter::ProcessImg_AVX2_Accelerator_ROIProc
               : &CLightDetailFilter::ProcessImg_SSE4_Accelerator_ROIProc;
}

HRESULT CLightDetailFilter::Remap(bool bSSE41, const float* pfLumi, int nWidth, int nHeight, float* pfImg,
                                  int nBoundary) const {
  _ChkPtrRtn_(pfLumi);
  _ChkPtrRtn_(pfImg);
  const int N = m_nIntensity;
  if (N < 1) return E_INVALIDARG;
  // param points into these two vectors, so they have to live until RunRows has finished.
  std::vector<float> gamma, weight;
  lightdetail::ReferenceArrays(N, gamma, weight);
  // The table pointers start as null. If TablesOf leaves pnFillLight so, the plain routine remaps
  // without tables.
  RemapParam param{weight.data(), gamma.data(), static_cast<float>(nBoundary), N, m_fAlpha, nullptr, nullptr, 0};
  TablesOf(param);
  // The images are interleaved: image k of pixel x lies at x * N + k, so with N = 4 image 2 of
  // pixel 10 is element 42 of its row. Hence the target stride of nWidth * N.
  return lightdetail::RunRows<RemapParam, float, float>(this, lightdetail::RemapRoutine(bSSE41, N), pfLumi, pfImg,
                                                        nWidth, nWidth * N, 1, N, nWidth, nHeight, &param);
}

HRESULT CLightDetailFilter::ProcessImg_Accelerator_ROIProc(const float* pSrc, float* pDst, const RemapParam* pParam,
                                                           const tagVxRECT&, const tagVxRECT& rcDst, int nSrcStride,
                                                           int nDstStride, int, int nDstStep) const {
  _ChkPtrRtn_(pSrc);
  _ChkPtrRtn_(pDst);
  const RemapParam& p = *pParam;
  const int N = p.nIntensity;
  for (int64_t y = rcDst.top; y < rcDst.bottom; ++y) {
    const float* l = pSrc + y * nSrcStride;
    float* d = pDst + y * nDstStride;
    for (int x = rcDst.left; x < rcDst.right; ++x) {
      const float L = l[x];
      float* out = d + static_cast<int64_t>(x) * nDstStep;
      // Without tables each image pushes L away from its own reference value, and a pixel at the
      // reference stays put. With fAlpha 12, L 0.5 and a reference of 0.25 the difference is 0.25,
      // the Gaussian factor 0.969 and the output about 3.41.
      if (!p.pnFillLight) {
        for (int k = 0; k < N; ++k) {
          const float dl = L - p.pfGamma[k];
          out[k] = L + p.fAlpha * dl * std::exp(-0.5f * dl * dl);
        }
        continue;
      }
      // MoveOf gives the change for this luminance; u is the moved value all images start from,
      // and bSpread decides whether they then differ.
      const lightdetail::RemapMove m = lightdetail::MoveOf(p, L);
      const float t = m.t, u = L + m.t;
      if (m.bSpread) {
        // exp(-(L - g)^2 / 2) splits into exp(-L^2 / 2), exp(L * g) and exp(-g^2 / 2). For
        // references k / N the middle part is q to the power k, so a running product replaces one
        // exp per image: with N = 4, L = 0.5 and k = 2 it is exp(0.25).
        const float base = std::exp(-0.5f * L * L);
        const float q = std::exp(L / static_cast<float>(N));
        // The spread grows with the size of the move and ignores its sign; with no move it is 0
        // and all images equal u.
        const float spread = p.fAlpha * std::fabs(t);
        float power = 1.0f;
        for (int k = 0; k < N; ++k) {
          out[k] = u + spread * (L - p.pfGamma[k]) * (p.pfWeight[k] * base * power);
          power *= q;
        }
      } else {
        for (int k = 0; k < N; ++k) out[k] = u;
      }
    }
  }
  return S_OK;
}

// ---- 2x reduction and expansion ----

struct ResampleRows {
  // Fills target rows y0 to y1 - 1 only, but row can reach any source row, so the whole source has
  // to be ready before stripes start. v is one source row of working values; each stripe brings
  // its own, so stripes do not share it.
  template <bool bUp, bool bSubtract>
  static void Run(const float* pSrc, int nSrcStride, float* pDst, int nDstStride, int y0, int y1, int sw, int sh,
                  int dw, int dh, int ch, std::vector<float>& v) {
    v.assign(static_cast<size_t>(sw) * ch, 0.0f);
    const auto row = [&](int r) { return pSrc + static_cast<int64_t>(r) * nSrcStride; };
    lightdetail::WithChannels(ch, [&](auto CH) {
      for (int y = y0; y < y1; ++y) {
        float* d = pDst + static_cast<int64_t>(y) * nDstStride;
        if constexpr (bUp)
          lightdetail::UpRow<decltype(CH)::value, bSubtract>(row, d, y, sw, sh, dw, dh, ch, v.data());
        else
          lightdetail::DownRow<decltype(CH)::value>(row, d, y, sw, sh, dw, ch, v.data());
      }
    });
  }
};

namespace {

// One stripe of a 2x step; the reduction and the subtracting expansion have
// no form under the AVX2 switch.
template <bool bUp, bool bSubtract, bool bAVX2Gate>
HRESULT ResampleStripe(const float* pSrc, float* pDst, const CLightDetailFilter::ResampleParam* pParam,
                       const tagVxRECT& rcDst, int nSrcStride, int nDstStride) {
  _ChkPtrRtn_(pSrc);
  _ChkPtrRtn_(pDst);
  // E_NOTIMPL is negative, so the caller sees a failed step instead of taking an unwritten plane
  // for a result. The adding expansion passes false for the gate and runs either way.
  if (bAVX2Gate && RetouchModuleInfo::s_bEnableAVX2) return E_NOTIMPL;
  std::vector<float> v;
  ResampleRows::Run<bUp, bSubtract>(pSrc, nSrcStride, pDst, nDstStride, rcDst.top, rcDst.bottom, pParam->nSrcWidth,
                                    pParam->nSrcHeight, pParam->nDstWidth, pParam->nDstHeight, pParam->nChannel, v);
  return S_OK;
}

}  // namespace

HRESULT CLightDetailFilter::DownSample_2x_ALLCH_Accelerator_ROIProc(const float* pSrc, float* pDst,
                                                                    const ResampleParam* pParam, const tagVxRECT&,
                                                                    const tagVxRECT& rcDst, int nSrcStride,
                                                                    int nDstStride, int, int) const {
  // The template flags read up, subtract, gate. The source rectangle and the pixel steps are not
  // needed, because pParam carries the full sizes and the channel count.
  return ResampleStripe<false, false, true>(pSrc, pDst, pParam, rcDst, nSrcStride, nDstStride);
}

HRESULT CLightDetailFilter::UpSample_2x_Accelerator_ROIProc(const float* pSrc, float* pDst,
                                                            const ResampleParam* pParam, const tagVxRECT&,
                                                            const tagVxRECT& rcDst, int nSrcStride, int nDstStride,
                                                            int, int) const {
  return ResampleStripe<true, false, false>(pSrc, pDst, pParam, rcDst, nSrcStride, nDstStride);
}

HRESULT CLightDetailFilter::UpSample_2x_Sub_Accelerator_ROIProc(const float* pSrc, float* pDst,
                                                                const ResampleParam* pParam, const tagVxRECT&,
                                                                const tagVxRECT& rcDst, int nSrcStride,
                                                                int nDstStride, int, int) const {
  return ResampleStripe<true, true, true>(pSrc, pDst, pParam, rcDst, nSrcStride, nDstStride);
}

HRESULT CLightDetailFilter::Resample(bool bUp, bool bSubtract, const float* pfSrc, int nSrcWidth, int nSrcHeight,
                                     float* pfDst, int nDstWidth, int nDstHeight, int nChannel) const {
  _ChkPtrRtn_(pfSrc);
  _ChkPtrRtn_(pfDst);
  if (nChannel < 1 || nSrcWidth < 0 || nSrcHeight < 0 || nDstWidth < 0 || nDstHeight < 0) return E_INVALIDARG;
  const ResampleParam param{nSrcWidth, nSrcHeight, nDstWidth, nDstHeight, nChannel, bSubtract};
  const auto fn = !bUp        ? &CLightDetailFilter::DownSample_2x_ALLCH_Accelerator_ROIProc
                  : bSubtract ? &CLightDetailFilter::UpSample_2x_Sub_Accelerator_ROIProc
                              : &CLightDetailFilter::UpSample_2x_Accelerator_ROIProc;
  // Strides are width times channels, in floats: both planes must be stored without row padding,
  // with their channels interleaved.
  return lightdetail::RunRows<ResampleParam, float, float>(this, fn, pfSrc, pfDst, nSrcWidth * nChannel,
                                                           nDstWidth * nChannel, nChannel, nChannel, nDstWidth,
                                                           nDstHeight, &param);
}

HRESULT CLightDetailFilter::DownSample_2x_ALLCH(const float* pfSrc, int nSrcWidth, int nSrcHeight, float* pfDst,
                                                int nDstWidth, int nDstHeight, int nChannel) const {
  return Resample(false, false, pfSrc, nSrcWidth, nSrcHeight, pfDst, nDstWidth, nDstHeight, nChannel);
}

// The source and target channel counts are one layout: both sides carry the
// same images.
HRESULT CLightDetailFilter::UpSample_2x(const float* pfSrc, int nSrcWidth, int nSrcHeight, int nSrcChannel,
                                        float* pfDst, int nDstWidth, int nDstHeight, int nDstChannel) const {
  if (nSrcChannel != nDstChannel) return E_INVALIDARG;
  return Resample(true, false, pfSrc, nSrcWidth, nSrcHeight, pfDst, nDstWidth, nDstHeight, nDstChannel);
}

HRESULT CLightDetailFilter::UpSample_2x_Sub(const float* pfSrc, int nSrcWidth, int nSrcHeight, int nSrcChannel,
                                            float* pfDst, int nDstWidth, int nDstHeight, int nDstChannel) const {
  if (nSrcChannel != nDstChannel) return E_INVALIDARG;
  return Resample(true, true, pfSrc, nSrcWidth, nSrcHeight, pfDst, nDstWidth, nDstHeight, nDstChannel);
}

// Works in place: pfHigh is a Gaussian level on entry and a Laplacian level on return, so a caller
// that still needs the first has to copy it before.
HRESULT CLightDetailFilter::GetLapPyrImg(const float* pfLow, int nLowWidth, int nLowHeight, float* pfHigh,
                                         int nHighWidth, int nHighHeight, int nChannel) const {
  _ChkPtrRtn_(pfLow);
  _ChkPtrRtn_(pfHigh);
  return UpSample_2x_Sub(pfLow, nLowWidth, nLowHeight, nChannel, pfHigh, nHighWidth, nHighHeight, nChannel);
}

// ---- element-wise ----

HRESULT CLightDetailFilter::Add_Accelerator_ROIProc(const float* pSrc, float* pDst, const void*, const tagVxRECT&,
                                                    const tagVxRECT& rcDst, int nSrcStride, int nDstStride,
                                                    int nSrcStep, int nDstStep) const {
  _ChkPtrRtn_(pSrc);
  _ChkPtrRtn_(pDst);
  for (int64_t y = rcDst.top; y < rcDst.bottom; ++y) {
    const float* s = pSrc + y * nSrcStride;
    float* d = pDst + y * nDstStride;
    // The split leaves a loop over adjacent floats that a compiler can vectorise easily; the sums
    // are the same. With a larger step only the first channel of each pixel changes, and another
    // one is reached by offsetting the pointers.
    if (nSrcStep == 1 && nDstStep == 1)
      for (int x = rcDst.left; x < rcDst.right; ++x) d[x] += s[x];
    else
      for (int x = rcDst.left; x < rcDst.right; ++x) d[int64_t{x} * nDstStep] += s[int64_t{x} * nSrcStep];
  }
  return S_OK;
}

HRESULT CLightDetailFilter::Subtract_Accelerator_ROIProc(const float* pSrc, float* pDst, const void*,
                                                         const tagVxRECT&, const tagVxRECT& rcDst, int nSrcStride,
                                                         int nDstStride, int nSrcStep, int nDstStep) const {
  _ChkPtrRtn_(pSrc);
  _ChkPtrRtn_(pDst);
  for (int64_t y = rcDst.top; y < rcDst.bottom; ++y) {
    const float* s = pSrc + y * nSrcStride;
    float* d = pDst + y * nDstStride;
    for (int x = rcDst.left; x < rcDst.right; ++x) d[int64_t{x} * nDstStep] -= s[int64_t{x} * nSrcStep];
  }
  return S_OK;
}

HRESULT CLightDetailFilter::ElementWise(bool bAdd, const float* pfSrc, int nSrcStep, float* pfDst, int nDstStep,
                                        int nWidth, int nHeight) const {
  _ChkPtrRtn_(pfSrc);
  _ChkPtrRtn_(pfDst);
  return lightdetail::RunRows<void, float, float>(
      this, bAdd ? &CLightDetailFilter::Add_Accelerator_ROIProc : &CLightDetailFilter::Subtract_Accelerator_ROIProc,
      pfSrc, pfDst, nWidth * nSrcStep, nWidth * nDstStep, nSrcStep, nDstStep, nWidth, nHeight, nullptr);
}

HRESULT CLightDetailFilter::Add(const float* pfSrc, int nSrcStep, float* pfDst, int nDstStep, int nWidth,
                                int nHeight) const {
  return ElementWise(true, pfSrc, nSrcStep, pfDst, nDstStep, nWidth, nHeight);
}

HRESULT CLightDetailFilter::Subtract(const float* pfSrc, int nSrcStep, float* pfDst, int nDstStep, int nWidth,
                                     int nHeight) const {
  return ElementWise(false, pfSrc, nSrcStep, pfDst, nDstStep, nWidth, nHeight);
}

// ---- blending and collapse ----

HRESULT CLightDetailFilter::PyrBlending_Accelerator_ROIProc(const float* pSrc, float* pDst, const BlendParam* pParam,
                                                            const tagVxRECT&, const tagVxRECT& rcDst, int nSrcStride,
                                                            int nDstStride, int nSrcStep, int nDstStep) const {
  _ChkPtrRtn_(pSrc);
  _ChkPtrRtn_(pDst);
  const BlendParam& p = *pParam;
  const int nLast = p.nIntensity - 1;
  for (int64_t y = rcDst.top; y < rcDst.bottom; ++y) {
    const float* s = pSrc + y * nSrcStride;
    float* d = pDst + y * nDstStride;
    for (int x = rcDst.left; x < rcDst.right; ++x) {
      float& g = d[int64_t{x} * nDstStep];
      const float r = g / p.fStep;
      // k stops at N - 2 so that k + 1 is still an image. With N = 4 a guide of 0.6 gives r = 2.4,
      // k = 2 and f = 0.4: 0.6 of image 2 plus 0.4 of image 3. A guide of 1.0 gives r = 4, k = 2
      // and f = 2, which carries the line through images 2 and 3 on past image 3.
      const int k = std::clamp(static_cast<int>(r), 0, p.nMaxIndex);
      const float f = std::fabs(r - static_cast<float>(k));
      const float* images = s + int64_t{x} * nSrcStep;
      // The min matters for N = 1, where k + 1 would be 1 but only image 0 exists.
      g = (1.0f - f) * images[k] + f * images[std::min(k + 1, nLast)];
    }
  }
  return S_OK;
}

// pfSeqImg serves as working space and does not survive the call. The width and height arguments
// are ignored, since the pyramid knows its sizes.
HRESULT CLightDetailFilter::PyrBlending(CPyramidFloatBuffer* pPyr, float* pfSeqImg, int, int) const {
  CPyramidFloatBuffer* pfPyrBuf = pPyr;
  _ChkPtrRtn_(pfPyrBuf);
  _ChkPtrRtn_(pfSeqImg);
  const int N = m_nIntensity;
  if (N < 1) return E_INVALIDARG;
  const int nLevel = pPyr->m_nLevel;
  if (nLevel < 1 || nLevel > CPyramidFloatBuffer::kMaxLevel) return E_INVALIDARG;
  // The scratch first receives the images of level 1; later levels are smaller, so this size is
  // enough. A pyramid of one level needs no reduction and so no room.
  const size_t nScratch = nLevel > 1 ? static_cast<size_t>(pPyr->m_nWidth[1]) * pPyr->m_nHeight[1] * N : 0;
  lightdetail::FilterPlane owned = lightdetail::AllocFloats(nScratch);
  float* pfBuf = owned.get();
  _ChkPtrRtnEx_(pfBuf, E_OUTOFMEMORY);
  return BlendLevels(pPyr, 0, pfSeqImg, pfBuf);
}

// Level i's images S: the next level's T is their reduction and S their
// Laplacian level, the luminance's next Gaussian level is taken before
// level i becomes the blend of S; then T is the images of level i + 1.
// pfBuf holds the images of level nFirst + 1 (and so of every later one).
HRESULT CLightDetailFilter::BlendLevels(CPyramidFloatBuffer* pPyr, int nFirst, float* pfSeqImg,
                                        float* pfBuf) const {
  const int N = m_nIntensity;
  const int nLevel = pPyr->m_nLevel;
  float* S = pfSeqImg;
  float* T = pfBuf;
  const BlendParam blend{1.0f / static_cast<float>(N), std::max(0, N - 2), N};
  const int ch = pPyr->m_nChannel;
  HRESULT hr = S_OK;
  for (int i = nFirst; i < nLevel; ++i) {
    const int w = pPyr->m_nWidth[i], h = pPyr->m_nHeight[i];
    DebugMsg("[LDF] Laplacian Pyramid Compute Lv %d, W(%d), H(%d)", i, w, h);
    // The coarsest level has nothing below it: its images are blended as they are and keep the
    // base brightness the other levels lack.
    if (i < nLevel - 1) {
      const int w1 = pPyr->m_nWidth[i + 1], h1 = pPyr->m_nHeight[i + 1];
      hr |= DownSample_2x_ALLCH(S, w, h, T, w1, h1, N);
      hr |= UpSample_2x_Sub(T, w1, h1, N, S, w, h, N);
      hr |= DownSample_2x_ALLCH(pPyr->m_pfPyr[i], w, h, pPyr->m_pfPyr[i + 1], w1, h1, ch);
      // Stops before the blend, because this level's images or the next level's inputs may be
      // unwritten.
      if (hr < 0) {
        DebugMsg("[LDF] PyrBlending Fail");
        DebugMsg("[LDF] Laplacian Pyramid Compute Done");
        return hr;
      }
    }
    hr |= lightdetail::RunRows<BlendParam, float, float>(this, lightdetail::BlendRoutine(RetouchModuleInfo::UseSSE41()),
                                                         S, pPyr->m_pfPyr[i], w * N, w * ch, N, ch, w, h, &blend);
    // The two buffers take turns: starting at level 0, pfSeqImg holds the images of levels 0, 2, 4
    // and pfBuf those of 1, 3, 5. A later level fits because it is smaller than the one it
    // replaces.
    std::swap(S, T);
  }
  DebugMsg("[LDF] Laplacian Pyramid Compute Done");
  return hr;
}

HRESULT CLightDetailFilter::ContructImgFromPyr(CPyramidFloatBuffer* pPyr) const {
  CPyramidFloatBuffer* pfPyrBuf = pPyr;
  _ChkPtrRtn_(pfPyrBuf);
  if (pPyr->m_nLevel < 1 || pPyr->m_nLevel > CPyramidFloatBuffer::kMaxLevel) return E_INVALIDARG;
  lightdetail::FilterPlane owned =
      lightdetail::AllocFloats(static_cast<size_t>(pPyr->m_nWidth[0]) * pPyr->m_nHeight[0] * pPyr->m_nChannel);
  float* pfTemp = owned.get();
  _ChkPtrRtnEx_(pfTemp, E_OUTOFMEMORY);
  return CollapseInto(pPyr, 0, pfTemp);
}

// Each level from the coarsest up gains the expansion of the one below it,
// down to level nLast; pfTemp holds level nLast.
HRESULT CLightDetailFilter::CollapseInto(CPyramidFloatBuffer* pPyr, int nLast, float* pfTemp) const {
  const int ch = pPyr->m_nChannel;
  HRESULT hr = S_OK;
  // With three levels, level 1 first gains level 2, then level 0 gains the finished level 1; the
  // other direction would expand levels that still lack their coarser part. A single level skips
  // the loop, since level 0 is already the result.
  for (int i = pPyr->m_nLevel - 2; i >= nLast; --i) {
    const int w = pPyr->m_nWidth[i], h = pPyr->m_nHeight[i];
    hr |= UpSample_2x(pPyr->m_pfPyr[i + 1], pPyr->m_nWidth[i + 1], pPyr->m_nHeight[i + 1], ch, pfTemp, w, h, ch);
    hr |= Add(pfTemp, ch, pPyr->m_pfPyr[i], ch, w, h);
  }
  return hr;
}

// ---- colour ----

HRESULT CLightDetailFilter::ReintroduceColor_Accelerator_ROIProc(const PIXEL* pSrc, PIXEL* pDst,
                                                                 const ColorParam* pParam, const tagVxRECT&,
                                                                 const tagVxRECT& rcDst, int nSrcStride,
                                                                 int nDstStride, int nSrcStep, int nDstStep) const {
  _ChkPtrRtn_(pSrc);
  _ChkPtrRtn_(pDst);
  const ColorParam& p = *pParam;
  for (int64_t y = rcDst.top; y < rcDst.bottom; ++y) {
    const PIXEL* s = pSrc + y * nSrcStride;
    PIXEL* d = pDst + y * nDstStride;
    const float* lo = p.pfNew + y * p.nNewStride;
    const float* li = p.pfOld + y * p.nOldStride;
    for (int x = rcDst.left; x < rcDst.right; ++x) {
      const PIXEL* ps = s + int64_t{x} * nSrcStep;
      PIXEL* pd = d + int64_t{x} * nDstStep;
      // The 0.03 on both sides keeps black from dividing by zero and damps the gain in the dark:
      // old 0.2 and new 0.5 give 0.53 / 0.23, about 2.30. The new value is clamped because the
      // collapse can leave it outside 0 to 1.
      const float r = std::clamp(lo[x] + 0.03f, 0.0f, 1.0f) / (li[x] + 0.03f);
      // Darkening stops at 70 percent: old 0.8 and new 0.3 give about 0.40, which becomes 0.7.
      const float sc = std::max(r, 0.7f);
      float B = ps[0] * sc, G = ps[1] * sc, R = ps[2] * sc;
      const float m = std::max(B, std::max(G, R));
      if (m > p.fBoundary) {
        // One factor for all three channels keeps their proportions where separate clamps would
        // shift the hue: 100, 200, 300 at a boundary of 255 become 85, 170, 255.
        const float c = p.fBoundary / m;
        B *= c, G *= c, R *= c;
      }
      // The cast drops the fraction and does not round. Only three channels are written: a fourth
      // keeps whatever the target held.
      pd[0] = static_cast<PIXEL>(static_cast<int>(B));
      pd[1] = static_cast<PIXEL>(static_cast<int>(G));
      pd[2] = static_cast<PIXEL>(static_cast<int>(R));
    }
  }
  return S_OK;
}

HRESULT CLightDetailFilter::Color(bool bSSE41, const tagPixelBuffer& pixelBufferSrc, const CPyramidFloatBuffer* pPyr,
                                  const float* pfLumi, tagPixelBuffer& pixelBufferDst) const {
  _ChkPtrRtn_(pfLumi);
  const CPyramidFloatBuffer* pfResult = pPyr;
  _ChkPtrRtn_(pfResult);
  // Level 0 is the new luminance only after ContructImgFromPyr has run; before that, in a pyramid
  // of several levels, it holds a blended Laplacian level.
  const float* pfNew = pPyr->m_pfPyr[0];
  _ChkPtrRtn_(pfNew);
  const int w = pixelBufferSrc.nWidth;
  const ColorParam param{pfNew, pPyr->m_nWidth[0] * pPyr->m_nChannel, pfLumi, w,
                         static_cast<float>(pixelBufferSrc.nChannelBoundary)};
  // All four conditions have to hold for the vector routine; the plain one goes by the steps and
  // strides it is given and so fits other layouts.
  const bool bFour = bSSE41 && pixelBufferSrc.nChannelNumber == 4 && pixelBufferDst.nChannelNumber == 4 &&
                     pPyr->m_nChannel == 1;
  return lightdetail::RunRows<ColorParam, PIXEL, PIXEL>(
      this,
      bFour ? &CLightDetailFilter::ReintroduceColor_SSE4_Accelerator_ROIProc
            : &CLightDetailFilter::ReintroduceColor_Accelerator_ROIProc,
      pixelBufferSrc.pBuffer, pixelBufferDst.pBuffer, pixelBufferSrc.nStride, pixelBufferDst.nStride,
      pixelBufferSrc.nChannelNumber, pixelBufferDst.nChannelNumber, w, pixelBufferSrc.nHeight, &param);
}

HRESULT CLightDetailFilter::ReintroduceColor(const tagPixelBuffer& pixelBufferSrc, const CPyramidFloatBuffer* pPyr,
                                             const float* pfLumi, tagPixelBuffer& pixelBufferDst) const {
  return Color(false, pixelBufferSrc, pPyr, pfLumi, pixelBufferDst);
}

HRESULT CLightDetailFilter::ReintroduceColor_SSE4(const tagPixelBuffer& pixelBufferSrc, const CPyramidFloatBuffer* pPyr,
                                                  const float* pfLumi, tagPixelBuffer& pixelBufferDst) const {
  return Color(true, pixelBufferSrc, pPyr, pfLumi, pixelBufferDst);
}
