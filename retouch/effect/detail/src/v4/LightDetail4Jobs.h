// The stripe records and job of the version-4 light detail: every plane of
// one call has the tile's size, so one region, split in column stripes
// (multiples of four pixels), places every plane.
#pragma once

#include "imaging/effect/StripeJob.h"
#include "retouch/effect/detail/LightDetailControl4.h"

struct CLightDetailControl4::LumiParam {
  int nSrcStride;
  int nLumiStride;
  int nBoundary;
};

struct CLightDetailControl4::WeightParam {
  int nLumiStride;
  const PIXEL* pBlur;
  int nBlurStride;
  int nAccStride;
};

struct CLightDetailControl4::ApplyParam {
  int nAccStride;
  int nMaskStride;
  int nBoundary;
  float fMax;
  float fMin;  // the divisor
};

namespace lightdetail {

template <class TSrc, class TDst, class TParam>
class LightJob
    : public vxretouch::ROIBufferAccelerator<LightJob<TSrc, TDst, TParam>, CLightDetailControl4, TSrc, TDst> {
 public:
  using Base = vxretouch::ROIBufferAccelerator<LightJob<TSrc, TDst, TParam>, CLightDetailControl4, TSrc, TDst>;
  using Routine = HRESULT (CLightDetailControl4::*)(const TSrc*, TDst*, const TParam&, const tagVxRECT&) const;

  LightJob(const CLightDetailControl4* pEffect, Routine fnRoutine, const TSrc* pSrc, TDst* pDst, int nWidth,
           int nHeight, const TParam* pParam)
      : Base(pEffect, pSrc, pDst, 0, 0, 1, 1, tagVxRECT{0, 0, nWidth, nHeight}, tagVxRECT{0, 0, nWidth, nHeight},
             const_cast<TParam*>(pParam), true),
        m_fnRoutine(fnRoutine) {}

  HRESULT m_fnProcess(const TSrc* pSrc, TDst* pDst) override {
    _ChkPtrRtn_(this->m_pAlgorithm);
    _ChkPtrRtn_(pSrc);
    _ChkPtrRtn_(pDst);
    if (this->m_rectSrcPart.right <= this->m_rectSrcPart.left) return S_OK;
    return (this->m_pAlgorithm->*m_fnRoutine)(pSrc, pDst, *static_cast<const TParam*>(this->m_pParam),
                                              this->m_rectSrcPart);
  }

  Routine m_fnRoutine;
};

// The routine over the region: in stripes on the owner's pool, or once on
// this thread.
template <class TSrc, class TDst, class TParam>
HRESULT RunLight(const CLightDetailControl4* pEffect, typename LightJob<TSrc, TDst, TParam>::Routine fnRoutine,
                 const TSrc* pSrc, TDst* pDst, int nWidth, int nHeight, const TParam& param, bool bStripes) {
  if (!bStripes) return (pEffect->*fnRoutine)(pSrc, pDst, param, tagVxRECT{0, 0, nWidth, nHeight});
  LightJob<TSrc, TDst, TParam> job(pEffect, fnRoutine, pSrc, pDst, nWidth, nHeight, &param);
  return RunStripeJob(job);
}

}  // namespace lightdetail
