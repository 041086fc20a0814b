// The setting side of an image's mask makers: brush strokes and their
// settings, and the focus settings by mask
// identifier. Mask information fills them between renders; the mask
// preparation reads them through the makers' interfaces. Drawing the masks
// stays with the makers' own family.
#pragma once

#include <map>
#include <utility>
#include <vector>

#include "retouch/Effect/masks/BrushAdjustment.h"
#include "retouch/Effect/masks/BrushInfoContainer.h"
#include "retouch/Effect/masks/ShapeMaskAdjustment.h"
#include "retouch/common/VxRect.h"

class CSpotRemovalDataCache;

// The image's brush store, fed from the pipeline's spot cache.
class CBrushInfoStore : public CBrushInfoContainer {
 public:
  HRESULT AddPoints(const tagBufferData& source, CSpotRemovalDataCache* pSpotCache);
  HRESULT AddPoints(const tagBufferDataChunk& source, CSpotRemovalDataCache* pSpotCache);
};

// Settings by mask identifier; a second removal of an identifier does nothing.
template <class Base, class Setting>
class CSettingStore : public Base {
 public:
  HRESULT Add(const Setting& setting) {
    m_mapSetting[setting.nMaskID] = setting;
    return S_OK;
  }
  HRESULT Remove(int nMaskID) {
    m_mapSetting.erase(nMaskID);
    return S_OK;
  }
  HRESULT Get(int nMaskID, Setting& setting) const {
    auto it = m_mapSetting.find(nMaskID);
    if (it == m_mapSetting.end()) return E_INVALIDARG;
    setting = it->second;
    return S_OK;
  }
  size_t Count() const { return m_mapSetting.size(); }

 protected:
  std::map<int, Setting> m_mapSetting;
};

class CFocusSettingStore : public CFocusAdjustment {
 public:
  HRESULT AddCircleFocusSetting(const CircleFocusMaskSetting& s) { return m_circle.Add(s); }
  HRESULT AddLinearFocusSetting(const LinearFocusMaskSetting& s) { return m_linear.Add(s); }
  HRESULT RemoveCircleFocusSetting(int nMaskID) { return m_circle.Remove(nMaskID); }
  HRESULT RemoveLinearFocusSetting(int nMaskID) { return m_linear.Remove(nMaskID); }
  HRESULT GetCircleFocusSetting(int nMaskID, CircleFocusMaskSetting& s) override { return m_circle.Get(nMaskID, s); }
  HRESULT GetLinearFocusSetting(int nMaskID, LinearFocusMaskSetting& s) override { return m_linear.Get(nMaskID, s); }
  size_t CircleCount() const { return m_circle.Count(); }
  size_t LinearCount() const { return m_linear.Count(); }

 private:
  struct NoBase {};
  CSettingStore<NoBase, CircleFocusMaskSetting> m_circle;
  CSettingStore<NoBase, LinearFocusMaskSetting> m_linear;
};
