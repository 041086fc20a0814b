#include "retouch/effect/masks/MaskExposureAdjusterConfig.h"

#include <algorithm>
#include <new>

#include "retouch/effect/base/MaskSettingList.h"
#include "imaging/common/RetouchAssert.h"
#include "retouch/vocabulary/TaskInfo.h"

namespace {

// What both exposure settings copy from a source: the task's identity, its
// version and the exposure; false (logged) without a source.
template <class TSetting>
bool CopyExposureFrom(TSetting& dst, const TSetting* pExposureSetting) {
  _ChkPtrLogVoid_(pExposureSetting);
  if (!pExposureSetting) return false;
  dst.eFunctionID = pExposureSetting->eFunctionID;
  dst.nSettingID = pExposureSetting->nSettingID;
  dst.eEffectVersion = pExposureSetting->eEffectVersion;
  dst.dExposure = pExposureSetting->dExposure;
  return true;
}

}  // namespace

CExposureSetting::CExposureSetting() {
  eFunctionID = FUNCTION_SET_EXPOSURE_MASK;
  nSettingID = kSettingID;
}

CExposureSetting::CExposureSetting(double dCameraCorrect, const CSettingInfo& info) : CExposureSetting() {
  eEffectVersion = info.eEffectVersion;
  dCameraCorrectExposure = dCameraCorrect;
}

CExposureSetting::CExposureSetting(double dGlobal, const tagMaskToneSettingArray& record, const CSettingInfo& info)
    : CExposureSetting() {
  eEffectVersion = info.eEffectVersion;
  dExposure = dGlobal;
  MaskSettingList::Read(*this, vecExposure, record.toneSettingArray, record.nMaskType, record.nMaskID, record.nCount,
                        [](const MaskToneSetting& one) { return one.dExposure; });
}

CExposureSetting::CExposureSetting(const CExposureSetting* pExposureSetting) {
  eSettingClass = SETTING_CLASS_MASK_ARRAY;
  if (!CopyExposureFrom(*this, pExposureSetting)) return;
  dCameraCorrectExposure = pExposureSetting->dCameraCorrectExposure;
  m_vecMaskType = pExposureSetting->m_vecMaskType;
  m_vecMaskID = pExposureSetting->m_vecMaskID;
  vecExposure = pExposureSetting->vecExposure;
}

CBaseTaskInfo* CExposureSetting::DeepCopy() const { return CopySetting(*this); }

bool CExposureSetting::IsEqual(const CBaseTaskInfo* pOther) const {
  // Only a setting of this class is read as one: another class's task has
  // other fields where the exposures would be read.
  if (!pOther || pOther->eFunctionID != eFunctionID || pOther->nSettingID != kSettingID) return false;
  const auto* p = static_cast<const CExposureSetting*>(pOther);
  return p->vecExposure.size() == vecExposure.size() && p->dExposure == dExposure &&
         p->dCameraCorrectExposure == dCameraCorrectExposure &&
         std::equal(vecExposure.begin(), vecExposure.end(), p->vecExposure.begin());
}

HRESULT CExposureSetting::Merge(const CBaseTaskInfo* pOther) {
  // As for IsEqual: another class's task is not read as this one.
  if (!pOther || pOther->eFunctionID != eFunctionID || pOther->nSettingID != kSettingID) return E_INVALIDARG;
  const auto* p = static_cast<const CExposureSetting*>(pOther);
  if (p->dExposure != 0) dExposure = p->dExposure;
  if (p->dCameraCorrectExposure != 0) dCameraCorrectExposure = p->dCameraCorrectExposure;
  if (std::any_of(p->vecExposure.begin(), p->vecExposure.end(), [](double e) { return e != 0; })) {
    vecExposure = p->vecExposure;
    m_vecMaskType = p->m_vecMaskType;
    m_vecMaskID = p->m_vecMaskID;
  }
  return S_OK;
}

HRESULT CExposureSetting::GetTrTaskInfo(tagTaskInfo& taskInfo) {
  taskInfo.functionId = eFunctionID;
  taskInfo.effectVersion = eEffectVersion;
  tagMaskToneSettingArray& record = taskInfo.tagMaskToneSettingArray;
  record.toneSetting_g.dExposure = dExposure;
  taskInfo.cameracorrecttable.dExposure = dCameraCorrectExposure;
  // The record holds 46 entries; the lists never hold more, and a longer
  // list would not fit.
  MaskSettingList::Write(*this, vecExposure, record.toneSettingArray, record.nMaskType, record.nMaskID, record.nCount,
                         [](double dEntry, MaskToneSetting& one) { one.dExposure = dEntry; });
  return S_OK;
}

bool CExposureSetting::IsEqual(const CBaseEffectSetting* pOther) const {
  // The tag must be this class's own: a copy of a null setting has tag 0,
  // and another class's object of tag 0 would be read as this one.
  if (!pOther || pOther->nSettingID != nSettingID || nSettingID != kSettingID) return false;
  const auto* p = static_cast<const CExposureSetting*>(pOther);
  return p->dExposure == dExposure && p->dCameraCorrectExposure == dCameraCorrectExposure;
}

HRESULT CExposureSetting::Update(const CBaseEffectSetting* pOther) {
  // The tag must be this class's own: a copy of a null setting has tag 0,
  // and another class's object of tag 0 would be read as this one.
  if (!pOther || pOther->nSettingID != nSettingID || nSettingID != kSettingID) return E_INVALIDARG;
  const auto* p = static_cast<const CExposureSetting*>(pOther);
  dExposure = p->dExposure;
  dCameraCorrectExposure = p->dCameraCorrectExposure;
  return S_OK;
}

CCameraCorrectExpSetting::CCameraCorrectExpSetting() {
  eFunctionID = FUNCTION_SET_CAMERACORRECT_EXPOSURE;
  nSettingID = kSettingID;
}

CCameraCorrectExpSetting::CCameraCorrectExpSetting(double dValue, const CSettingInfo& info)
    : CCameraCorrectExpSetting() {
  eEffectVersion = info.eEffectVersion;
  dExposure = dValue;
}

CCameraCorrectExpSetting::CCameraCorrectExpSetting(const CCameraCorrectExpSetting* pExposureSetting) {
  CopyExposureFrom(*this, pExposureSetting);
}

CBaseTaskInfo* CCameraCorrectExpSetting::DeepCopy() const { return CopySetting(*this); }

bool CCameraCorrectExpSetting::IsEqual(const CBaseTaskInfo* pOther) const {
  // Only a setting of this class is read as one: another class's task has
  // other fields where the exposures would be read.
  if (!pOther || pOther->eFunctionID != eFunctionID || pOther->nSettingID != kSettingID) return false;
  return static_cast<const CCameraCorrectExpSetting*>(pOther)->dExposure == dExposure;
}

HRESULT CCameraCorrectExpSetting::Update(const CBaseEffectSetting* pOther) {
  // The tag must be this class's own: a copy of a null setting has tag 0,
  // and another class's object of tag 0 would be read as this one.
  if (!pOther || pOther->nSettingID != nSettingID || nSettingID != kSettingID) return E_INVALIDARG;
  dExposure = static_cast<const CCameraCorrectExpSetting*>(pOther)->dExposure;
  return S_OK;
}
