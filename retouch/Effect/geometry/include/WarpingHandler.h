// Warp data (mesh or liquify) and the handler that renders a warp's
// protected mask. What the mask preparation asks of them; the warps come
// with the geometry family, which overrides these.
#pragma once

#include <memory>

#include "definitions/BufferDescriptors.h"
#include "platform/VxResult.h"

class CBaseMaskSettingArray;

class CBaseWarpData {
 public:
  virtual ~CBaseWarpData() = default;
  virtual bool IsEqual(const CBaseWarpData* pOther) const = 0;
};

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
