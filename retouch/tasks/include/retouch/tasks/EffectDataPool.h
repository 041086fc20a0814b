// Effect data that is expensive to derive from the whole source (lighting,
// HDR, warp, skin-tone, eye-bag and colour-splash information, lookup
// tables), one record per (effect, version) together with a copy of the
// setting it was made for. One pool per master image, shared by its image
// objects; used from the rendering thread only (tile threads only read).
#pragma once

#include <map>
#include <utility>

#include "imaging/effect/BaseEffect.h"
#include "retouch/effect/base/BaseTaskInfo.h"

class CEffectDataPool {
 public:
  CEffectDataPool();
  ~CEffectDataPool();
  CEffectDataPool(const CEffectDataPool&) = delete;
  CEffectDataPool& operator=(const CEffectDataPool&) = delete;

  CBaseEffectData* GetEffectData(_FUNCTION_ID id, EFFECT_VERSION version) const;
  CBaseEffectSetting* GetEffectSetting(_FUNCTION_ID id, EFFECT_VERSION version) const;
  // The data of the information task the effect depends on, at the same version.
  CBaseEffectData* GetEffectInfoData(_FUNCTION_ID id, EFFECT_VERSION version) const;
  bool IsEffectDataNeedUpdate(const CBaseEffectSetting* pEffectSetting) const;
  // The pool takes ownership of the data.
  HRESULT UpdateEffectDataSetting(const CBaseEffectSetting* pEffectSetting, CBaseEffectData* pEffectData);

 private:
  struct EffectDS {
    CBaseEffectData* pData = nullptr;
    CBaseEffectSetting* pSetting = nullptr;
  };
  typedef std::pair<_FUNCTION_ID, EFFECT_VERSION> Key;
  std::map<Key, EffectDS> m_mapEffectData;
  std::map<_FUNCTION_ID, _FUNCTION_ID> m_mapInfoTask;
};
