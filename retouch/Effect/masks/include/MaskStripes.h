// How the masked effects run their per-pixel work: one const stripe routine
// of the effect, over column stripes on the calling owner's pool while the
// stripe switch is on, or once over the whole tile on the calling thread.
#pragma once

#include <algorithm>
#include <cstdint>

#include "RetouchDebug.h"
#include "RetouchModuleInfo.h"
#include "ToneStripeJob.h"

template <class TEffect, class TParam>
using MaskStripeRoutine = typename ToneStripeJob<TEffect, TParam, true>::Routine;

template <class TEffect, class TParam>
HRESULT RunMaskStripes(const TEffect* pEffect, MaskStripeRoutine<TEffect, TParam> fnRoutine,
                       const tagPixelBuffer& input, tagPixelBuffer& output, const TParam* pParam) {
  if (RetouchModuleInfo::s_bEnableSBMT) {
    ToneStripeJob<TEffect, TParam, true> job(pEffect, fnRoutine, input, output, pParam);
    return RunStripeJob(job);
  }
  return (pEffect->*fnRoutine)(input.pBuffer, output.pBuffer, pParam, tagVxRECT{0, 0, input.nWidth, input.nHeight},
                               tagVxRECT{0, 0, output.nWidth, output.nHeight}, input.nStride, output.nStride,
                               input.nChannelNumber, output.nChannelNumber);
}

// Walks one stripe: fnPixel(row, column, source pixel, destination pixel);
// the first failing pixel ends the stripe with its result.
template <class Fn>
HRESULT ForEachMaskedPixel(const PIXEL* pSrc, PIXEL* pDst, const tagVxRECT& rcSrc, const tagVxRECT& rcDst,
                           int nSrcStride, int nDstStride, int nSrcStep, int nDstStep, Fn fnPixel) {
  const int64_t top = rcSrc.top, left = rcSrc.left;
  for (int64_t r = top; r < rcSrc.bottom; ++r) {
    const PIXEL* s = pSrc + r * nSrcStride + left * nSrcStep;
    PIXEL* d = pDst + (rcDst.top + r - top) * nDstStride + rcDst.left * nDstStep;
    for (int64_t c = left; c < rcSrc.right; ++c, s += nSrcStep, d += nDstStep) {
      const HRESULT hr = fnPixel(static_cast<int>(r), static_cast<int>(c), s, d);
      if (hr < 0) {
        DebugMsg("[Assert] hr , Error! hr=%x", static_cast<unsigned>(hr));
        return hr;
      }
    }
  }
  return S_OK;
}

inline void WriteClamped(PIXEL* d, const int* v, int nMax = 65535) {
  for (int k = 0; k < 3; ++k) d[k] = static_cast<PIXEL>(std::clamp(v[k], 0, nMax));
}
