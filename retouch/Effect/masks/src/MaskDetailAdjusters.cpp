// The masked clarity and sharpening settings and what of their effects is
// built: the skip tests, the border and the blurred luminance.
#include <cmath>
#include <new>

#include "retouch/Effect/masks/MaskClarityAdjuster.h"
#include "retouch/Effect/masks/MaskSharpnessAdjuster.h"
#include "retouch/common/RetouchAssert.h"
#include "retouch/vocabulary/TaskInfo.h"

namespace {

// One amount out of range cancels the whole list, valid entries included, so the loop goes on
// after a non-zero amount. {30, 0} has an effect; {30, 150}, {0, 0} and an empty list have none.
template <class TEntry, class FAmount>
bool AmountsHaveNoEffect(const std::vector<TEntry>& settings, FAmount amount) {
  bool bAllZero = true;
  for (const TEntry& s : settings) {
    if (amount(s) < -100 || amount(s) > 100) return true;
    bAllZero = bAllZero && amount(s) == 0;
  }
  return bAllZero;
}

}  // namespace

// ---------------------------------------------------------------------------
// Masked sharpening

CMaskSharpnessSettingArray::CMaskSharpnessSettingArray() {
  eFunctionID = FUNCTION_SET_SHARP_MASK;
  nSettingID = kSettingID;
}

CMaskSharpnessSettingArray::CMaskSharpnessSettingArray(const tagMaskSharpnessSettingArray& record)
    : CMaskSharpnessSettingArray() {
  // The delegated constructor has already set both identifiers and the lists are still empty, so
  // the appended entries line up by index with their mask types and identifiers.
  TakeRecord(record, vecMaskSharpnessSetting);
}

// Does not go through the default constructor, so this body sets neither identifier itself; a null
// source leaves the entry list empty.
CMaskSharpnessSettingArray::CMaskSharpnessSettingArray(const CMaskSharpnessSettingArray* pMaskSharp) {
  _ChkPtrLogVoid_(pMaskSharp);
  if (!pMaskSharp) return;
  TakeMaskSetting(*pMaskSharp);
  vecMaskSharpnessSetting = pMaskSharp->vecMaskSharpnessSetting;
}

CBaseTaskInfo* CMaskSharpnessSettingArray::DeepCopy() const {
  // Null means either a foreign setting identifier or a failed allocation, so callers have to
  // check; a returned copy is theirs to delete.
  if (nSettingID != kSettingID) return nullptr;
  return new (std::nothrow) CMaskSharpnessSettingArray(this);
}

bool CMaskSharpnessSettingArray::IsEqual(const CBaseTaskInfo* pOther) const {
  // Both identifiers must match before the cast below, since they are what shows that pOther has
  // this type.
  if (!pOther || pOther->eFunctionID != eFunctionID || pOther->nSettingID != kSettingID) return false;
  const auto& other = static_cast<const CMaskSharpnessSettingArray*>(pOther)->vecMaskSharpnessSetting;
  if (other.size() != vecMaskSharpnessSetting.size()) return false;
  // Entries are compared by position, so the same entries in another order are unequal. A NaN
  // radius differs even from itself, so a list holding one never equals its copy.
  for (size_t i = 0; i < other.size(); ++i)
    if (other[i].nSharpness != vecMaskSharpnessSetting[i].nSharpness ||
        !(other[i].fSharpnessRadius == vecMaskSharpnessSetting[i].fSharpnessRadius))
      return false;
  return true;
}

HRESULT CMaskSharpnessSettingArray::GetTrTaskInfo(tagTaskInfo& taskInfo) {
  // The shortest of the entry, type and identifier lists sets the count; record slots past it keep
  // their earlier contents.
  return WriteRecord(taskInfo, taskInfo.tagMaskSharpnessSettingArray, vecMaskSharpnessSetting);
}

