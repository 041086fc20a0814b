/*
 * Carries the settings of the colour splash effect in three forms, for the whole image, for one
 * mask and for a list of masks, and owns the grey mask buffers of its analysis data. A setting is
 * built from a plain record, can be copied and compared, and writes its record back into a
 * tagTaskInfo. The data classes work in two steps: construction or Relayout fixes the mask
 * geometry, and InitEffectData then allocates the pixels. After a Relayout the buffers are gone
 * until InitEffectData runs again.
 */
#include "retouch/effect/colour/ColorsplashSetting.h"

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "MaskedColour.h"
#include "retouch/vocabulary/TaskInfo.h"
#include "retouch/effect/colour/ColourSettingFields.h"

namespace {

// Tests the kind of setting and nothing else: a null pointer or a foreign ID gives E_INVALIDARG.
// The Update methods return this result and copy no values.
template <class TSetting>
HRESULT CheckClass(const CBaseEffectSetting* pOther) {
  return pOther && pOther->nSettingID == TSetting::kSettingID ? S_OK : E_INVALIDARG;
}

HRESULT Allocate(tagBufferData& mask) {
  // Frees any earlier buffer, so calling InitEffectData twice does not leak. The pointer must be
  // null or come from malloc.
  std::free(mask.pBuffer);
  // The extra byte keeps the request above 0 for an empty mask, so a null result means failure and
  // not an empty size. A 10 by 4 mask has stride 12 and takes 49 bytes, whose contents are not
  // initialised.
  mask.pBuffer = static_cast<BYTE*>(std::malloc(static_cast<size_t>(mask.nStride) * mask.nHeight + 1));
  return mask.pBuffer ? S_OK : E_OUTOFMEMORY;
}

void Release(tagBufferData& mask) {
  std::free(mask.pBuffer);
  // Cleared so that a second release, or a later Allocate, does not free the same block again. The
  // geometry stays.
  mask.pBuffer = nullptr;
}

}  // namespace

void colorsplash::LayOutMask(tagBufferData& mask, int nWidth, int nHeight) {
  // Resets the whole record, buffer pointer included, without freeing. An owner has to release the
  // old buffer before calling this.
  mask = tagBufferData{};
  mask.nWidth = std::max(nWidth, 0);
  mask.nHeight = std::max(nHeight, 0);
  // Rounds the row length up to a multiple of 4: width 5 gives 8, and 8 stays 8.
  mask.nStride = (mask.nWidth + 3) / 4 * 4;
  mask.nColorDepth = 0;
  mask.nChannelBoundary = 255;
  mask.ePixelFormat = PIXEL_GRAY8;
  mask.eColorSpace = sRGB_SPACE;
}

// ---- whole image ----

CColorsplashSetting::CColorsplashSetting() {
  eFunctionID = FUNCTION_SET_COLORSPLASH;
  nSettingID = kSettingID;
}

CColorsplashSetting::CColorsplashSetting(const tagColorsplashSetting& setting, const CSettingInfo& info)
    : CColorsplashSetting() {
  eEffectVersion = info.eEffectVersion;
  TakeRecord(*this, setting);
}

CColorsplashSetting::CColorsplashSetting(const CColorsplashSetting* pSetting) {
  // Set before the pointer check, so copying from null leaves an object with function ID 0 instead
  // of an unset one.
  eFunctionID = static_cast<_FUNCTION_ID>(0);
  _ChkPtrRtnVoid_(pSetting);
  eFunctionID = pSetting->eFunctionID;
  nSettingID = pSetting->nSettingID;
  eEffectVersion = pSetting->eEffectVersion;
  record = pSetting->record;
}

CBaseTaskInfo* CColorsplashSetting::DeepCopy() const {
  // The caller owns the copy. An object whose ID no longer matches its class gives null.
  return nSettingID == kSettingID ? new CColorsplashSetting(this) : nullptr;
}

