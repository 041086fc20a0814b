// The walk of one stripe of a per-pixel job: source rows by the source
// stride, destination rows by the destination's own stride, pixels by each
// buffer's channel count. Only the destination stripe's origin is read; its
// extent is the source stripe's. fn takes (source, destination) or (row,
// column, source, destination); one that returns an HRESULT ends the walk
// at its first failure, with that result.
#pragma once

#include <cstdint>
#include <type_traits>

#include "imaging/common/RetouchDebug.h"
#include "imaging/common/RegionRect.h"
#include "definitions/BufferDescriptors.h"
#include "platform/VxResult.h"

template <class TSrc, class TDst, class Fn>
HRESULT ForEachStripePixel(const TSrc* pSrc, TDst* pDst, const tagVxRECT& rcSrc, const tagVxRECT& rcDst,
                           int nSrcStride, int nDstStride, int nSrcChannels, int nDstChannels, Fn fn) {
  constexpr bool bAt = std::is_invocable_v<Fn&, int, int, const TSrc*, TDst*>;
  const int64_t top = rcSrc.top, left = rcSrc.left;
  for (int64_t r = top; r < rcSrc.bottom; ++r) {
    const TSrc* s = pSrc + r * nSrcStride + left * nSrcChannels;
    TDst* d = pDst + (rcDst.top + r - top) * nDstStride + rcDst.left * nDstChannels;
    for (int64_t c = left; c < rcSrc.right; ++c, s += nSrcChannels, d += nDstChannels) {
      if constexpr (bAt) {
        using R = decltype(fn(0, 0, s, d));
        if constexpr (std::is_void_v<R>) {
          fn(static_cast<int>(r), static_cast<int>(c), s, d);
        } else {
          const HRESULT hr = fn(static_cast<int>(r), static_cast<int>(c), s, d);
          if (hr < 0) {
            DebugMsg("[Assert] hr , Error! hr=%x", static_cast<unsigned>(hr));
            return hr;
          }
        }
      } else {
        using R = decltype(fn(s, d));
        if constexpr (std::is_void_v<R>) {
          fn(s, d);
        } else {
          const HRESULT hr = fn(s, d);
          if (hr < 0) {
            DebugMsg("[Assert] hr , Error! hr=%x", static_cast<unsigned>(hr));
            return hr;
          }
        }
      }
    }
  }
  return S_OK;
}

// Blue, green and red of every stripe pixel through their own tables (the
// low 16 bits of each entry); alpha is left alone.
template <class TTable>
void MapChannelTables(const PIXEL* pSrc, PIXEL* pDst, const tagVxRECT& rcSrc, const tagVxRECT& rcDst,
                      int nSrcStride, int nDstStride, int nSrcChannels, int nDstChannels, const TTable* R,
                      const TTable* G, const TTable* B) {
  ForEachStripePixel(pSrc, pDst, rcSrc, rcDst, nSrcStride, nDstStride, nSrcChannels, nDstChannels,
                     [R, G, B](const PIXEL* s, PIXEL* d) {
                       const PIXEL b = s[0], g = s[1], r = s[2];
                       d[0] = static_cast<PIXEL>(B[b]);
                       d[1] = static_cast<PIXEL>(G[g]);
                       d[2] = static_cast<PIXEL>(R[r]);
                     });
}
