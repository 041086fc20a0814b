// The handler that renders a warp's protected mask, as the mask preparation
// asks it; the warping frame overrides these.
#pragma once

#include <memory>

#include "retouch/Effect/geometry/WarpData.h"
#include "definitions/BufferDescriptors.h"
#include "platform/VxResult.h"

class CBaseMaskSettingArray;

class CWarpingHandler {
 public:
  virtual ~CWarpingHandler() = default;
  // Renders the protected mask into the 16-bit mask and may replace the
  // warp data; S_FALSE when there is nothing to protect.
  virtual HRESULT GetProtectedMask(tagBufferData& mask, std::shared_ptr<CBaseWarpData>& warpData,
                                   const tagPixelBuffer& input, const CBaseMaskSettingArray* pTask,
                                   int nLeft, int nTop, bool bFlag) {
    return S_FALSE;
  }
  virtual bool IsWarpMaskNeedUpdate(const CBaseMaskSettingArray* pTask,
                                    std::shared_ptr<CBaseWarpData> warpData) {
    return false;
  }
};
