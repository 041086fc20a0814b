// The task setting of a face-beautify effect (eye enlargement, face
// thinning, eye-bag removal): one strength per face, keyed by mask id,
// through both the task interface and FaceSetting. TSelf names its ids, its record slot and its messages:
//   kFunctionID, kSettingID, kRecord (a tagTaskInfo member),
//   kSizeMessage, kUpdateNullMessage.
#pragma once

#include <new>

#include "retouch/effect/base/BaseTaskInfo.h"
#include "retouch/effect/face/FaceSetting.h"
#include "imaging/common/RetouchAssert.h"
#include "retouch/vocabulary/TaskInfo.h"

template <class TSelf, class TSingle>
class CFaceBeautifySetting : public CBaseEffectSetting, public FaceSettingMap<TSingle> {
 public:
  // What a copy from null logs; a class may name its own.
  static constexpr const char* kCopyNullMessage = "[Assert][_ChkPtrRtnVoid_] pSetting is nullptr!";
  // Whether the task analyses the whole image.
  static constexpr bool kInfoTask = false;

  CBaseTaskInfo* DeepCopy() const override {
    if (nSettingID != TSelf::kSettingID) return nullptr;
    return new (std::nothrow) TSelf(static_cast<const TSelf*>(this));
  }
  bool IsNoEffect() const override { return AllAmountsZero(this->mapEffectSetting); }
  HRESULT GetTrTaskInfo(tagTaskInfo& taskInfo) override {
    const HRESULT hr = WriteFaceEntries(this->mapEffectSetting, taskInfo.*TSelf::kRecord, TSelf::kSizeMessage);
    if (hr < 0) return hr;
    taskInfo.functionId = eFunctionID;
    taskInfo.effectVersion = eEffectVersion;
    return S_OK;
  }
  // The other's entries, pointers and all.
  HRESULT Update(const CBaseEffectSetting* pEffectSetting) override {
    _ChkPtrRtn_(pEffectSetting);
    if (pEffectSetting->nSettingID != nSettingID) return E_INVALIDARG;
    const auto* pOther = dynamic_cast<const TSelf*>(pEffectSetting);
    if (!pOther) {
      DebugMsg("%s", TSelf::kUpdateNullMessage);
      return E_POINTER;
    }
    if (pOther != this) this->mapEffectSetting = pOther->mapEffectSetting;
    return S_OK;
  }

 protected:
  CFaceBeautifySetting() { TakeIds(); }
  template <class TRecord>
  CFaceBeautifySetting(const TRecord& setting, const CSettingInfo& info) {
    TakeSettingInfo(info);
    TakeIds();
    BuildFaceEntries(this->mapEffectSetting, setting);
  }
  // The entries share the other's feature-point pointers. A null source
  // logs and leaves function and effect ids 0.
  explicit CFaceBeautifySetting(const TSelf* pSetting) {
    if (!pSetting) {
      DebugMsg("%s", TSelf::kCopyNullMessage);
      return;
    }
    TakeIds();
    eEffectVersion = pSetting->eEffectVersion;
    eContentType = pSetting->eContentType;
    this->mapEffectSetting = pSetting->mapEffectSetting;
  }

 private:
  void TakeIds() {
    eFunctionID = TSelf::kFunctionID;
    nSettingID = TSelf::kSettingID;
    bInfoTask = TSelf::kInfoTask;
  }
};
