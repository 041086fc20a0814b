// The walk of the four-pixel stripe routines: packed four-channel rows,
// four pixels at a time while four remain, the rest of each row through the
// routine's plain form.
#pragma once

#include <cstdint>

#include "definitions/BufferDescriptors.h"
#include "imaging/common/RetouchAssert.h"
#include "imaging/common/RegionRect.h"

// fnQuad(source, destination) maps four pixels; fnTail(source rectangle,
// destination rectangle) maps a row's last pixels and gives an HRESULT.
template <class FQuad, class FTail>
HRESULT ForEachQuad(const PIXEL* pSrc, PIXEL* pDst, const tagVxRECT& rcSrc, const tagVxRECT& rcDst, int nSrcStride,
                    int nDstStride, FQuad fnQuad, FTail fnTail) {
  const int nWidth = rcSrc.right - rcSrc.left;
  const int nQuads = nWidth > 0 ? nWidth / 4 : 0;
  for (int64_t r = rcSrc.top; r < rcSrc.bottom; ++r) {
    const PIXEL* s = pSrc + r * nSrcStride + static_cast<int64_t>(rcSrc.left) * 4;
    PIXEL* d = pDst + (rcDst.top + r - rcSrc.top) * nDstStride + static_cast<int64_t>(rcDst.left) * 4;
    for (int q = 0; q < nQuads; ++q, s += 16, d += 16) fnQuad(s, d);
    if (nWidth > nQuads * 4) {
      const int nDstRow = static_cast<int>(rcDst.top + r - rcSrc.top);
      const tagVxRECT rcTailSrc{rcSrc.left + nQuads * 4, static_cast<int>(r), rcSrc.right, static_cast<int>(r) + 1};
      const tagVxRECT rcTailDst{rcDst.left + nQuads * 4, nDstRow, rcDst.right, nDstRow + 1};
      _ChkHrRtn_(fnTail(rcTailSrc, rcTailDst));
    }
  }
  return S_OK;
}
