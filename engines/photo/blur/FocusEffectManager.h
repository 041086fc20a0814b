// The focus weight maps' manager as the facade sees it. Until the maps
// behind it are in, both renders answer E_NOTIMPL.
#pragma once

#include <cstdint>

#include "photo/frame/EngineSettings.h"
#include "photo/frame/ThreadTool.h"
#include "photo/include/IBlur.h"

namespace photo {
inline namespace VX_PHOTO_NS {

class FocusEffectManager {
 public:
  FocusEffectManager() = default;
  FocusEffectManager(const FocusEffectManager&) = delete;
  FocusEffectManager& operator=(const FocusEffectManager&) = delete;

  void SetThreadPool(PThreadPool* pool) { m_pThreadPool = pool; }
  HRESULT GetCircleFocusWeightImage(FocusWeightImage, int32_t, int32_t, const CircleFocusParameter&) {
    return E_NOTIMPL;
  }
  HRESULT GetLinearFocusWeightImage(FocusWeightImage, int32_t, int32_t, const LinearFocusParameter&) {
    return E_NOTIMPL;
  }
  HRESULT ReleaseBuffer() { return S_OK; }

 private:
  PThreadPool* m_pThreadPool = nullptr;
};

}  // namespace VX_PHOTO_NS
}  // namespace photo
