// The walk of one stripe of a per-pixel job: source rows by the source
// stride, destination rows by the destination's own stride, pixels by each
// buffer's channel count. Only the destination stripe's origin is read; its
// extent is the source stripe's.
#pragma once

#include "VxRect.h"
#include "definitions/BufferDescriptors.h"

template <class TSrc, class TDst, class Fn>
void ForEachStripePixel(const TSrc* pSrc, TDst* pDst, const tagVxRECT& rcSrc, const tagVxRECT& rcDst,
                        int nSrcStride, int nDstStride, int nSrcChannels, int nDstChannels, Fn fn) {
  const int top = static_cast<int>(rcSrc.top), bottom = static_cast<int>(rcSrc.bottom);
  const int left = static_cast<int>(rcSrc.left), right = static_cast<int>(rcSrc.right);
  if (top >= bottom || left >= right) return;
  const int rows = bottom - top, cols = right - left;
  for (int r = 0; r < rows; ++r) {
    const TSrc* s = pSrc + static_cast<long long>(top + r) * nSrcStride + static_cast<long long>(left) * nSrcChannels;
    TDst* d = pDst + static_cast<long long>(rcDst.top + r) * nDstStride + rcDst.left * nDstChannels;
    for (int c = 0; c < cols; ++c, s += nSrcChannels, d += nDstChannels) fn(s, d);
  }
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
