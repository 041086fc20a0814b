// The masked detail settings built from a record of up to 46 entries with
// parallel mask type and identifier arrays (clarity, sharpening): the three
// lists of equal length, filled, copied and written back the same way.
#pragma once

#include <algorithm>
#include <vector>

#include "retouch/Effect/base/BaseTaskInfo.h"
#include "retouch/Effect/masks/MaskExposureAdjusterConfig.h"
#include "retouch/vocabulary/TaskInfo.h"

// TRecord: the record's array (Entries, nMaskType, nMaskID, nCount).
template <class TEntry, class TRecord, auto Entries>
class CMaskDetailListSetting : public CBaseMaskSettingArray {
 protected:
  // Entries beyond the record's 46 are not read.
  void TakeRecord(const TRecord& record, std::vector<TEntry>& entries) {
    for (int i = 0; i < record.nCount && i < kMaxMaskEntries; ++i) {
      int nType = record.nMaskType[i];
      m_fnConvertMaskType(nType);
      m_vecMaskType.push_back(nType);
      m_vecMaskID.push_back(record.nMaskID[i]);
      entries.push_back((record.*Entries)[i]);
    }
  }
  HRESULT WriteRecord(tagTaskInfo& taskInfo, TRecord& record, const std::vector<TEntry>& entries) const;
};

template <class TEntry, class TRecord, auto Entries>
HRESULT CMaskDetailListSetting<TEntry, TRecord, Entries>::WriteRecord(tagTaskInfo& taskInfo, TRecord& record,
                                                                    const std::vector<TEntry>& entries) const {
  taskInfo.functionId = eFunctionID;
  taskInfo.effectVersion = eEffectVersion;
  const size_t n =
      std::min({entries.size(), m_vecMaskType.size(), m_vecMaskID.size(), static_cast<size_t>(kMaxMaskEntries)});
  record.nCount = static_cast<int>(n);
  for (size_t i = 0; i < n; ++i) {
    record.nMaskType[i] = m_vecMaskType[i];
    record.nMaskID[i] = m_vecMaskID[i];
    (record.*Entries)[i] = entries[i];
  }
  return S_OK;
}
