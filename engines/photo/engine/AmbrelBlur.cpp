// The engine object's blur slots: bokeh, the focus weight maps, the
// circular, zoom and motion blurs, and their two switches. Each forwards to
// its manager and answers the manager's result; the facade adds no check,
// no lock and no log line. The three releases and the switches answer S_OK
// whatever the manager does. Records arrive by value: the radial manager is
// handed this call's own copy, so nothing it changes in the record reaches
// the caller.
#include "photo/engine/Ambrel.h"
#include "photo/frame/AmbrelSlot.h"

namespace photo {
inline namespace VX_PHOTO_NS {

HRESULT Ambrel::SetBokehImage(BokehImage image) {
  return GuardedSlot([&] { return m_BokehManager.SetBokehImage(image); });
}

HRESULT Ambrel::GetBokehImage(BokehImage image, BokehProcessMode eMode, BokehShape eShape, int32_t nStrength) {
  return GuardedSlot([&] { return m_BokehManager.GetBokehImage(image, eMode, eShape, nStrength); });
}

HRESULT Ambrel::SetBokehImageChunk(BokehImageChunk image) {
  return GuardedSlot([&] { return m_BokehManager.SetBokehImageChunk(image); });
}

HRESULT Ambrel::GetBokehImageChunk(BokehImageChunk image, BokehProcessMode eMode, BokehShape eShape,
                                   int32_t nStrength) {
  return GuardedSlot([&] { return m_BokehManager.GetBokehImageChunk(image, eMode, eShape, nStrength); });
}

HRESULT Ambrel::ReleaseBokehBuffers() {
  return GuardedSetter([&] { m_BokehManager.ReleaseBuffer(); });
}

HRESULT Ambrel::GetCircleFocusWeightImage(FocusWeightImage image, int32_t nReferenceWidth, int32_t nReferenceHeight,
                                          const CircleFocusParameter& parameter) {
  return GuardedSlot([&] {
    return m_FocusEffectManager.GetCircleFocusWeightImage(image, nReferenceWidth, nReferenceHeight, parameter);
  });
}

HRESULT Ambrel::GetLinearFocusWeightImage(FocusWeightImage image, int32_t nReferenceWidth, int32_t nReferenceHeight,
                                          const LinearFocusParameter& parameter) {
  return GuardedSlot([&] {
    return m_FocusEffectManager.GetLinearFocusWeightImage(image, nReferenceWidth, nReferenceHeight, parameter);
  });
}

HRESULT Ambrel::ReleaseFocusEffectBuffers() {
  return GuardedSetter([&] { m_FocusEffectManager.ReleaseBuffer(); });
}

HRESULT Ambrel::SetCircularBlurImage(RadialBlurImage image, float fCenterX, float fCenterY) {
  return GuardedSlot([&] { return m_RadialBlurManager.SetCircularBlurImage(image, fCenterX, fCenterY); });
}

HRESULT Ambrel::SetCircularBlurImageChunk(RadialBlurImageChunk image, float fCenterX, float fCenterY) {
  return GuardedSlot([&] { return m_RadialBlurManager.SetCircularBlurImageChunk(image, fCenterX, fCenterY); });
}

HRESULT Ambrel::GetCircularBlurImage(RadialBlurImage image, float fStrength, float fBlurDirection) {
  return GuardedSlot([&] { return m_RadialBlurManager.GetCircularBlurImage(image, fStrength, fBlurDirection); });
}

HRESULT Ambrel::GetCircularBlurImageChunk(RadialBlurImageChunk image, float fStrength, float fBlurDirection) {
  return GuardedSlot(
      [&] { return m_RadialBlurManager.GetCircularBlurImageChunk(image, fStrength, fBlurDirection); });
}

HRESULT Ambrel::SetZoomBlurImage(RadialBlurImage image, float fCenterX, float fCenterY) {
  return GuardedSlot([&] { return m_RadialBlurManager.SetZoomBlurImage(image, fCenterX, fCenterY); });
}

HRESULT Ambrel::SetZoomBlurImageChunk(RadialBlurImageChunk image, float fCenterX, float fCenterY) {
  return GuardedSlot([&] { return m_RadialBlurManager.SetZoomBlurImageChunk(image, fCenterX, fCenterY); });
}

HRESULT Ambrel::GetZoomBlurImage(RadialBlurImage image, float fStrength, float fBlurDirection) {
  return GuardedSlot([&] { return m_RadialBlurManager.GetZoomBlurImage(image, fStrength, fBlurDirection); });
}

HRESULT Ambrel::GetZoomBlurImageChunk(RadialBlurImageChunk image, float fStrength, float fBlurDirection) {
  return GuardedSlot([&] { return m_RadialBlurManager.GetZoomBlurImageChunk(image, fStrength, fBlurDirection); });
}

HRESULT Ambrel::SetMotionBlurImage(RadialBlurImage image, uint32_t nLength, float fDirection) {
  return GuardedSlot([&] { return m_RadialBlurManager.SetMotionBlurImage(image, nLength, fDirection); });
}

HRESULT Ambrel::SetMotionBlurImageChunk(RadialBlurImageChunk image, uint32_t nLength, float fDirection) {
  return GuardedSlot([&] { return m_RadialBlurManager.SetMotionBlurImageChunk(image, nLength, fDirection); });
}

HRESULT Ambrel::SetMotionBlurImage(RadialBlurImage image, float fStrength, float fDirection) {
  return GuardedSlot([&] { return m_RadialBlurManager.SetMotionBlurImage(image, fStrength, fDirection); });
}

HRESULT Ambrel::SetMotionBlurImageChunk(RadialBlurImageChunk image, float fStrength, float fDirection) {
  return GuardedSlot([&] { return m_RadialBlurManager.SetMotionBlurImageChunk(image, fStrength, fDirection); });
}

HRESULT Ambrel::SetMotionBlurImage(RadialBlurImage image, float fStrength, float fDirection, int32_t nWholeWidth,
                                   int32_t nWholeHeight) {
  return GuardedSlot([&] {
    return m_RadialBlurManager.SetMotionBlurImage(image, fStrength, fDirection, nWholeWidth, nWholeHeight);
  });
}

HRESULT Ambrel::SetMotionBlurImageChunk(RadialBlurImageChunk image, float fStrength, float fDirection,
                                        int32_t nWholeWidth, int32_t nWholeHeight) {
  return GuardedSlot([&] {
    return m_RadialBlurManager.SetMotionBlurImageChunk(image, fStrength, fDirection, nWholeWidth, nWholeHeight);
  });
}

HRESULT Ambrel::GetMotionBlurImage(RadialBlurImage image) {
  return GuardedSlot([&] { return m_RadialBlurManager.GetMotionBlurImage(image); });
}

HRESULT Ambrel::GetMotionBlurImageChunk(RadialBlurImageChunk image) {
  return GuardedSlot([&] { return m_RadialBlurManager.GetMotionBlurImageChunk(image); });
}

HRESULT Ambrel::ReleaseRadialBlurBuffers() {
  return GuardedSetter([&] { m_RadialBlurManager.ReleaseBuffer(); });
}

HRESULT Ambrel::SetBokehEnableNewAlgorithm(bool bEnable) {
  return GuardedSetter([&] { m_BokehManager.SetEnableNewAlgorithm(bEnable); });
}

HRESULT Ambrel::SetRadialBlurEnableBrightness(bool bEnable) {
  return GuardedSetter([&] { m_RadialBlurManager.SetRadialBlurEnableBrightness(bEnable); });
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
