// The stripe records of the light-detail filter and the way its steps run:
// every step is split by rows of its target, on the calling owner's pool
// while the stripe switch is on, or once over the target otherwise.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

#include "LightDetailFilterParams.h"
#include "imaging/effect/StripeJob.h"
#include "retouch/effect/detail/LightDetailFilter.h"
#include "imaging/common/RetouchDebug.h"

namespace lightdetail {

// gamma_k = k / N and exp(-0.5 gamma_k^2), k = 0 .. N - 1.
inline void ReferenceArrays(int N, std::vector<float>& gamma, std::vector<float>& weight) {
  gamma.resize(N), weight.resize(N);
  for (int k = 0; k < N; ++k) {
    gamma[k] = static_cast<float>(k) / static_cast<float>(N);
    weight[k] = std::exp(-0.5f * gamma[k] * gamma[k]);
  }
}

// What the two curves do to one luminance: the net move t, and whether the
// remapped images spread around L + t (the fill light lifts the pixel and t
// is upwards, or the recovery lowers it and t is downwards).
struct RemapMove {
  float t;
  bool bSpread;
};
inline RemapMove MoveOf(const CLightDetailFilter::RemapParam& p, float L) {
  const float fx = L * p.fBoundary;
  const int j = std::clamp(static_cast<int>(fx), 0, p.nTableLast);
  const float dF = static_cast<float>(p.pnFillLight[j]) - fx;
  const float dR = static_cast<float>(p.pnRecovery[j]) - fx;
  const float t = (dF + dR) / p.fBoundary;
  return {t, (dF > 0 && t > 0) || (dR < 0 && t < 0)};
}

// The remapping's stripe body: the four-image SSE4.1 form where it is
// taken, eight pixels a step where the processor has AVX2 (the same bytes),
// else the plain form. Defined in LightDetailFilter.cpp, compiled for the
// baseline, where the processor check belongs.
using RemapRoutineType = HRESULT (CLightDetailFilter::*)(const float*, float*, const CLightDetailFilter::RemapParam*,
                                                         const tagVxRECT&, const tagVxRECT&, int, int, int, int) const;
RemapRoutineType RemapRoutine(bool bSSE41, int nIntensity);

// The blend's stripe body: four pixels a step where the SSE4.1 forms are
// taken (the same bytes).
inline auto BlendRoutine(bool bSSE41) {
  return bSSE41 ? &CLightDetailFilter::PyrBlending_SSE4_Accelerator_ROIProc
                : &CLightDetailFilter::PyrBlending_Accelerator_ROIProc;
}

struct FreeFloat {
  void operator()(float* p) const { std::free(p); }
};
using FilterPlane = std::unique_ptr<float[], FreeFloat>;

// nCount floats (at least one, so that an empty level still has storage),
// or null.
inline FilterPlane AllocFloats(size_t nCount) {
  return FilterPlane(static_cast<float*>(std::malloc(sizeof(float) * (nCount ? nCount : 1))));
}

template <class TParam, class TSrc, class TDst>
using FilterRoutine = typename StripeJob<CLightDetailFilter, TParam, !std::is_void_v<TParam>, TSrc, TDst>::Routine;

// fnRoutine over the rows of a target of nWidth x nHeight pixels; strides
// and steps in elements of each side.
template <class TParam, class TSrc, class TDst>
HRESULT RunRows(const CLightDetailFilter* pFilter, FilterRoutine<TParam, TSrc, TDst> fnRoutine, const TSrc* pSrc,
                TDst* pDst, int nSrcStride, int nDstStride, int nSrcStep, int nDstStep, int nWidth, int nHeight,
                const TParam* pParam) {
  return RunStripesOrInline(
      [&] {
        StripeJob<CLightDetailFilter, TParam, !std::is_void_v<TParam>, TSrc, TDst> job(
            pFilter, fnRoutine, pSrc, pDst, nSrcStride, nDstStride, nSrcStep, nDstStep, nWidth, nHeight, pParam,
            false);
        return RunStripeJob(job);
      },
      [&] {
        const tagVxRECT whole{0, 0, nWidth, nHeight};
        return (pFilter->*fnRoutine)(pSrc, pDst, pParam, whole, whole, nSrcStride, nDstStride, nSrcStep, nDstStep);
      });
}

}  // namespace lightdetail

struct CLightDetailFilter::Planes {
  CPyramidFloatBuffer pyramid;
  lightdetail::FilterPlane pfLumi;
  lightdetail::FilterPlane pfImg;
};

template <class FRun>
HRESULT CLightDetailFilter::WithPlanes(const tagPixelBuffer& pixelBufferSrc, const tagPixelBuffer& pixelBufferDst,
                                       FRun fnRun) const {
  DebugMsg("[LDF] pixelBufferSrc Width(%d), Height(%d), nChannel(%d), nBoundary(%d)", pixelBufferSrc.nWidth,
           pixelBufferSrc.nHeight, pixelBufferSrc.nChannelNumber, pixelBufferSrc.nChannelBoundary);
  DebugMsg("[LDF] Alpha(%f), Intensity(%d)", m_fAlpha, m_nIntensity);
  // The target is written over the source's size, three channels a pixel.
  if (pixelBufferSrc.nWidth < 1 || pixelBufferSrc.nHeight < 1 || pixelBufferDst.nWidth != pixelBufferSrc.nWidth ||
      pixelBufferDst.nHeight != pixelBufferSrc.nHeight || pixelBufferSrc.nChannelNumber < 3 ||
      pixelBufferDst.nChannelNumber < 3 || pixelBufferSrc.nChannelBoundary < 1)
    return E_INVALIDARG;
  Planes planes;
  const HRESULT hrPyr = planes.pyramid.CreatePyrBuffer(CPyramidFloatBuffer::kMaxLevel, pixelBufferSrc.nWidth,
                                                       pixelBufferSrc.nHeight, 1);
  const size_t nPixels = static_cast<size_t>(pixelBufferSrc.nWidth) * pixelBufferSrc.nHeight;
  planes.pfLumi = lightdetail::AllocFloats(nPixels);
  planes.pfImg = lightdetail::AllocFloats(nPixels * static_cast<size_t>(std::max(m_nIntensity, 1)));
  if (hrPyr < 0 || !planes.pfLumi || !planes.pfImg) return hrPyr == E_INVALIDARG ? hrPyr : E_OUTOFMEMORY;
  return fnRun(planes) | hrPyr;
}

// Both curves, or none: a region of a larger boundary than the curves reads
// their last entry.
inline void CLightDetailFilter::TablesOf(RemapParam& param) const {
  if (!m_pLDInfoFillLight || !m_pLDInfoRecovery || !m_pLDInfoFillLight->m_pnMappingTable ||
      !m_pLDInfoRecovery->m_pnMappingTable)
    return;
  param.pnFillLight = m_pLDInfoFillLight->m_pnMappingTable;
  param.pnRecovery = m_pLDInfoRecovery->m_pnMappingTable;
  param.nTableLast =
      std::max(0, std::min({m_pLDInfoFillLight->m_nBoundary, m_pLDInfoRecovery->m_nBoundary, 65535}));
}