bool CColorsplashSetting::IsEqual(const CBaseTaskInfo* pOther) const {
  // The ID check makes the cast below valid, so it has to come first.
  if (!pOther || pOther->nSettingID != kSettingID) return false;
  const auto* o = static_cast<const CColorsplashSetting*>(pOther);
  return o->eFunctionID == eFunctionID && SameValues(*this, *o);
}

HRESULT CColorsplashSetting::GetTrTaskInfo(tagTaskInfo& taskInfo) {
  taskInfo.functionId = eFunctionID;
  taskInfo.effectVersion = eEffectVersion;
  taskInfo.tagColorsplashSetting = record;
  return S_OK;
}

HRESULT CColorsplashSetting::Update(const CBaseEffectSetting* pOther) { return CheckClass<CColorsplashSetting>(pOther); }

// ---- one local mask ----

CMaskColorsplashSetting::CMaskColorsplashSetting() {
  eFunctionID = FUNCTION_SET_COLORSPLASH_MASK;
  nSettingID = kSettingID;
}

CMaskColorsplashSetting::CMaskColorsplashSetting(const tagMaskColorsplashSetting& setting, const CSettingInfo& info)
    : CMaskColorsplashSetting() {
  eEffectVersion = info.eEffectVersion;
  eContentType = info.eContentType;
  TakeRecord(*this, setting);
  // Enters the mask's type and ID in the key lists of the setting as well, beside the record that
  // already holds them.
  MaskSettingList::AppendKey(*this, setting.nMaskType, setting.nMaskID);
}

CMaskColorsplashSetting::CMaskColorsplashSetting(const CMaskColorsplashSetting* pSetting) {
  eFunctionID = static_cast<_FUNCTION_ID>(0);
  _ChkPtrRtnVoid_(pSetting);
  maskedcolour::CopyMaskLists(*pSetting, *this);
  record = pSetting->record;
}

CBaseTaskInfo* CMaskColorsplashSetting::DeepCopy() const {
  return nSettingID == kSettingID ? new CMaskColorsplashSetting(this) : nullptr;
}

bool CMaskColorsplashSetting::IsEqual(const CBaseTaskInfo* pOther) const {
  if (!pOther || pOther->nSettingID != kSettingID) return false;
  const auto* o = static_cast<const CMaskColorsplashSetting*>(pOther);
  return o->eFunctionID == eFunctionID && SameValues(*this, *o);
}

HRESULT CMaskColorsplashSetting::GetTrTaskInfo(tagTaskInfo& taskInfo) {
  taskInfo.functionId = eFunctionID;
  taskInfo.effectVersion = eEffectVersion;
  taskInfo.tagMaskColorsplashSetting = record;
  return S_OK;
}

HRESULT CMaskColorsplashSetting::Update(const CBaseEffectSetting* pOther) {
  return CheckClass<CMaskColorsplashSetting>(pOther);
}

// ---- a list of local masks ----

CMaskColorsplashSettingArray::CMaskColorsplashSettingArray() {
  eFunctionID = FUNCTION_SET_COLOR_SPLASH_MASK;
  nSettingID = kSettingID;
  eEffectVersion = EFFECT_VERSION_9;
}

CMaskColorsplashSettingArray::CMaskColorsplashSettingArray(const tagMaskColorsplashSettingArray& setting,
                                                           const CSettingInfo& info)
    : CMaskColorsplashSettingArray() {
  const int n = MaskSettingList::Read(*this, vecMaskCSSetting, setting.colorSplashSettingArray, setting.nCount,
                                      MaskSettingList::KeysInEntry{},
                                      [&info](const auto& one) { return CMaskColorsplashSetting(one, info); });
  // With no entries read, the object keeps its default version, EFFECT_VERSION_9, and does not
  // take the inverse flag from the record.
  if (n <= 0) return;
  eEffectVersion = info.eEffectVersion;
  eContentType = info.eContentType;
  bInverseMask = setting.bInverseMask;
}

