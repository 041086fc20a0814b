/*
 * Keeps the mask records of each image block in step with a task list. The prepare step collects
 * the mask keys of the mask array tasks, drops records whose key is gone, then creates the missing
 * ones and flags them for preparation. A brush mask key also adds a brush creation task, after
 * which the list is sorted again.
 */
#include <algorithm>
#include <new>

#include "Image.h"
#include "RetouchAssert.h"

namespace {

bool HasKey(const std::vector<std::pair<int, int>>& keys, const std::pair<int, int>& key) {
  return std::find(keys.begin(), keys.end(), key) != keys.end();
}

}  // namespace

HRESULT CImage::m_fnCreateMaskProperty(const std::vector<std::pair<int, int>>& keys, int nBlockCount) {
  _ChkPtrRtn_(m_pMaskData);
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
      // Records that were already there are flagged again too, and a key listed twice just finds
      // the record made for its first occurrence.
      if (it->second) it->second->bNeedPrepare = true;
    }
  }
  return S_OK;
}

HRESULT CImage::m_fnRemoveMaskProperty(const std::vector<std::pair<int, int>>& keys, int nBlockCount) {
  _ChkPtrRtn_(m_pMaskData);
  const int n = std::min(nBlockCount, kMaxMaskBlocks);
  for (int i = 0; i < n; ++i) {
    auto& map = m_pMaskData->m_mapMasks[i];
    for (auto it = map.begin(); it != map.end();) {
      if (HasKey(keys, it->first))
        ++it;
      else
        it = map.erase(it);
    }
  }
  return S_OK;
}

HRESULT CImage::m_fnPrepareMaskProperty(TaskInfoList& tasks, int nBlockCount) {
  std::vector<std::pair<int, int>> keys;
  for (const auto& task : tasks) {
    if (!task || task->eSettingClass != SETTING_CLASS_MASK_ARRAY) continue;
    const size_t before = keys.size();
    static_cast<const CBaseMaskSettingArray*>(task.get())->GetMaskKey(keys);
    DebugMsg("m_fnPrepareMaskProperty TaskID = %d, mask size = %d", static_cast<int>(task->eFunctionID),
             static_cast<int>(keys.size() - before));
  }
  const bool bBrush = std::any_of(keys.begin(), keys.end(),
                                  [](const std::pair<int, int>& k) { return k.first == FUNCTION_EFFECTINFO_BMASK; });
  // Pushed once after the loop above, however many brush keys there are, because growing the list
  // while iterating over it could invalidate the iteration.
  if (bBrush) CTaskManager::PushTask(std::make_shared<CNoSettingTask>(FUNCTION_INTERNAL_CREATE_BRUSH), tasks);
  if (m_pMaskData) m_pMaskData->ReleaseOutOfBlockMask(nBlockCount);
  m_fnRemoveMaskProperty(keys, nBlockCount);
  m_fnCreateMaskProperty(keys, nBlockCount);
  // The list arrives in effect order; only an added task needs placing.
  if (bBrush) SortTask(tasks);
  return S_OK;
}
