// The liquify store of one picture: picks out the protect strokes of the
// protect masks still in use and keeps a caller's protect mask up to date,
// drawing only the strokes added since it was last drawn.
#pragma once

#include <map>

#include "retouch/effect/geometry/Liquify.h"

class CBaseMaskSettingArray;

typedef std::map<int, bool> ActiveMaskMap;

class CLiquifyInfoContainer {
 public:
  // The ids of the warp masks (kind 86) a mask-setting array lists.
  static ActiveMaskMap ActiveProtectMasks(const CBaseMaskSettingArray& maskSetting);

  // Keeps only the protect points of active masks (none without any).
  HRESULT m_fnQueryProtectedData(CLiquifyData& data, const ActiveMaskMap& active) const;
  // Whether the filtered data differs from what the cached entry drew.
  bool IsProtectedMaskNeedUpdate(CLiquifyData& data, const CLiquifyData& cached,
                                 const CBaseMaskSettingArray* pMaskSetting) const;
  // Brings mask up to current: draws what cached lacks, or, when cached is
  // no prefix of current, clears the mask and draws everything; cached then
  // stands for what the mask shows.
  HRESULT GetProtectedMask(tagBufferData& mask, CLiquifyData& current, CLiquifyData& cached,
                           const tagPixelBuffer& pixelBuffer, const CBaseMaskSettingArray* pMaskSetting, int nOffsetX,
                           int nOffsetY, float fRatio, signed char bFlag);

  CLiquify m_Liquify;
};
