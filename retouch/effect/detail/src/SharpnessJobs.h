// The stripe jobs of the sharpening: every plane of one call has the tile's
// width and height, so one region, split by column stripes, positions every
// plane; the routines address each plane with its own stride.
#pragma once

#include <cmath>
#include <mutex>

#include "imaging/effect/StripeJob.h"
#include "retouch/effect/detail/Sharpness.h"
#include "retouch/common/RetouchModuleInfo.h"

class CLABColorContext;

struct CSharpness::InfoParam {
  int nLumaStride;
  int nImageStride;
  const int32_t* pnRangeDivider;
  // Each stripe counts on its own, from the extremes the call started with,
  // and merges under the lock.
  int32_t nStartMax;
  int32_t nStartMin;
  std::mutex* pLock;
  int32_t* pMax;
  int32_t* pMin;
  uint64_t* pRangeNumber;
};

struct CSharpness::EdgeParam {
  int nLumaStride;
  int nImageStride;
  const tagSharpnessInfo* pInfo;
};

struct CSharpness::ApplyParam {
  int nImageStride;
  int nLumaStride;
  const PIXEL* pMaskBuf;
  int nMaskStride;
  const tagSharpenSetting* pSetting;
  double dThreshold;
  int nBoundary;
  int nGrayLevel;
};

// Colour-space and grey jobs: the tile, the luminance plane and the two
// chroma planes with their strides.
struct CSharpness::PlaneParam {
  int nTileStride;
  int nLumaStride;
  int* pC1;
  int nC1Stride;
  int* pC2;
  int nC2Stride;
  double h;
  const CLABColorContext* pLab;
};

// The curve mask's edge pass: edge strength through the curve table.
struct CSharpness::CurveParam {
  int nEdgeStride;
  int nTmpStride;
  const int32_t* pnTable;
  double dBound;
  int nBoundary;
};

// The banded mask's passes: the bands of the edge, the isolated points and
// the gain.
struct CSharpness::BandParam {
  int nEdgeStride;
  int nTmpStride;
  int nMask;
  double dShare;    // 0.8 of the bound
  double dBound;
  double dPercent;  // 100 units
  int nBoundary;
  int nBands;
};

struct CSharpness::IsolateParam {
  int nTmpStride;
  int nMaskStride;
  int nWidth;
  int nHeight;
  double dDensity;
  int nRadius;
};

struct CSharpness::NormalizeParam {
  int nMaskStride;
  int nBoundary;
  double dGain;
};

namespace sharpness {

// The check an SSE4.1 job makes before its kernel: while the AVX2 forms are
// selected it refuses (there are none on this platform, so the switch stays
// off and the SSE4.1 jobs run).
inline HRESULT SSE41JobGate() { return RetouchModuleInfo::s_bEnableAVX2 ? E_NOTIMPL : S_OK; }

// f(row, column) for every pixel of the region, row by row.
template <class F>
void ForEachIn(const tagVxRECT& rect, F f) {
  for (int64_t y = rect.top; y < rect.bottom; ++y)
    for (int64_t x = rect.left; x < rect.right; ++x) f(y, x);
}

template <class TSrc, class TDst, class TParam>
class SharpJob : public vxretouch::ROIBufferAccelerator<SharpJob<TSrc, TDst, TParam>, CSharpness, TSrc, TDst> {
 public:
  using Base = vxretouch::ROIBufferAccelerator<SharpJob<TSrc, TDst, TParam>, CSharpness, TSrc, TDst>;
  using Routine = HRESULT (CSharpness::*)(const TSrc*, TDst*, const TParam&, const tagVxRECT&) const;

  SharpJob(const CSharpness* pEffect, Routine fnRoutine, const TSrc* pSrc, TDst* pDst, int nWidth, int nHeight,
           const TParam* pParam, bool bGated)
      : Base(pEffect, pSrc, pDst, 0, 0, 1, 1, tagVxRECT{0, 0, nWidth, nHeight}, tagVxRECT{0, 0, nWidth, nHeight},
             const_cast<TParam*>(pParam), true),
        m_fnRoutine(fnRoutine),
        m_bGated(bGated) {}

  HRESULT m_fnProcess(const TSrc* pSrc, TDst* pDst) override {
    _ChkPtrRtn_(this->m_pAlgorithm);
    const void* m_pParam = this->m_pParam;
    _ChkPtrRtn_(m_pParam);
    if (m_bGated) {
      const HRESULT hr = SSE41JobGate();
      if (hr != S_OK) return hr;
    }
    return (this->m_pAlgorithm->*m_fnRoutine)(pSrc, pDst, *static_cast<const TParam*>(m_pParam),
                                              this->m_rectSrcPart);
  }

  Routine m_fnRoutine;
  bool m_bGated;
};

// fnRoutine over the nWidth by nHeight region: column stripes on the
// owner's pool (the pool's result) or one call on this thread (S_OK when it
// ran). A gated job refuses while the AVX2 forms are selected; the inline
// call has no such gate.
template <class TSrc, class TDst, class TParam>
HRESULT Run(const CSharpness* pEffect, typename SharpJob<TSrc, TDst, TParam>::Routine fnRoutine, const TSrc* pSrc,
            TDst* pDst, int nWidth, int nHeight, const TParam& param, bool bGated = false) {
  return RunStripesOrInline(
      [&] {
        SharpJob<TSrc, TDst, TParam> job(pEffect, fnRoutine, pSrc, pDst, nWidth, nHeight, &param, bGated);
        return RunStripeJob(job);
      },
      [&] { return (pEffect->*fnRoutine)(pSrc, pDst, param, tagVxRECT{0, 0, nWidth, nHeight}); });
}

// The compression factor above the pivot divider t; an image whose largest
// edge is the divider itself has nothing to compress (the factor is 0, so
// edges past t keep the size t).
inline double CompressionFactor(const tagSharpnessInfo& info) {
  const int t = info.nRangeDivider[info.nPivot];
  const int nDenominator = info.nMaxEdge - t;
  return nDenominator > 0 ? (info.dBound - t) / nDenominator : 0.0;
}

}  // namespace sharpness
