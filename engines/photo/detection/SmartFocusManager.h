// The smart-focus manager as the facade sees it. Until the subject
// segmentation behind it is in, both operations answer E_NOTIMPL.
#pragma once

#include "photo/frame/EngineSettings.h"
#include "photo/frame/ThreadTool.h"
#include "photo/include/IAmbrelInternal.h"

namespace photo {
inline namespace VX_PHOTO_NS {

class SmartFocusManager {
 public:
  SmartFocusManager() = default;
  SmartFocusManager(const SmartFocusManager&) = delete;
  SmartFocusManager& operator=(const SmartFocusManager&) = delete;

  void SetThreadPool(PThreadPool* pool) { m_pThreadPool = pool; }
  HRESULT SetSmartFocusImage(SmartFocusImage, SmartFocusMask) { return E_NOTIMPL; }
  HRESULT GetSmartFocusMask(SmartFocusMask&) { return E_NOTIMPL; }

 private:
  PThreadPool* m_pThreadPool = nullptr;
};

}  // namespace VX_PHOTO_NS
}  // namespace photo
