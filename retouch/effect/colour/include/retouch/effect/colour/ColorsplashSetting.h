// Colour splash: the settings of the apply tasks (whole image through the
// brushed dropper mask, one local mask, a list of local masks), the settings
// of the two analysis tasks that build the dropper mask, and the data that
// keeps that mask between renders.
#pragma once

#include <memory>
#include <vector>

#include "definitions/ColorReplaceSettings.h"
#include "definitions/BufferDescriptors.h"
#include "imaging/effect/BaseEffect.h"
#include "retouch/effect/base/BaseTaskInfo.h"
#include "imaging/common/RetouchAssert.h"
#include "retouch/effect/base/MaskSettingList.h"

namespace colorsplash {

// The record's defaults: the dropper colour in the working space.
template <class TRecord>
TRecord DefaultRecord() {
  TRecord r;
  r.dropperColor.eColorDepth = static_cast<COLOR_DEPTH>(0xFFFF);
  r.dropperColor.eColorSpace = ROMMRGB_SPACE;
  return r;
}

// The picked colour, tolerance and switch, and (for the apply settings) the
// hue shift, copied from one record to another.
template <class TFrom, class TTo>
void TakeSplashFields(const TFrom& from, TTo& to) {
  to.fTolerance = from.fTolerance;
  to.dropperColor = from.dropperColor;
  to.bEnableColorsplash = from.bEnableColorsplash;
  to.fHueShift = from.fHueShift;
}

// Equal dropper colours (every field), tolerances and switches; reals by
// ==, so a NaN never matches.
template <class TRecord>
bool SameDropper(const TRecord& a, const TRecord& b) {
  return a.dropperColor.nR == b.dropperColor.nR && a.dropperColor.nG == b.dropperColor.nG &&
         a.dropperColor.nB == b.dropperColor.nB && a.dropperColor.eColorDepth == b.dropperColor.eColorDepth &&
         a.dropperColor.eColorSpace == b.dropperColor.eColorSpace && a.fTolerance == b.fTolerance &&
         a.bEnableColorsplash == b.bEnableColorsplash;
}

// An 8-bit grey mask of the given size with rows padded to 4 bytes, no
// pixels (the old ones are not freed).
void LayOutMask(tagBufferData& mask, int nWidth, int nHeight);

}  // namespace colorsplash

// The splash over the whole image (FUNCTION_SET_COLORSPLASH).
class CColorsplashSetting : public CBaseEffectSetting {
 public:
  static constexpr int kSettingID = 39;
  CColorsplashSetting();
  // The record's mask type and identifier are not taken.
  CColorsplashSetting(const tagColorsplashSetting& setting, const CSettingInfo& info);
  explicit CColorsplashSetting(const CColorsplashSetting* pSetting);

  CBaseTaskInfo* DeepCopy() const override;
  using CBaseEffectSetting::IsEqual;
  bool IsEqual(const CBaseTaskInfo* pOther) const override;
  HRESULT GetTrTaskInfo(tagTaskInfo& taskInfo) override;
  // Checks the other setting's class only; nothing is copied.
  HRESULT Update(const CBaseEffectSetting* pOther) override;

  tagColorsplashSetting record = colorsplash::DefaultRecord<tagColorsplashSetting>();
};

// The splash through one local mask (FUNCTION_SET_COLORSPLASH_MASK); the mask
// key lives in the base's lists, the record's own stay 0 and -1.
class CMaskColorsplashSetting : public CBaseMaskSettingArray {
 public:
  static constexpr int kSettingID = 41;
  CMaskColorsplashSetting();
  CMaskColorsplashSetting(const tagMaskColorsplashSetting& setting, const CSettingInfo& info);
  explicit CMaskColorsplashSetting(const CMaskColorsplashSetting* pSetting);

  CBaseTaskInfo* DeepCopy() const override;
  using CBaseEffectSetting::IsEqual;
  bool IsEqual(const CBaseTaskInfo* pOther) const override;
  HRESULT GetTrTaskInfo(tagTaskInfo& taskInfo) override;
  HRESULT Update(const CBaseEffectSetting* pOther) override;

  tagMaskColorsplashSetting record = colorsplash::DefaultRecord<tagMaskColorsplashSetting>();
};

// The splash through a list of local masks (FUNCTION_SET_COLOR_SPLASH_MASK);
// the first element's parameters serve every mask.
class CMaskColorsplashSettingArray : public CBaseMaskSettingArray {
 public:
  static constexpr int kSettingID = 52;
  CMaskColorsplashSettingArray();
  // Entries past the record's capacity are not read; an empty record keeps
  // every default.
  CMaskColorsplashSettingArray(const tagMaskColorsplashSettingArray& setting, const CSettingInfo& info);
  explicit CMaskColorsplashSettingArray(const CMaskColorsplashSettingArray* pSetting);

  CBaseTaskInfo* DeepCopy() const override;
  using CBaseEffectSetting::IsEqual;
  bool IsEqual(const CBaseTaskInfo* pOther) const override;
  HRESULT GetTrTaskInfo(tagTaskInfo& taskInfo) override;
  HRESULT Update(const CBaseEffectSetting* pOther) override;

  std::vector<CMaskColorsplashSetting> vecMaskCSSetting;
  bool bInverseMask = false;
};

