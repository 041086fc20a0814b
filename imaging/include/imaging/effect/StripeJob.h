// How the effects run their per-pixel work: one const stripe routine of the
// effect, over column stripes on the calling owner's pool while the stripe
// switch is on, or once over the whole tile on the calling thread. This is
// the one place that reads the switch; an effect whose routine answers
// differently on the two ways learns which one runs through its parameter
// record (StripeModeRecord).
#pragma once

#include <memory>
#include <type_traits>

#include "imaging/common/RetouchAssert.h"
#include "imaging/effect/StripeMode.h"
#include "imaging/exec/ROIBufferThreadProc.h"
#include "imaging/exec/StripePool.h"

// A job whose m_fnProcess calls Routine on the effect with the stripe and
// the job's parameter record cast to TParam (void: no record). bNeedParam
// makes a null record an E_POINTER for that stripe: a routine that reads its
// record (tables, curves, the adjusters it passes on) would otherwise
// dereference null, so every job whose routine reads one sets it.
template <class TEffect, class TParam, bool bNeedParam, class TSrc = PIXEL, class TDst = PIXEL>
class StripeJob
    : public vxretouch::ROIBufferAccelerator<StripeJob<TEffect, TParam, bNeedParam, TSrc, TDst>, TEffect, TSrc,
                                             TDst> {
 public:
  using Base =
      vxretouch::ROIBufferAccelerator<StripeJob<TEffect, TParam, bNeedParam, TSrc, TDst>, TEffect, TSrc, TDst>;
  using Routine = HRESULT (TEffect::*)(const TSrc*, TDst*, const TParam*, const tagVxRECT&, const tagVxRECT&, int,
                                       int, int, int) const;

  StripeJob(const TEffect* pEffect, Routine fnRoutine, const tagPixelBuffer& src, tagPixelBuffer& dst,
            const TParam* pParam, bool bByColumn = true)
      : Base(pEffect, src.pBuffer, dst.pBuffer, src.nStride, dst.nStride, src.nChannelNumber, dst.nChannelNumber,
             tagVxRECT{0, 0, src.nWidth, src.nHeight}, tagVxRECT{0, 0, dst.nWidth, dst.nHeight},
             const_cast<TParam*>(pParam), bByColumn),
        m_fnRoutine(fnRoutine) {}

  // Two planes of one size rather than two tiles: strides and pixel steps
  // in elements of each plane's own type.
  StripeJob(const TEffect* pEffect, Routine fnRoutine, const TSrc* pSrc, TDst* pDst, int nSrcStride,
            int nDstStride, int nSrcStep, int nDstStep, int nWidth, int nHeight, const TParam* pParam,
            bool bByColumn = true)
      : Base(pEffect, pSrc, pDst, nSrcStride, nDstStride, nSrcStep, nDstStep, tagVxRECT{0, 0, nWidth, nHeight},
             tagVxRECT{0, 0, nWidth, nHeight}, const_cast<TParam*>(pParam), bByColumn),
        m_fnRoutine(fnRoutine) {}

  HRESULT m_fnProcess(const TSrc* pSrc, TDst* pDst) override {
    // Locals under the members' names: the assertion lines name the member.
    const TEffect* m_pAlgorithm = this->m_pAlgorithm;
    _ChkPtrRtn_(m_pAlgorithm);
    const TParam* m_pParam = static_cast<const TParam*>(this->m_pParam);
    if (bNeedParam) _ChkPtrRtn_(m_pParam);
    return (m_pAlgorithm->*m_fnRoutine)(pSrc, pDst, m_pParam, this->m_rectSrcPart, this->m_rectDstPart,
                                              this->m_nSrcStride, this->m_nDstStride, this->m_nSrcStep,
                                              this->m_nDstStep);
  }

  Routine m_fnRoutine;
};

// Runs a job built on the caller's stack on the calling owner's pool (on the
// calling thread when there is no pool) and gives the pool's result.
template <class TJob>
HRESULT RunStripeJob(TJob& job) {
  std::shared_ptr<vxretouch::CThreadPool> pool = vxretouch::StripePool();
  return pool ? pool->RunThreadTasks(&job) : job.Exec();
}

// The stripe switch decides between the two forms of a job: fnStripes (a
// stripe job on the pool) or fnInline (the whole tile on this thread).
template <class FStripes, class FInline>
HRESULT RunStripesOrInline(FStripes fnStripes, FInline fnInline) {
  return vxretouch::g_bStripesOn ? fnStripes() : fnInline();
}

template <class TEffect, class TParam, bool bNeedParam = true>
using StripeRoutine = typename StripeJob<TEffect, TParam, bNeedParam>::Routine;

// fnRoutine over the tile, by the switch; the stripes are column groups, or
// rows when bByColumn is false.
template <class TEffect, class TParam, bool bNeedParam = true>
HRESULT RunStripes(const TEffect* pEffect, StripeRoutine<TEffect, TParam, bNeedParam> fnRoutine,
                   const tagPixelBuffer& input, tagPixelBuffer& output, const TParam* pParam,
                   bool bByColumn = true) {
  return RunStripesOrInline(
      [&] {
        StripeJob<TEffect, TParam, bNeedParam> job(pEffect, fnRoutine, input, output, pParam, bByColumn);
        return RunStripeJob(job);
      },
      [&] {
        // The whole tile on this thread still walks each buffer's rows by
        // its own stride: the source's would step a destination with
        // shorter rows past its end.
        return (pEffect->*fnRoutine)(input.pBuffer, output.pBuffer, pParam,
                                     tagVxRECT{0, 0, input.nWidth, input.nHeight},
                                     tagVxRECT{0, 0, output.nWidth, output.nHeight}, input.nStride, output.nStride,
                                     input.nChannelNumber, output.nChannelNumber);
      });
}

// The same for a record that is told first which way its routine runs.
template <class TEffect, class TParam, bool bNeedParam = true,
          class = std::enable_if_t<std::is_base_of_v<StripeModeRecord, TParam>>>
HRESULT RunStripes(const TEffect* pEffect, StripeRoutine<TEffect, TParam, bNeedParam> fnRoutine,
                   const tagPixelBuffer& input, tagPixelBuffer& output, TParam* pParam) {
  if (pParam) pParam->bInline = !vxretouch::g_bStripesOn;
  return RunStripes<TEffect, TParam, bNeedParam>(pEffect, fnRoutine, input, output,
                                                 static_cast<const TParam*>(pParam));
}
