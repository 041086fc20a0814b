#include "imaging/exec/ROIBufferThreadProc.h"

#include <cstdint>

#include "platform/VxBandSplit.h"

namespace vxretouch {

namespace {

// Piece i of n of [begin, end) in groups of nGroup, the last piece taking
// what is left over. False when the span is shorter than the count (only
// piece 0 then covers it, whole).
bool SeparateSpan(int64_t begin, int64_t end, int nIndex, int nCount, int64_t nGroup, int64_t& pieceBegin,
                  int64_t& pieceEnd) {
  const int32_t nLength = static_cast<int32_t>(end - begin);
  if (nLength < nCount) return false;
  const vxplatform::Band<int64_t> groups = vxplatform::EvenBand<int64_t>(nLength / nGroup, nCount, nIndex);
  pieceBegin = begin + nGroup * groups.first;
  pieceEnd = nIndex == nCount - 1 ? end : begin + nGroup * groups.end;
  return true;
}

int SeparateROI(const tagVxRECT& rectWhole, tagVxRECT& rectPart, int nIndex, int nCount, bool bByColumn) {
  rectPart = tagVxRECT{};
  // No pieces: the share per piece would divide by zero.
  if (nCount < 1) return 0;
  const bool bSplit = bByColumn ? SeparateSpan(rectWhole.left, rectWhole.right, nIndex, nCount, 4,
                                               rectPart.left, rectPart.right)
                                : SeparateSpan(rectWhole.top, rectWhole.bottom, nIndex, nCount, 1,
                                               rectPart.top, rectPart.bottom);
  if (!bSplit) {
    if (nIndex == 0) rectPart = rectWhole;
    return 0;
  }
  if (bByColumn) {
    rectPart.top = rectWhole.top;
    rectPart.bottom = rectWhole.bottom;
  } else {
    rectPart.left = rectWhole.left;
    rectPart.right = rectWhole.right;
  }
  return 0;
}

}  // namespace

int SeparateROIByColumn(const tagVxRECT& rectWhole, tagVxRECT& rectPart, int nIndex, int nCount) {
  return SeparateROI(rectWhole, rectPart, nIndex, nCount, true);
}

int SeparateROIByStride(const tagVxRECT& rectWhole, tagVxRECT& rectPart, int nIndex, int nCount) {
  return SeparateROI(rectWhole, rectPart, nIndex, nCount, false);
}

}  // namespace vxretouch