// The analysis settings: the dropper mask of one picked colour, for the
// whole-image splash (TRecord tagColorsplashSetting) or the masked ones. The
// hue shift does not change the mask and takes no part in equality. An
// analysis has no form in the task record.
template <class TSelf, class TRecord, int kID, _FUNCTION_ID kFunction>
class TColorsplashInfoSetting : public CBaseMaskSettingArray {
 public:
  static constexpr int kSettingID = kID;
  TColorsplashInfoSetting() {
    eFunctionID = kFunction;
    nSettingID = kID;
    bInfoTask = true;
  }
  TColorsplashInfoSetting(const TRecord& setting, const CSettingInfo& info) : TColorsplashInfoSetting() {
    eEffectVersion = info.eEffectVersion;
    colorsplash::TakeSplashFields(setting, record);
    record.nMaskType = setting.nMaskType;
    MaskSettingList::AppendKey(*this, setting.nMaskType, setting.nMaskID);
  }
  explicit TColorsplashInfoSetting(const TaskInfoList& tasks) : TColorsplashInfoSetting() { UpdateTasks(tasks); }
  explicit TColorsplashInfoSetting(const TSelf* pColorSplashInfoSetting) {
    nSettingID = 0;
    eFunctionID = static_cast<_FUNCTION_ID>(0);
    _ChkPtrRtnVoid_(pColorSplashInfoSetting);
    eFunctionID = pColorSplashInfoSetting->eFunctionID;
    nSettingID = pColorSplashInfoSetting->nSettingID;
    eEffectVersion = pColorSplashInfoSetting->eEffectVersion;
    bInfoTask = pColorSplashInfoSetting->bInfoTask;
    m_vecMaskType = pColorSplashInfoSetting->m_vecMaskType;
    m_vecMaskID = pColorSplashInfoSetting->m_vecMaskID;
    colorsplash::TakeSplashFields(pColorSplashInfoSetting->record, record);
    record.nMaskType = pColorSplashInfoSetting->record.nMaskType;
    UpdateTasks(pColorSplashInfoSetting->m_vecPreTasks);
  }

  CBaseTaskInfo* DeepCopy() const override {
    return nSettingID == kID ? new TSelf(static_cast<const TSelf*>(this)) : nullptr;
  }
  using CBaseEffectSetting::IsEqual;
  bool IsEqual(const CBaseTaskInfo* pOther) const override {
    if (!pOther || pOther->nSettingID != kID) return false;
    const auto* o = static_cast<const TColorsplashInfoSetting*>(pOther);
    return o->eFunctionID == eFunctionID && o->eEffectVersion == eEffectVersion &&
           colorsplash::SameDropper(record, o->record);
  }
  HRESULT GetTrTaskInfo(tagTaskInfo&) override { return E_INVALIDARG; }
  HRESULT Update(const CBaseEffectSetting* pOther) override {
    return pOther && pOther->nSettingID == kID ? S_OK : E_INVALIDARG;
  }
  HRESULT UpdateTasks(const CBaseEffectSetting* pOther) override { return Update(pOther); }
  // Appends copies of the tasks; the list is not cleared first.
  HRESULT UpdateTasks(const TaskInfoList& tasks) {
    for (const auto& task : tasks) {
      if (!task) continue;
      std::shared_ptr<CBaseTaskInfo> copy(task->DeepCopy());
      if (copy) m_vecPreTasks.push_back(std::move(copy));
    }
    return S_OK;
  }
  bool IsEqualPreTasks(const TaskInfoList&) override { return true; }

  TaskInfoList m_vecPreTasks;
  TRecord record = colorsplash::DefaultRecord<TRecord>();
};

class CColorsplashInfoSetting
    : public TColorsplashInfoSetting<CColorsplashInfoSetting, tagColorsplashSetting, 40,
                                     FUNCTION_GET_COLORSPLASH_INFO> {
 public:
  using TColorsplashInfoSetting::TColorsplashInfoSetting;
};

class CMaskColorsplashInfoSetting
    : public TColorsplashInfoSetting<CMaskColorsplashInfoSetting, tagMaskColorsplashSetting, 42,
                                     FUNCTION_GET_COLORSPLASH_INFO_MASK> {
 public:
  using TColorsplashInfoSetting::TColorsplashInfoSetting;
};

// The dropper mask between renders: 8-bit grey, rows padded to 4 bytes,
// 0 keeps the colour and 255 greys it. The pixels are allocated by
// InitEffectData (not cleared) and owned by the object.
class CColorsplashInfoData : public CBaseInfoData {
 public:
  static constexpr int kSettingID = 40;
  CColorsplashInfoData() : CColorsplashInfoData(512, 384) {}
  CColorsplashInfoData(int nWidth, int nHeight);
  ~CColorsplashInfoData() override;
  CColorsplashInfoData(const CColorsplashInfoData&) = delete;
  CColorsplashInfoData& operator=(const CColorsplashInfoData&) = delete;
  // E_OUTOFMEMORY when a buffer could not be allocated; what was allocated
  // stays owned.
  HRESULT InitEffectData() override;
  // Frees the pixels and lays the masks out anew at another size; the next
  // InitEffectData allocates them.
  virtual void Relayout(int nWidth, int nHeight);

  tagBufferData mask;
};

// The masked splash's analysis data: a second mask of the same layout is
// kept beside the dropper mask.
class CMaskColorsplashInfoData : public CColorsplashInfoData {
 public:
  static constexpr int kSettingID = 42;
  CMaskColorsplashInfoData() : CMaskColorsplashInfoData(512, 384) {}
  CMaskColorsplashInfoData(int nWidth, int nHeight);
  ~CMaskColorsplashInfoData() override;
  HRESULT InitEffectData() override;
  void Relayout(int nWidth, int nHeight) override;

  tagBufferData auxMask;
};
