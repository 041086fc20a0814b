// The masked detail settings built from a record of up to 46 entries with
// parallel mask type and identifier arrays (clarity, sharpening): the three
// lists of equal length, filled, copied and written back the same way.
#pragma once

#include <vector>

#include "retouch/effect/base/BaseTaskInfo.h"
#include "retouch/effect/base/MaskSettingList.h"
#include "retouch/effect/masks/MaskExposureAdjusterConfig.h"
#include "retouch/vocabulary/TaskInfo.h"

// TRecord: the record's array (Entries, nMaskType, nMaskID, nCount).
template <class TEntry, class TRecord, auto Entries>
class CMaskDetailListSetting : public CBaseMaskSettingArray {
 protected:
  // Entries beyond the record's 46 are not read.
  void TakeRecord(const TRecord& record, std::vector<TEntry>& entries) {
    MaskSettingList::Read(*this, entries, record.*Entries, record.nMaskType, record.nMaskID, record.nCount);
  }
  HRESULT WriteRecord(tagTaskInfo& taskInfo, TRecord& record, const std::vector<TEntry>& entries) const {
    taskInfo.functionId = eFunctionID;
    taskInfo.effectVersion = eEffectVersion;
    MaskSettingList::Write(*this, entries, record.*Entries, record.nMaskType, record.nMaskID, record.nCount);
    return S_OK;
  }
};
