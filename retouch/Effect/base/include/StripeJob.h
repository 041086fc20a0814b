// The column-stripe jobs of the tone and colour effects: each passes its
// stripe to one const per-stripe routine of its effect. Built on the core's
// one stripe template.
#pragma once

#include <memory>

#include "RetouchAssert.h"
#include "RetouchHolders.h"
#include "ROIBufferThreadProc.h"

// A job whose m_fnProcess calls Routine on the effect with the stripe and
// the job's parameter record cast to TParam (void: no record). bNeedParam
// makes a null record an E_POINTER for that stripe.
template <class TEffect, class TParam, bool bNeedParam, class TSrc = PIXEL, class TDst = PIXEL>
class ToneStripeJob
    : public vxretouch::ROIBufferAccelerator<ToneStripeJob<TEffect, TParam, bNeedParam, TSrc, TDst>, TEffect, TSrc,
                                             TDst> {
 public:
  using Base =
      vxretouch::ROIBufferAccelerator<ToneStripeJob<TEffect, TParam, bNeedParam, TSrc, TDst>, TEffect, TSrc, TDst>;
  using Routine = HRESULT (TEffect::*)(const TSrc*, TDst*, const TParam*, const tagVxRECT&, const tagVxRECT&, int,
                                       int, int, int) const;

  ToneStripeJob(const TEffect* pEffect, Routine fnRoutine, const tagPixelBuffer& src, tagPixelBuffer& dst,
                const TParam* pParam)
      : Base(pEffect, src.pBuffer, dst.pBuffer, src.nStride, dst.nStride, src.nChannelNumber, dst.nChannelNumber,
             tagVxRECT{0, 0, src.nWidth, src.nHeight}, tagVxRECT{0, 0, dst.nWidth, dst.nHeight},
             const_cast<TParam*>(pParam), true),
        m_fnRoutine(fnRoutine) {}

  HRESULT m_fnProcess(const TSrc* pSrc, TDst* pDst) override {
    _ChkPtrRtn_(this->m_pAlgorithm);
    const TParam* m_pParam = static_cast<const TParam*>(this->m_pParam);
    if (bNeedParam) _ChkPtrRtn_(m_pParam);
    return (this->m_pAlgorithm->*m_fnRoutine)(pSrc, pDst, m_pParam, this->m_rectSrcPart, this->m_rectDstPart,
                                              this->m_nSrcStride, this->m_nDstStride, this->m_nSrcStep,
                                              this->m_nDstStep);
  }

  Routine m_fnRoutine;
};

// Runs a job built on the caller's stack on the calling owner's pool (on the
// calling thread when there is no pool) and gives the pool's result.
template <class TJob>
HRESULT RunStripeJob(TJob& job) {
  std::shared_ptr<vxretouch::CThreadPool> pool = vxretouch::g_ThreadPoolPtr.Get();
  return pool ? pool->RunThreadTasks(&job) : job.Exec();
}
