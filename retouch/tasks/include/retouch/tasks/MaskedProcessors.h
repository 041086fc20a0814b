// Local adjustments: global effects confined to the masks of their setting.
// The task data holds the task's masks prepared for the current block, from
// the image's mask cache linked once by the factory.
#pragma once

#include <utility>
#include <vector>

#include "retouch/tasks/MaskData.h"
#include "retouch/tasks/ProcessorKinds.h"

class CGlobalMaskEffectTaskProcessor : public CGlobalEffectTaskProcessor {
 public:
  ~CGlobalMaskEffectTaskProcessor() override { m_pLinkInputData = nullptr; }

  HRESULT LinkInputData(void* pData) override {
    m_pLinkInputData = static_cast<MaskData*>(pData);
    return S_OK;
  }
  HRESULT UnlinkInputData() override {
    m_pLinkInputData = nullptr;
    return S_OK;
  }
  // Task b gives a's pixels when their mask keys match, no maker reports a
  // changed mask and the settings compare equal.
  int IsEqualTask(const CBaseTaskInfo* pA, const CBaseTaskInfo* pB) override;

  virtual HRESULT m_fnGetMaskKey(std::vector<std::pair<int, int>>& keys, const CBaseTaskInfo* pTaskInfo);
  virtual int m_fnIsEqualTask(const CBaseTaskInfo* pTaskInfo1, const CBaseTaskInfo* pTaskInfo2);
  virtual HRESULT m_fnPrepareMaskTaskData(const PrepareInfo& prepare, const CBaseTaskInfo* pTaskInfo,
                                          const tagPixelBuffer& input, MaskData* pMaskData,
                                          MaskTaskData* pMaskTaskData);

  MaskData* m_pLinkInputData = nullptr;

 protected:
  using CBaseTaskProcessor::m_fnPrepareTask;
  HRESULT m_fnPrepareTask(const PrepareInfo& prepare, const CBaseTaskInfo* pTaskInfo,
                          const tagPixelBuffer& input, BaseTaskData** ppTaskData) override;
  HRESULT m_fnRelaseTaskData(BaseTaskData* pTaskData) override;
  // The checks and the new task data shared by both masked kinds.
  HRESULT NewMaskTaskData(const PrepareInfo& prepare, const CBaseTaskInfo* pTaskInfo,
                          BaseTaskData** ppTaskData, MaskTaskData*& pData);
};

// A masked processor linked to the image's MaskInfoLink (its mask data and
// the analysis data of the processor's identifier) rather than to the mask
// data alone.
template <class TBase>
class CMaskInfoLinkedProcessor : public TBase {
 public:
  ~CMaskInfoLinkedProcessor() override { m_pLinkRecord = nullptr; }
  HRESULT LinkInputData(void* pData) override {
    m_pLinkRecord = static_cast<MaskInfoLink*>(pData);
    this->m_pLinkInputData = m_pLinkRecord ? m_pLinkRecord->pMaskData : nullptr;
    return S_OK;
  }
  HRESULT UnlinkInputData() override {
    m_pLinkRecord = nullptr;
    this->m_pLinkInputData = nullptr;
    return S_OK;
  }

  MaskInfoLink* m_pLinkRecord = nullptr;
};

// The checks every masked call opens with: entry log, effect, task data
// and task present (E_POINTER), the setting of the processor's kind and
// masked task data (else E_INVALIDARG).
template <class TSetting, class TEffect>
HRESULT OpenMaskedCall(const char* szName, TEffect* pEffect, const CBaseTaskInfo* pTaskInfo, BaseTaskData* pTaskData,
                       const TSetting*& pSetting, MaskTaskData*& pMaskTaskData) {
  DebugMsg("INTERFACE: %s%s", szName, "() entry");
  TEffect* m_pProcessor = pEffect;
  _ChkPtrRtn_(m_pProcessor);
  _ChkPtrRtn_(pTaskData);
  _ChkPtrRtn_(pTaskInfo);
  // A task of another class, or task data without masks, would be read as
  // fields they do not have.
  pSetting = SettingOf<TSetting>(pTaskInfo);
  pMaskTaskData = dynamic_cast<MaskTaskData*>(pTaskData);
  return pSetting && pMaskTaskData ? S_OK : E_INVALIDARG;
}

// Black-and-white, tint and colour-splash masks: for photo content each mask
// builds on the one before it, the last entry holding the combination.
class CGlobalMaskPhotoEffectTaskProcessor : public CGlobalMaskEffectTaskProcessor {
 public:
  HRESULT m_fnPrepareMaskTaskDataPhotoEffect(const PrepareInfo& prepare, const CBaseTaskInfo* pTaskInfo,
                                             const tagPixelBuffer& input, MaskData* pMaskData,
                                             MaskTaskData* pMaskTaskData);

 protected:
  using CBaseTaskProcessor::m_fnPrepareTask;
  HRESULT m_fnPrepareTask(const PrepareInfo& prepare, const CBaseTaskInfo* pTaskInfo,
                          const tagPixelBuffer& input, BaseTaskData** ppTaskData) override;
  // Paints the brush's strokes on the record's current buffer: no layout.
  HRESULT m_fnPrepareBrushMask(const PrepareInfo& prepare, std::pair<int, int> key,
                               const tagPixelBuffer& input, MaskData* pMaskData) override;
};
