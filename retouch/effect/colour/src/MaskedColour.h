// What the masked colour settings and passes share: the entry count a
// record holds, the copy of a masked setting's identity and mask lists, and
// the reading of a mask pixel. (The element loops are MaskSettingList's.)
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "definitions/BufferDescriptors.h"
#include "retouch/common/BufferUtility.h"
#include "retouch/effect/base/BaseTaskInfo.h"
#include "retouch/effect/base/MaskSettingList.h"
#include "imaging/common/RetouchAssert.h"

namespace maskedcolour {

constexpr int kCapacity = 46;

template <class T>
void CopyMaskLists(const T& from, T& to) {
  to.eFunctionID = from.eFunctionID;
  to.nSettingID = from.nSettingID;
  to.eEffectVersion = from.eEffectVersion;
  to.eContentType = from.eContentType;
  to.m_vecMaskType = from.m_vecMaskType;
  to.m_vecMaskID = from.m_vecMaskID;
}

// The little-endian value of the mask pixel at (x, y).
inline uint64_t MaskValue(const tagBufferData& mask, int nBytesPerPixel, int x, int y) {
  const BYTE* p = mask.pBuffer + static_cast<int64_t>(y) * mask.nStride + static_cast<int64_t>(x) * nBytesPerPixel;
  uint64_t m = 0;
  for (int i = nBytesPerPixel - 1; i >= 0; --i) m = (m << 8) | p[i];
  return m;
}

// The bytes per pixel of a usable mask; E_INVALIDARG for a boundary that
// gives no weight.
inline HRESULT MaskBytes(const tagBufferData& mask, int& nBytes) {
  if (mask.nChannelBoundary <= 0) return E_INVALIDARG;
  _ChkHrRtn_(GetBytePerPixel(mask.ePixelFormat, nBytes));
  return nBytes > 0 && nBytes <= 8 ? S_OK : E_INVALIDARG;
}

}  // namespace maskedcolour
