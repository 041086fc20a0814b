/*
 * Narrows liquify data to the protected strokes whose warp masks are active, then compares it
 * with, or draws it over, what was drawn before. Both public calls filter the caller's data in
 * place first, so even the query changes its argument. Drawing either continues from the cached
 * state or restarts from a zeroed mask, and the cache takes in new strokes only after a successful
 * draw.
 */
#include "retouch/effect/geometry/LiquifyInfoContainer.h"

#include <algorithm>
#include <cstring>

#include "retouch/effect/base/BaseTaskInfo.h"
#include "imaging/common/RetouchAssert.h"

ActiveMaskMap CLiquifyInfoContainer::ActiveProtectMasks(const CBaseMaskSettingArray& maskSetting) {
  ActiveMaskMap active;
  // Types and IDs pair up by index, so the shorter array sets the limit: with three types and two
  // IDs, the third type is ignored.
  const size_t n = std::min(maskSetting.m_vecMaskType.size(), maskSetting.m_vecMaskID.size());
  for (size_t i = 0; i < n; ++i)
    if (maskSetting.m_vecMaskType[i] == FUNCTION_EFFECTINFO_WARPMASK) active[maskSetting.m_vecMaskID[i]] = true;
  return active;
}

HRESULT CLiquifyInfoContainer::m_fnQueryProtectedData(CLiquifyData& data, const ActiveMaskMap& active) const {
  bool bRemoved = false;
  for (auto it = data.mapMaskKey.begin(); it != data.mapMaskKey.end();) {
    if (it->first.first == LIQUIFY_PROTECTED && active.count(it->first.second)) {
      ++it;
    } else {
      it = data.mapMaskKey.erase(it);
      bRemoved = true;
    }
  }
  // Points are filtered only if a key was dropped; with all keys kept, the list is taken to match
  // them already.
  if (active.empty()) {
    data.vecLiquifyPoint.clear();
  } else if (bRemoved) {
    std::vector<LiquifyPointFSetting> kept;
    for (const LiquifyPointFSetting& point : data.vecLiquifyPoint)
      if (point.nWarpType == LIQUIFY_PROTECTED && active.count(point.nMaskID)) kept.push_back(point);
    data.vecLiquifyPoint.swap(kept);
    if (!data.vecLiquifyPoint.empty() && data.lastPoint.nWarpType != LIQUIFY_PROTECTED)
      data.lastPoint = data.vecLiquifyPoint.front();
  }
  return S_OK;
}

bool CLiquifyInfoContainer::IsProtectedMaskNeedUpdate(CLiquifyData& data, const CLiquifyData& cached,
                                                      const CBaseMaskSettingArray* pMaskSetting) const {
  _ChkPtrRtnEx_(pMaskSetting, false);
  m_fnQueryProtectedData(data, ActiveProtectMasks(*pMaskSetting));
  return !data.IsEqual(&cached);
}

HRESULT CLiquifyInfoContainer::GetProtectedMask(tagBufferData& mask, CLiquifyData& current, CLiquifyData& cached,
                                                const tagPixelBuffer& pixelBuffer,
                                                const CBaseMaskSettingArray* pMaskSetting, int nOffsetX,
                                                int nOffsetY, float fRatio, signed char bFlag) {
  _ChkPtrRtn_(pMaskSetting);
  m_fnQueryProtectedData(current, ActiveProtectMasks(*pMaskSetting));
  // Any result but S_OK means the cached strokes cannot be continued.
  if (current.Update(&cached) != S_OK) {
    cached.vecLiquifyPoint.clear();
    cached.mapMaskKey.clear();
    cached.ullTimeStamp = CLiquifyData::NowStamp();
    if (mask.pBuffer)
      std::memset(mask.pBuffer, 0, static_cast<size_t>(std::max(mask.nHeight, 0)) * std::max(mask.nStride, 0));
  }
  tagBufferData strokePattern;
  const HRESULT hr =
      m_Liquify.GetProtectedMask(strokePattern, mask, pixelBuffer, current, nOffsetX, nOffsetY, fRatio, bFlag);
  // Released before the result is tested, so a failed draw frees it too.
  FreeLiquifyMask(strokePattern);
  // Refused points are not drawn: they are not taken for drawn either.
  if (hr < 0) return hr;
  cached.Merge(&current);
  return S_OK;
}
