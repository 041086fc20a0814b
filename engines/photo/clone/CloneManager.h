// The clone manager as the facade sees it. Until the patch tool behind it
// is in, every operation refuses with E_NOTIMPL and stores nothing.
#pragma once

#include <cstdint>

#include "photo/frame/EngineSettings.h"
#include "photo/frame/ThreadTool.h"
#include "photo/include/IClone.h"

namespace photo {
inline namespace VX_PHOTO_NS {

class CloneManager {
 public:
  explicit CloneManager(uint64_t nAffinityMask) : m_nAffinityMask(nAffinityMask) {}
  CloneManager(const CloneManager&) = delete;
  CloneManager& operator=(const CloneManager&) = delete;

  void SetThreadPool(PThreadPool* pool) { m_pThreadPool = pool; }
  HRESULT SetImageSize(int32_t, int32_t) { return E_NOTIMPL; }
  void ReleaseBuffer() {}
  HRESULT SetObjectRemovalImage(CloneImage) { return E_NOTIMPL; }
  HRESULT SetObjectRemovalImagePlanar(CloneImagePlanarRGB) { return E_NOTIMPL; }
  HRESULT SetObjectRemovalMask(CloneMask) { return E_NOTIMPL; }
  HRESULT SetCloneImage(CloneImage, CloneMask) { return E_NOTIMPL; }
  HRESULT SetCloneImagePlanar(CloneImagePlanarRGB, CloneMask) { return E_NOTIMPL; }
  HRESULT GetObjectRemovalImage(CloneImage&, CloneMask&, CloneBlendingMode) { return E_NOTIMPL; }
  HRESULT GetObjectRemovalImagePlanar(CloneImagePlanarRGB&, CloneMask&, CloneBlendingMode) { return E_NOTIMPL; }
  HRESULT GetCloneImage(CloneImage&, CloneMask&, CloneBlendingMode) { return E_NOTIMPL; }
  HRESULT GetCloneImagePlanar(CloneImagePlanarRGB&, CloneMask&, CloneBlendingMode) { return E_NOTIMPL; }
  void SetCloneInternalParameter(CloneInternalParameter) {}

 private:
  uint64_t m_nAffinityMask;
  PThreadPool* m_pThreadPool = nullptr;
};

}  // namespace VX_PHOTO_NS
}  // namespace photo