bool CMaskSharpnessAdjuster::IsNoEffect(const std::vector<MaskSharpnessSetting>& settings) {
  return AmountsHaveNoEffect(settings, [](const MaskSharpnessSetting& s) { return s.nSharpness; });
}

int CMaskSharpnessAdjuster::GetNeighborSize(const std::vector<MaskSharpnessSetting>& settings) {
  // The cast drops the fraction after adding a half: 2.4 gives 2 and 2.5 gives 3. Radii of later
  // entries play no part.
  return settings.empty() ? 0 : static_cast<int>(settings[0].fSharpnessRadius + 0.5f);
}

HRESULT CMaskSharpnessAdjuster::GetSharpnessData(const tagPixelBuffer&, float fRadius, SharpnessData& data) const {
  // The input image is not read, so the caller must have filled LumaChannelBuf and set up
  // MaskBuffer before this call.
  return GetBlur(data.LumaChannelBuf, data.MaskBuffer, fRadius);
}

HRESULT CMaskSharpnessAdjuster::AdjustMaskSharpness(tagPixelBuffer&, SharpnessData&, tagBufferData*,
                                                    const std::vector<MaskSharpnessSetting>&) const {
  return E_NOTIMPL;
}

// ---------------------------------------------------------------------------
// Masked clarity

CMaskClaritySettingArray::CMaskClaritySettingArray() {
  eFunctionID = FUNCTION_SET_CLARITY_MASK;
  nSettingID = kSettingID;
}

CMaskClaritySettingArray::CMaskClaritySettingArray(const tagMaskClaritySettingArray& record)
    : CMaskClaritySettingArray() {
  // Appends to lists that are still empty; a count of zero or less leaves them so.
  TakeRecord(record, vecMaskClaritySetting);
}

CMaskClaritySettingArray::CMaskClaritySettingArray(const CMaskClaritySettingArray* pMaskClarity) {
  _ChkPtrLogVoid_(pMaskClarity);
  if (!pMaskClarity) return;
  TakeMaskSetting(*pMaskClarity);
  vecMaskClaritySetting = pMaskClarity->vecMaskClaritySetting;
}

CBaseTaskInfo* CMaskClaritySettingArray::DeepCopy() const {
  // The check keeps an object whose identifier was changed from being copied as a clarity setting.
  if (nSettingID != kSettingID) return nullptr;
  return new (std::nothrow) CMaskClaritySettingArray(this);
}

bool CMaskClaritySettingArray::IsEqual(const CBaseTaskInfo* pOther) const {
  if (!pOther || pOther->eFunctionID != eFunctionID || pOther->nSettingID != kSettingID) return false;
  const auto& other = static_cast<const CMaskClaritySettingArray*>(pOther)->vecMaskClaritySetting;
  // Equal sizes are needed before the loop, which indexes both lists with one counter.
  if (other.size() != vecMaskClaritySetting.size()) return false;
  for (size_t i = 0; i < other.size(); ++i)
    if (other[i].nClarity != vecMaskClaritySetting[i].nClarity) return false;
  return true;
}

HRESULT CMaskClaritySettingArray::GetTrTaskInfo(tagTaskInfo& taskInfo) {
  return WriteRecord(taskInfo, taskInfo.tagMaskClaritySettingArray, vecMaskClaritySetting);
}

bool CMaskClarityAdjuster::IsNoEffect(const std::vector<MaskClaritySetting>& settings) {
  // Passes just the accessor for the amount, so clarity and sharpening share one range and one
  // zero rule.
  return AmountsHaveNoEffect(settings, [](const MaskClaritySetting& s) { return s.nClarity; });
}

HRESULT CMaskClarityAdjuster::AdjustMaskClarity_Fast(const tagPixelBuffer&, tagPixelBuffer&, const tagPixelBuffer&,
                                                     tagBufferData*, const std::vector<MaskClaritySetting>&) const {
  return E_NOTIMPL;
}
