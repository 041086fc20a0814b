/*
 * Checks a set of masks and their amounts before storing them, with a byte count of 0 marking a
 * mask that has no usable sample.
 */
#include "retouch/effect/masks/MaskStrengthCurve.h"

#include <utility>

#include "retouch/common/BufferUtility.h"
#include "imaging/common/RetouchAssert.h"

HRESULT MaskWeights::Open(const tagBufferData* pMaskArray, std::vector<int> amounts) {
  _ChkPtrRtn_(pMaskArray);
  if (amounts.empty()) return E_INVALIDARG;
  std::vector<int> bytes(amounts.size(), 0);
  for (size_t i = 0; i < amounts.size(); ++i) {
    if (!pMaskArray[i].pBuffer) {
      DebugMsg("[Assert][_ChkPtrRtn_] pMaskArray[i].pBuffer is nullptr!");
      return E_POINTER;
    }
    if (GetBytePerPixel(pMaskArray[i].ePixelFormat, bytes[i]) != S_OK || pMaskArray[i].nChannelBoundary <= 0)
      bytes[i] = 0;
  }
  // Members change only after every check has passed, so a failed call keeps the earlier state.
  // The mask array is kept by pointer and must outlive its use here.
  m_pMaskArray = pMaskArray;
  m_amounts = std::move(amounts);
  m_bytes = std::move(bytes);
  return S_OK;
}
