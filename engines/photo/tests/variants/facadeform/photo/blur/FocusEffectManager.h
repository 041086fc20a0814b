// The focus-effect manager of the facade tests: both weight maps and the
// release, each noted in g_blurTest and answering its result.
#pragma once

#include <cstdint>

#include "photo/blur/BlurTestControl.h"
#include "photo/include/IBlur.h"
#include "photo/base/AmbrelThreads.h"
#include "photo/base/EngineSettings.h"

namespace photo {
inline namespace VX_PHOTO_NS {

class FocusEffectManager {
 public:
  FocusEffectManager() = default;
  FocusEffectManager(const FocusEffectManager&) = delete;
  FocusEffectManager& operator=(const FocusEffectManager&) = delete;

  void SetThreadPool(PThreadPool*) {}
  // The values: the two reference sizes, then the parameter's five floats.
  HRESULT GetCircleFocusWeightImage(FocusWeightImage image, int32_t nWidth, int32_t nHeight,
                                    const CircleFocusParameter& p) {
    return g_blurTest.Note("Focus.GetCircleFocusWeightImage", &image,
                           {double(nWidth), double(nHeight), p.fCenterX, p.fCenterY, p.fInnerRadius,
                            p.fOuterRadius, p.fAspectRatio});
  }
  HRESULT GetLinearFocusWeightImage(FocusWeightImage image, int32_t nWidth, int32_t nHeight,
                                    const LinearFocusParameter& p) {
    return g_blurTest.Note("Focus.GetLinearFocusWeightImage", &image,
                           {double(nWidth), double(nHeight), p.fCenterX, p.fCenterY, p.fAngle, p.fInnerDistance,
                            p.fOuterDistance});
  }
  HRESULT ReleaseBuffer() { return g_blurTest.Note("Focus.ReleaseBuffer"); }
};

}  // namespace VX_PHOTO_NS
}  // namespace photo