CMaskColorsplashSettingArray::CMaskColorsplashSettingArray(const CMaskColorsplashSettingArray* pSetting) {
  eFunctionID = static_cast<_FUNCTION_ID>(0);
  _ChkPtrRtnVoid_(pSetting);
  maskedcolour::CopyMaskLists(*pSetting, *this);
  bInverseMask = pSetting->bInverseMask;
  vecMaskCSSetting = pSetting->vecMaskCSSetting;
}

CBaseTaskInfo* CMaskColorsplashSettingArray::DeepCopy() const {
  return nSettingID == kSettingID ? new CMaskColorsplashSettingArray(this) : nullptr;
}

bool CMaskColorsplashSettingArray::IsEqual(const CBaseTaskInfo* pOther) const {
  if (!pOther || pOther->nSettingID != kSettingID) return false;
  const auto* o = static_cast<const CMaskColorsplashSettingArray*>(pOther);
  return o->eFunctionID == eFunctionID && o->bInverseMask == bInverseMask &&
         MaskSettingList::SameEntries(vecMaskCSSetting, o->vecMaskCSSetting,
                                      [](const auto& a, const auto& b) { return a.IsEqual(&b); });
}

HRESULT CMaskColorsplashSettingArray::GetTrTaskInfo(tagTaskInfo& taskInfo) {
  taskInfo.functionId = eFunctionID;
  taskInfo.effectVersion = eEffectVersion;
  auto& rec = taskInfo.tagMaskColorsplashSettingArray;
  rec.bInverseMask = bInverseMask;
  MaskSettingList::Write(*this, vecMaskCSSetting, rec.colorSplashSettingArray, rec.nCount,
                         MaskSettingList::KeysInEntry{}, [](CMaskColorsplashSetting& entry, auto& record) {
                           // An entry fills a complete tagTaskInfo, of which just its mask record
                           // is kept. The temporary lives on the heap and is freed after each
                           // entry.
                           auto one = std::make_unique<tagTaskInfo>();
                           entry.GetTrTaskInfo(*one);
                           record = one->tagMaskColorsplashSetting;
                         });
  return S_OK;
}

HRESULT CMaskColorsplashSettingArray::Update(const CBaseEffectSetting* pOther) {
  return CheckClass<CMaskColorsplashSettingArray>(pOther);
}

// ---- analysis data ----

CColorsplashInfoData::CColorsplashInfoData(int nWidth, int nHeight) {
  nSettingID = kSettingID;
  colorsplash::LayOutMask(mask, nWidth, nHeight);
}

CColorsplashInfoData::~CColorsplashInfoData() { Release(mask); }

HRESULT CColorsplashInfoData::InitEffectData() { return Allocate(mask); }

void CColorsplashInfoData::Relayout(int nWidth, int nHeight) {
  // Must precede the layout, which overwrites the pointer and would lose the buffer.
  Release(mask);
  colorsplash::LayOutMask(mask, nWidth, nHeight);
}

CMaskColorsplashInfoData::CMaskColorsplashInfoData(int nWidth, int nHeight) : CColorsplashInfoData(nWidth, nHeight) {
  nSettingID = kSettingID;
  colorsplash::LayOutMask(auxMask, nWidth, nHeight);
}

// Frees the second mask only; the base destructor runs afterwards and frees the first.
CMaskColorsplashInfoData::~CMaskColorsplashInfoData() { Release(auxMask); }

HRESULT CMaskColorsplashInfoData::InitEffectData() {
  // Both allocations are tried even if the first fails. After E_OUTOFMEMORY one mask may still
  // hold a buffer, which the destructor or the next call frees.
  const HRESULT hrMask = CColorsplashInfoData::InitEffectData();
  const HRESULT hrAux = Allocate(auxMask);
  return hrMask < 0 || hrAux < 0 ? E_OUTOFMEMORY : S_OK;
}

void CMaskColorsplashInfoData::Relayout(int nWidth, int nHeight) {
  CColorsplashInfoData::Relayout(nWidth, nHeight);
  Release(auxMask);
  colorsplash::LayOutMask(auxMask, nWidth, nHeight);
}
