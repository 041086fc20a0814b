// The roots of the retouch core's task settings: every adjustment, analysis
// or parameterless task in an image's task list is one of these, shared
// through std::shared_ptr.
#pragma once

#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "retouch/vocabulary/FunctionId.h"
#include "platform/VxResult.h"

struct tagTaskInfo;

// 1 ordinary pictures; 2 video mode (the engine path of noise and HDR).
enum CONTENT_TYPE : int {
  CONTENT_TYPE_PICTURE = 1,
  CONTENT_TYPE_VIDEO = 2,
};

// Which family a setting's class belongs to, for safe down-casts.
enum SETTING_CLASS : int {
  SETTING_CLASS_NONE = 0,
  SETTING_CLASS_NO_SETTING = 1,
  SETTING_CLASS_SIMPLE = 2,
  SETTING_CLASS_EFFECT = 3,
  SETTING_CLASS_CROP = 4,
  SETTING_CLASS_WARP = 5,
  SETTING_CLASS_MASK_ARRAY = 6,
};

// What the task-record conversion hands to setting constructors.
struct CSettingInfo {
  _FUNCTION_ID eFunctionID = FUNCTION_ID_UNKNOWN;
  EFFECT_VERSION eEffectVersion = EFFECT_VERSION_3;
  CONTENT_TYPE eContentType = CONTENT_TYPE_PICTURE;
};

class CBaseTaskInfo;
typedef std::vector<std::shared_ptr<CBaseTaskInfo>> TaskInfoList;

class CBaseTaskInfo {
 public:
  CBaseTaskInfo() = default;
  virtual ~CBaseTaskInfo() = default;

  // A new object of the same class with every member copied; null when
  // nSettingID is not the class's own number. The caller owns it.
  virtual CBaseTaskInfo* DeepCopy() const = 0;
  virtual bool IsEqual(const CBaseTaskInfo* pOther) const { return false; }
  virtual bool IsNoEffect() const { return false; }
  // Called on the latest earlier task of the same identifier with the new
  // one: S_OK when this task absorbed it, anything else to be replaced.
  virtual HRESULT Merge(const CBaseTaskInfo* pOther) { return S_FALSE; }
  virtual HRESULT GetTrTaskInfo(tagTaskInfo& taskInfo) = 0;

  _FUNCTION_ID eFunctionID = FUNCTION_ID_UNKNOWN;
  int eSettingClass = SETTING_CLASS_NONE;
  int nSettingID = 0;
  EFFECT_VERSION eEffectVersion = EFFECT_VERSION_3;
  bool bInfoTask = false;
  CONTENT_TYPE eContentType = CONTENT_TYPE_PICTURE;

 protected:
  CBaseTaskInfo(const CBaseTaskInfo&) = default;
  CBaseTaskInfo& operator=(const CBaseTaskInfo&) = default;
  // Copies the three fields of a constructor record over the defaults.
  void TakeSettingInfo(const CSettingInfo& info) {
    eFunctionID = info.eFunctionID;
    eEffectVersion = info.eEffectVersion;
    eContentType = info.eContentType;
  }
};

// The DeepCopy of a setting class with a copying constructor from a pointer
// and its own kSettingID.
template <class TSetting>
CBaseTaskInfo* CopySetting(const TSetting& setting) {
  return setting.nSettingID == TSetting::kSettingID ? new (std::nothrow) TSetting(&setting) : nullptr;
}

// A task without parameters (getters, information tasks, and probes for a
// processor lookup): a repeat of its identifier adds nothing.
class CNoSettingTask : public CBaseTaskInfo {
 public:
  CNoSettingTask() = default;
  explicit CNoSettingTask(_FUNCTION_ID id, EFFECT_VERSION version = EFFECT_VERSION_3) {
    eSettingClass = SETTING_CLASS_NO_SETTING;
    eFunctionID = id;
    eEffectVersion = version;
  }
  CBaseTaskInfo* DeepCopy() const override;
  bool IsEqual(const CBaseTaskInfo* pOther) const override;
  HRESULT Merge(const CBaseTaskInfo* pOther) override;
  // There is no sub-record: only the record's function identifier is set.
  HRESULT GetTrTaskInfo(tagTaskInfo& taskInfo) override;
};

class CSimpleEffectSetting : public CBaseTaskInfo {
 protected:
  CSimpleEffectSetting() { eSettingClass = SETTING_CLASS_SIMPLE; }
};

class CBaseEffectSetting : public CBaseTaskInfo {
 public:
  using CBaseTaskInfo::IsEqual;
  bool IsEqual(const CBaseTaskInfo* pOther) const override { return false; }
  // Asked by the effect-data pool whether its cached setting equals this one.
  virtual bool IsEqual(const CBaseEffectSetting* pOther) const {
    return IsEqual(static_cast<const CBaseTaskInfo*>(pOther));
  }
  // Copies another setting of the same class; E_INVALIDARG for null or a
  // foreign nSettingID.
  virtual HRESULT Update(const CBaseEffectSetting* pOther) = 0;
  // False when the tasks an analysis depends on are unchanged since it ran.
  virtual bool IsEqualPreTasks(const TaskInfoList& tasks) { return true; }
  virtual HRESULT UpdateTasks(const CBaseEffectSetting* pOther) { return S_OK; }

 protected:
  CBaseEffectSetting() { eSettingClass = SETTING_CLASS_EFFECT; }
};

// A setting with one parameter set per mask; entry i of both vectors and of
// the derived class's parameters describe the same mask.
class CBaseMaskSettingArray : public CBaseEffectSetting {
 public:
  // A cached masked setting is never updated in place.
  HRESULT Update(const CBaseEffectSetting* pOther) override { return S_OK; }
  // Appends (kind, identifier) per mask, warp masks once as (86, 0).
  virtual HRESULT GetMaskKey(std::vector<std::pair<int, int>>& keys) const;

  std::vector<int> m_vecMaskType;
  std::vector<int> m_vecMaskID;

 protected:
  CBaseMaskSettingArray() { eSettingClass = SETTING_CLASS_MASK_ARRAY; }
  // What a copy takes of another setting before its own amounts.
  void TakeMaskSetting(const CBaseMaskSettingArray& other) {
    eFunctionID = other.eFunctionID;
    nSettingID = other.nSettingID;
    eEffectVersion = other.eEffectVersion;
    m_vecMaskType = other.m_vecMaskType;
    m_vecMaskID = other.m_vecMaskID;
  }
  // The tool that made a mask to the kind its data is stored under.
  static HRESULT m_fnConvertMaskType(int& nMaskType);
};
