#include <algorithm>
#include <new>

#include "retouch/pipeline/Image.h"
#include "retouch/tasks/MaskMakers.h"
#include "imaging/common/RetouchAssert.h"

namespace {

bool HasKey(const std::vector<std::pair<int, int>>& keys, const std::pair<int, int>& key) {
  return std::find(keys.begin(), keys.end(), key) != keys.end();
}

}  // namespace

HRESULT CImage::m_fnCreateMaskProperty(const std::vector<std::pair<int, int>>& keys, int nBlockCount) {
  _ChkPtrRtn_(m_pMaskData);
  // The store has one map per block of a render (at most 8); a larger count
  // would index past the maps.
  const int n = std::min(nBlockCount, kMaxMaskBlocks);
  for (const auto& pairMaskID : keys) {
    for (int nBlockIndex = 0; nBlockIndex < n; ++nBlockIndex) {
      auto& map = m_pMaskData->m_mapMasks[nBlockIndex];
      auto it = map.find(pairMaskID);
      if (it == map.end()) {
        it = map.emplace(pairMaskID, std::unique_ptr<MaskProperty>(new (std::nothrow) MaskProperty())).first;
        if (!it->second) {
          DebugMsg("[Assert][_ChkPtrRtnNoMemory_] m_pMaskData->m_mapMasks[nBlockIndex][pairMaskID] is nullptr!");
          return E_OUTOFMEMORY;
        }
      }
      // A key left without a property by an earlier failed allocation has
      // no flag to set; its mask processor reports the missing property.
      if (it->second) it->second->bNeedPrepare = true;
    }
  }
  return S_OK;
}

HRESULT CImage::m_fnRemoveMaskProperty(const std::vector<std::pair<int, int>>& keys, int nBlockCount) {
  _ChkPtrRtn_(m_pMaskData);
  // One map per block, at most 8: a larger count would index past them.
  const int n = std::min(nBlockCount, kMaxMaskBlocks);
  for (int i = 0; i < n; ++i) {
    auto& map = m_pMaskData->m_mapMasks[i];
    for (auto it = map.begin(); it != map.end();) {
      if (HasKey(keys, it->first)) {
        ++it;
        continue;
      }
      const int kind = it->first.first, id = it->first.second;
      it = map.erase(it);
      // A mask no task uses any more loses its setting too.
      m_pMasks->RemoveSetting(kind, id);
    }
  }
  return S_OK;
}

HRESULT CImage::m_fnPrepareMaskProperty(TaskInfoList& tasks, int nBlockCount) {
  std::vector<std::pair<int, int>> keys;
  tBrushSetting brush;
  brush.nMaskID = -1;
  brush.bInverseMask = false;
  brush.bUseInfoMask = false;
  for (const auto& task : tasks) {
    if (!task || task->eSettingClass != SETTING_CLASS_MASK_ARRAY) continue;
    const auto* masks = static_cast<const CBaseMaskSettingArray*>(task.get());
    std::vector<std::pair<int, int>> taskKeys;
    masks->GetMaskKey(taskKeys);
    keys.insert(keys.end(), taskKeys.begin(), taskKeys.end());
    const _FUNCTION_ID id = task->eFunctionID;
    switch (id) {
      case FUNCTION_GET_SKINTONE_INFO:
      case FUNCTION_SET_WHITENTOOTH_MASK:
      case FUNCTION_SET_DODGEBURN_MASK:
      case FUNCTION_GET_COLORSPLASH_INFO:
      case FUNCTION_GET_COLORSPLASH_INFO_MASK:
      case FUNCTION_SET_SKINSMOOTH:
        brush.bInverseMask = false;
        break;
      case FUNCTION_SET_BWTINT:
      case FUNCTION_SET_BLACKWHITE_MASK:
      case FUNCTION_SET_BLUR_MASK:
      case FUNCTION_SET_GRAIN:
      case FUNCTION_SET_LENS_BLUR_MASK:
        brush.bInverseMask = true;
        break;
      case FUNCTION_SET_BWTINT_MASK:
      case FUNCTION_SET_BW_MASK:
      case FUNCTION_SET_COLOR_SPLASH_MASK:
        // These keep the inversion an earlier task of the pass left.
        if (m_bVideoMode) continue;
        break;
      default:
        continue;
    }
    DebugMsg("m_fnPrepareMaskProperty TaskID = %d, mask size = %d", static_cast<int>(id),
             static_cast<int>(masks->m_vecMaskType.size()));
    const bool bOwnBrush = id == FUNCTION_GET_SKINTONE_INFO || id == FUNCTION_GET_COLORSPLASH_INFO ||
                           id == FUNCTION_GET_COLORSPLASH_INFO_MASK || id == FUNCTION_SET_BWTINT_MASK ||
                           id == FUNCTION_SET_BW_MASK || id == FUNCTION_SET_COLOR_SPLASH_MASK;
    for (const auto& key : taskKeys) {
      if (key.first != FUNCTION_EFFECTINFO_BMASK) continue;
      brush.nMaskID = key.second;
      m_pMasks->AddBrushSetting(brush);
      if (bOwnBrush) m_pMasks->FilterGenBrushMask(key.second);
    }
  }
  bool bAdded = false;
  if (m_pMasks->HasNewPoints()) {
    CTaskManager::PushTask(std::make_shared<CNoSettingTask>(FUNCTION_SET_ADD_BRUSH_POINT), tasks);
    bAdded = true;
  }
  m_pMasks->SetBrushStartIndexToEnd();
  const bool bBrush = std::any_of(keys.begin(), keys.end(),
                                  [](const std::pair<int, int>& k) { return k.first == FUNCTION_EFFECTINFO_BMASK; });
  if (bBrush) {
    CTaskManager::PushTask(std::make_shared<CNoSettingTask>(FUNCTION_INTERNAL_CREATE_BRUSH), tasks);
    bAdded = true;
  }
  if (m_pMaskData) m_pMaskData->ReleaseOutOfBlockMask(nBlockCount);
  m_fnRemoveMaskProperty(keys, nBlockCount);
  m_fnCreateMaskProperty(keys, nBlockCount);
  // The list arrives in effect order; only added tasks need placing.
  if (bAdded) SortTask(tasks);
  return S_OK;
}
