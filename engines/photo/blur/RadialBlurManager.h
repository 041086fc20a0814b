// The circular, zoom and motion blurs' manager as the facade sees it.
// Until the blurs behind it are in, every operation answers E_NOTIMPL.
#pragma once

#include <cstdint>

#include "photo/frame/EngineSettings.h"
#include "photo/frame/ThreadTool.h"
#include "photo/include/IBlur.h"

namespace photo {
inline namespace VX_PHOTO_NS {

class RadialBlurManager {
 public:
  explicit RadialBlurManager(uint64_t nAffinityMask) : m_nAffinityMask(nAffinityMask) {}
  RadialBlurManager(const RadialBlurManager&) = delete;
  RadialBlurManager& operator=(const RadialBlurManager&) = delete;

  void SetThreadPool(PThreadPool* pool) { m_pThreadPool = pool; }
  HRESULT SetCircularBlurImage(RadialBlurImage&, float, float) { return E_NOTIMPL; }
  HRESULT SetCircularBlurImageChunk(RadialBlurImageChunk&, float, float) { return E_NOTIMPL; }
  HRESULT GetCircularBlurImage(RadialBlurImage&, float, float) { return E_NOTIMPL; }
  HRESULT GetCircularBlurImageChunk(RadialBlurImageChunk&, float, float) { return E_NOTIMPL; }
  HRESULT SetZoomBlurImage(RadialBlurImage&, float, float) { return E_NOTIMPL; }
  HRESULT SetZoomBlurImageChunk(RadialBlurImageChunk&, float, float) { return E_NOTIMPL; }
  HRESULT GetZoomBlurImage(RadialBlurImage&, float, float) { return E_NOTIMPL; }
  HRESULT GetZoomBlurImageChunk(RadialBlurImageChunk&, float, float) { return E_NOTIMPL; }
  HRESULT SetMotionBlurImage(RadialBlurImage&, uint32_t, float) { return E_NOTIMPL; }
  HRESULT SetMotionBlurImageChunk(RadialBlurImageChunk&, uint32_t, float) { return E_NOTIMPL; }
  HRESULT SetMotionBlurImage(RadialBlurImage&, float, float) { return E_NOTIMPL; }
  HRESULT SetMotionBlurImageChunk(RadialBlurImageChunk&, float, float) { return E_NOTIMPL; }
  HRESULT SetMotionBlurImage(RadialBlurImage&, float, float, int32_t, int32_t) { return E_NOTIMPL; }
  HRESULT SetMotionBlurImageChunk(RadialBlurImageChunk&, float, float, int32_t, int32_t) { return E_NOTIMPL; }
  HRESULT GetMotionBlurImage(RadialBlurImage&) { return E_NOTIMPL; }
  HRESULT GetMotionBlurImageChunk(RadialBlurImageChunk&) { return E_NOTIMPL; }
  HRESULT ReleaseBuffer() { return S_OK; }
  HRESULT SetRadialBlurEnableBrightness(bool) { return E_NOTIMPL; }

 private:
  uint64_t m_nAffinityMask;
  PThreadPool* m_pThreadPool = nullptr;
};

}  // namespace VX_PHOTO_NS
}  // namespace photo
