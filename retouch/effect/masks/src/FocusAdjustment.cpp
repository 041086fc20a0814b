/*
 * Keeps circle and linear focus settings by mask ID, each with a flag that says whether its mask
 * has to be redrawn, and draws focus weight masks through a lens blur engine. The two stores are
 * separate maps handled by the same templates, so an ID can be present in both. Drawing takes its
 * shape from the setting the caller passes, not from the stores, and leaves the flags alone. The
 * engine is obtained at the start of each drawing call and given back by ReleaseBlur or the
 * destructor.
 */
#include "retouch/effect/masks/FocusAdjustment.h"

#include "retouch/effect/masks/FocusWeight.h"
#include "imaging/common/RetouchAssert.h"
#include "imaging/common/RetouchDebug.h"
#include "retouch/exec/RetouchHolders.h"

namespace {

constexpr int kFocusVersion = 7;  // served by the version-6 engine

// Compares the shape fields exactly and leaves the mask ID out. A NaN in any of them equals
// nothing, so such a setting is treated as changed each time.
bool SameFocusShape(const CircleFocusMaskSetting& a, const CircleFocusMaskSetting& b) {
  return a.fCenterX == b.fCenterX && a.fCenterY == b.fCenterY && a.fInnerRadius == b.fInnerRadius &&
         a.fOuterRadius == b.fOuterRadius && a.fAspectRatio == b.fAspectRatio;
}

bool SameFocusShape(const LinearFocusMaskSetting& a, const LinearFocusMaskSetting& b) {
  return a.fCenterX == b.fCenterX && a.fCenterY == b.fCenterY && a.fInnerDistance == b.fInnerDistance &&
         a.fOuterDistance == b.fOuterDistance && a.fAngle == b.fAngle;
}

// Adding a setting also decides the redraw flag. The first add of ID 3 sets it to 1, a second add
// with the same shape sets it to 0, and a moved centre sets it to 1 again.
template <class Info, class Setting>
HRESULT AddSetting(std::map<int, Info>& store, const Setting& setting) {
  auto it = store.find(setting.nMaskID);
  if (it != store.end() && SameFocusShape(it->second.setting, setting)) {
    // The stored setting is not overwritten here, so fields outside the shape comparison keep
    // their earlier values.
    it->second.bNeedUpdate = 0;
    return S_OK;
  }
  // The index operator creates the entry for a new ID and finds the existing one for a changed
  // shape, so both cases share this path.
  Info& info = store[setting.nMaskID];
  info.setting = setting;
  info.bNeedUpdate = 1;
  return S_OK;
}

// For an unknown ID the caller's setting is left untouched.
template <class Info, class Setting>
HRESULT GetSetting(const std::map<int, Info>& store, int nMaskID, Setting& setting) {
  auto it = store.find(nMaskID);
  if (it == store.end()) return E_INVALIDARG;
  setting = it->second.setting;
  return S_OK;
}

template <class Info>
HRESULT RemoveSetting(std::map<int, Info>& store, int nMaskID) {
  // Erasing by key returns the number of entries removed, 0 or 1, so removing the same ID twice
  // fails the second time.
  return store.erase(nMaskID) ? S_OK : E_INVALIDARG;
}

// An unknown ID reports false, the same answer as a mask that is up to date.
template <class Info>
bool NeedUpdate(const std::map<int, Info>& store, int nMaskID) {
  auto it = store.find(nMaskID);
  return it != store.end() && it->second.bNeedUpdate;
}

// Describes the mask's own memory without copying it, so what the engine writes lands directly in
// the caller's buffer. The ROI offset and the full image size let the shape be placed in picture
// coordinates while only the mask's part is drawn.
FocusWeightImage WeightImage(tagBufferData& mask, int nROILeft, int nROITop, int nImageWidth, int nImageHeight) {
  FocusWeightImage image;
  image.nWidth = mask.nWidth;
  image.nHeight = mask.nHeight;
  image.nStride = mask.nStride;
  // The buffer is addressed as 16-bit samples whatever the mask's pixel format says, so callers
  // have to hand over a 16-bit mask.
  image.pData = reinterpret_cast<uint16_t*>(mask.pBuffer);
  image.nX = nROILeft;
  image.nY = nROITop;
  image.nFullWidth = nImageWidth;
  image.nFullHeight = nImageHeight;
  return image;
}

}  // namespace

CFocusAdjustment::~CFocusAdjustment() {
  ReleaseBlur();
  m_mapCircle.clear();
  m_mapLinear.clear();
}

HRESULT CFocusAdjustment::AddCircleFocusSetting(const CircleFocusMaskSetting& setting) {
  return AddSetting(m_mapCircle, setting);
}

HRESULT CFocusAdjustment::AddLinearFocusSetting(const LinearFocusMaskSetting& setting) {
  return AddSetting(m_mapLinear, setting);
}

HRESULT CFocusAdjustment::GetCircleFocusSetting(int nMaskID, CircleFocusMaskSetting& setting) const {
  return GetSetting(m_mapCircle, nMaskID, setting);
}

HRESULT CFocusAdjustment::GetLinearFocusSetting(int nMaskID, LinearFocusMaskSetting& setting) const {
  return GetSetting(m_mapLinear, nMaskID, setting);
}

HRESULT CFocusAdjustment::RemoveCircleFocusSetting(int nMaskID) { return RemoveSetting(m_mapCircle, nMaskID); }

HRESULT CFocusAdjustment::RemoveLinearFocusSetting(int nMaskID) { return RemoveSetting(m_mapLinear, nMaskID); }

bool CFocusAdjustment::IsCircleFocusMaskNeedUpdate(int nMaskID) const { return NeedUpdate(m_mapCircle, nMaskID); }

bool CFocusAdjustment::IsLinearFocusMaskNeedUpdate(int nMaskID) const { return NeedUpdate(m_mapLinear, nMaskID); }

HRESULT CFocusAdjustment::m_fnCreateLensBlurStrategy(int nVersion) { return m_blur.Obtain(nVersion); }

HRESULT CFocusAdjustment::ReleaseBlur() {
  m_blur.Return();
  return S_OK;
}

// Both mask methods call this first, because m_blur.Get() is dereferenced straight afterwards and
// needs an engine to be there.
HRESULT CFocusAdjustment::m_fnBlurForMask() {
  const HRESULT hr = m_fnCreateLensBlurStrategy(kFocusVersion);
  if (hr < 0) DebugMsg("[Assert] m_fnCreateLensBlurStrategy(EFFECT_VERSION_7) , Error! hr=%x", static_cast<unsigned>(hr));
  return hr;
}

HRESULT CFocusAdjustment::GetCircleFocusMask(const CircleFocusMaskSetting& setting, int nROILeft, int nROITop,
                                             int nImageWidth, int nImageHeight, tagBufferData& mask) {
  const HRESULT hr = m_fnBlurForMask();
  if (hr < 0) return hr;
  CircleFocusParameter param;
  param.fCenterX = setting.fCenterX;
  param.fCenterY = setting.fCenterY;
  param.fInnerRadius = setting.fInnerRadius;
  param.fOuterRadius = setting.fOuterRadius;
  param.fAspectRatio = 1.0f;  // the stored ratio is not sent
  FocusWeightImage image = WeightImage(mask, nROILeft, nROITop, nImageWidth, nImageHeight);
  // A rejected shape leaves the mask as filled: no blur anywhere.
  m_blur.Get()->GetCircleFocusWeightImage(image, nImageWidth, nImageHeight, param);
  // Success here means that the engine was obtained; the result of the drawing call is not passed
  // on.
  return S_OK;
}

HRESULT CFocusAdjustment::GetLinearFocusMask(const LinearFocusMaskSetting& setting, int nROILeft, int nROITop,
                                             int nImageWidth, int nImageHeight, tagBufferData& mask) {
  const HRESULT hr = m_fnBlurForMask();
  if (hr < 0) return hr;
  LinearFocusParameter param;
  param.fCenterX = setting.fCenterX;
  param.fCenterY = setting.fCenterY;
  param.fAngle = setting.fAngle;
  param.fInnerDistance = setting.fInnerDistance;
  param.fOuterDistance = setting.fOuterDistance;
  FocusWeightImage image = WeightImage(mask, nROILeft, nROITop, nImageWidth, nImageHeight);
  // As for the circle, the result of this call does not reach the caller.
  m_blur.Get()->GetLinearFocusWeightImage(image, nImageWidth, nImageHeight, param);
  return S_OK;
}
