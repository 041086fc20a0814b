/*
 * Connects the level, RGB level and tone effects to the task pipeline. Each processor keeps the
 * effect object given to Init and forwards to it; nothing here deletes that object.
 * GenerateEffectData builds or refreshes the effect's record, and m_fnProcessTask later reads it
 * from the task data's pEffectData, so generation has to come first. The level processors check
 * the kind of the record before using it, while the tone processors, host and OpenCL alike, pass
 * it on unchecked.
 */
#include "ToneProcessors.h"

#include <new>

#include "RetouchAssert.h"
#include "RetouchDebug.h"

namespace {

enum RecordInit {
  kInitNone,   // the record needs no initialisation
  kInitNew,    // a new record is initialised before its generation
  kInitEvery,  // every record is, the reused one too
};

// Builds or refreshes the record of one effect: a record handed in is
// regenerated in place; a new one (from fnMake) is discarded when its
// initialisation or generation fails. A failed initialisation skips the
// generation.
template <class TEffect, class FMake>
HRESULT GenerateRecord(TEffect* pEffect, CBaseEffectSetting* pSetting, CBaseEffectData*& pData, FMake fnMake,
                       RecordInit eInit) {
  _ChkPtrRtn_(pSetting);
  _ChkPtrRtn_(pEffect);
  // Remembered before anything is made, because it decides who owns the record when a step fails.
  const bool bReused = pData != nullptr;
  CBaseEffectData* pEffectData = bReused ? pData : fnMake();
  _ChkPtrRtnNoMemory_(pEffectData);
  HRESULT hr = S_OK;
  if (eInit == kInitEvery || (eInit == kInitNew && !bReused)) {
    hr = pEffectData->InitEffectData();
    if (hr < 0)
      DebugMsg("[Assert] pEffectData->InitEffectData() , Error! (No return) hr=%x", static_cast<unsigned>(hr));
  }
  // Runs only if the initialisation was skipped or succeeded, since hr starts as S_OK.
  if (hr >= 0) hr = pEffect->GenerateEffectData(pSetting, pEffectData);
  // A new record that failed is deleted and pData stays null, so the next call starts afresh. A
  // reused one still belongs to the caller: it is kept, and the failure is returned with it.
  if (hr < 0 && !bReused) {
    delete pEffectData;
    return hr;
  }
  pData = pEffectData;
  return hr;
}

// The nothrow form gives null instead of an exception, which GenerateRecord turns into its
// out-of-memory answer.
template <class TData>
CBaseEffectData* MakeRecord() {
  return new (std::nothrow) TData();
}

// The record is initialised once, when it is made. Later calls with the same pData only regenerate
// it.
template <class TData, class TEffect>
HRESULT GenerateTableData(TEffect* pEffect, CBaseEffectSetting* pSetting, CBaseEffectData*& pData) {
  return GenerateRecord(pEffect, pSetting, pData, &MakeRecord<TData>, kInitNew);
}

// The record of the data kind the pixel call expects, or null.
template <class TData>
TData* DataOf(BaseTaskData* pTaskData, int nKind) {
  // nSettingID guards the static_cast: a record of another kind gives null rather than a wrongly
  // typed pointer. pTaskData itself must not be null, which the callers check first.
  CBaseEffectData* p = pTaskData->pEffectData;
  return p && p->nSettingID == nKind ? static_cast<TData*>(p) : nullptr;
}

template <class TSetting>
const TSetting* SettingOf(const CBaseTaskInfo* pTaskInfo) {
  return pTaskInfo->nSettingID == TSetting::kSettingID ? static_cast<const TSetting*>(pTaskInfo) : nullptr;
}

// The skip test of a processor over its effect: 1 without the effect, 3
// without a task, else the effect's answer on a typed copy of the setting
// (a task of another class is never skipped here).
template <class TSetting, class TEffect, class TTest>
int NoEffectOf(const TEffect* m_pProcessor, const CBaseTaskInfo* pTaskInfo, TTest fnTest) {
  // Tested before the task, so with both missing the answer is 1, not 3.
  _ChkPtrRtnEx_(m_pProcessor, 1);
  if (!pTaskInfo) {
    DebugMsg("[Assert][_ChkPtrRtn_] pTaskInfo is nullptr!");
    return 3;
  }
  // A setting of another class ends here with 0, so fnTest sees only settings of the type it was
  // written for.
  const TSetting* pSetting = SettingOf<TSetting>(pTaskInfo);
  if (!pSetting) return 0;
  const TSetting copy(pSetting);
  return fnTest(copy) ? 1 : 0;
}

// The switch is read at each call, so a change takes effect without a new Init.
COLOR_SPACE WorkingColorSpace() { return RetouchDebug::s_lEnableProPhotoRGB ? ROMMRGB_SPACE : sRGB_SPACE; }

}  // namespace

// The cast from void* cannot check anything: the caller must pass a pointer that was a
// CToneLevelControl* before it became void*. Null is stored as well, and the other methods test
// for it.
HRESULT CSetLevel::Init(void* pEffect) {
  m_pProcessor = static_cast<CToneLevelControl*>(pEffect);
  return S_OK;
}

COLOR_SPACE CSetLevel::GetInputColorSpace() { return WorkingColorSpace(); }

int CSetLevel::IsSupportInPlace() { return m_pProcessor ? m_pProcessor->m_bSupportInPlace : 0; }

int CSetLevel::IsNoEffect(const CBaseTaskInfo* pTaskInfo) {
  return NoEffectOf<CToneLevelSetting>(m_pProcessor, pTaskInfo,
                                       [this](const CToneLevelSetting& s) { return m_pProcessor->IsNoEffect(s); });
}

// Two null tasks do not count as equal; the answer is 0 as soon as either is missing.
int CSetLevel::IsEqualTask(const CBaseTaskInfo* pA, const CBaseTaskInfo* pB) {
  if (!pA || !pB) return 0;
  return pA->IsEqual(pB) ? 1 : 0;
}

HRESULT CSetLevel::GenerateEffectData(CBaseEffectSetting* pSetting, CBaseEffectData*& pData, int, int) {
  return GenerateTableData<CToneLevelData>(m_pProcessor, pSetting, pData);
}

HRESULT CSetLevel::m_fnProcessTask(const CBaseTaskInfo*, BaseTaskData* pTaskData, tagPixelBuffer& PixelBufferIn,
                                   tagPixelBuffer& pixelBufferOut) {
  DebugMsg("INTERFACE: %s%s", "CSetLevel::m_fnProcessTask", "() entry");
  _ChkPtrRtn_(m_pProcessor);
  _ChkPtrRtn_(pTaskData);
  // Null when the record is absent or of another kind, and ApplyToneMapping is then called with
  // that null.
  CToneLevelData* pLevelData = DataOf<CToneLevelData>(pTaskData, CToneLevelSetting::kSettingID);
  _ChkHrRtn_(m_pProcessor->ApplyToneMapping( PixelBufferIn, pixelBufferOut, pLevelData ));
  DebugMsg("INTERFACE: %s%s", "CSetLevel::m_fnProcessTask", "() end");
  return S_OK;
}

// Uses the same effect object as the plain level but asks its RGB test, on an RGB setting.
int CSetLevelRGB::IsNoEffect(const CBaseTaskInfo* pTaskInfo) {
  return NoEffectOf<CToneLevelRGBSetting>(
      m_pProcessor, pTaskInfo, [this](const CToneLevelRGBSetting& s) { return m_pProcessor->IsNoRGBEffect(s); });
}

HRESULT CSetLevelRGB::GenerateEffectData(CBaseEffectSetting* pSetting, CBaseEffectData*& pData, int, int) {
  return GenerateTableData<CToneLevelRGBData>(m_pProcessor, pSetting, pData);
}

HRESULT CSetLevelRGB::m_fnProcessTask(const CBaseTaskInfo*, BaseTaskData* pTaskData, tagPixelBuffer& PixelBufferIn,
                                      tagPixelBuffer& pixelBufferOut) {
  DebugMsg("INTERFACE: %s%s", "CSetLevelRGB::m_fnProcessTask", "() entry");
  _ChkPtrRtn_(m_pProcessor);
  _ChkPtrRtn_(pTaskData);
  // Matched against the RGB setting's own ID, not the one the plain level uses.
  CToneLevelRGBData* pLevelRGBData = DataOf<CToneLevelRGBData>(pTaskData, CToneLevelRGBSetting::kSettingID);
  _ChkHrRtn_(m_pProcessor->ApplyToneRGBMapping( PixelBufferIn, pixelBufferOut, pLevelRGBData ));
  DebugMsg("INTERFACE: %s%s", "CSetLevelRGB::m_fnProcessTask", "() end");
  return S_OK;
}

// ---- tone ----

HRESULT CSetTone::Init(void* pEffect) {
  m_pProcessor = static_cast<CToneControl*>(pEffect);
  return S_OK;
}

COLOR_SPACE CSetTone::GetInputColorSpace() { return WorkingColorSpace(); }

int CSetTone::IsSupportInPlace() { return m_pProcessor ? m_pProcessor->m_bSupportInPlace : 0; }

int CSetTone::IsNoEffect(const CBaseTaskInfo* pTaskInfo) {
  return NoEffectOf<CToneSetting>(m_pProcessor, pTaskInfo,
                                  [this](const CToneSetting& s) { return m_pProcessor->IsNoEffect(s); });
}

int CSetTone::IsEqualTask(const CBaseTaskInfo* pA, const CBaseTaskInfo* pB) {
  if (!pA || !pB) return 0;
  return pA->IsEqual(pB) ? 1 : 0;
}

// The effect derives the size from the picture dimensions, so they must be those of the buffer in
// use: with bUseChunk set and a 512 x 400 chunk of a 4000 x 3000 image, it is asked with 512 and
// 400. The setting plays no part.
int CSetTone::GetNeighborSize(const ImageSourceInfo& source, const CBaseTaskInfo*) {
  if (!m_pProcessor) return 0;
  const int nWidth = source.bUseChunk ? source.bufferDataChunk.nWidth : source.bufferData.nWidth;
  const int nHeight = source.bUseChunk ? source.bufferDataChunk.nHeight : source.bufferData.nHeight;
  return m_pProcessor->GetNeighborSize(nWidth, nHeight);
}

// Supplies the new record for GenerateEffectData; CSetTone8 differs here in making a CToneData8.
// Null when memory runs out.
CBaseEffectData* CSetTone::NewToneData() const { return new (std::nothrow) CToneData(); }
CBaseEffectData* CSetTone8::NewToneData() const { return new (std::nothrow) CToneData8(); }

// Tone records are never given InitEffectData on this path, new or reused, so GenerateEffectData
// must fill whatever the constructor leaves open.
HRESULT CSetTone::GenerateEffectData(CBaseEffectSetting* pSetting, CBaseEffectData*& pData, int, int) {
  return GenerateRecord(m_pProcessor, pSetting, pData, [this] { return NewToneData(); }, kInitNone);
}

HRESULT CSetTone::m_fnProcessTask(const CBaseTaskInfo*, BaseTaskData* pTaskData, tagPixelBuffer& PixelBufferIn,
                                  tagPixelBuffer& pixelBufferOut) {
  DebugMsg("INTERFACE: %s%s", "CSetTone::m_fnProcessTask", "() entry");
  _ChkPtrRtn_(m_pProcessor);
  _ChkPtrRtn_(pTaskData);
  // Taken without a kind check, unlike the level records, because the concrete type may be
  // CToneData or CToneData8. Null is passed on too.
  CBaseEffectData* pToneData = pTaskData->pEffectData;
  _ChkHrRtn_(m_pProcessor->SetTone(PixelBufferIn, pixelBufferOut, pToneData));
  DebugMsg("INTERFACE: %s%s", "CSetTone::m_fnProcessTask", "() end");
  return S_OK;
}

namespace {

// The shared body of both OpenCL tone processors; pszName serves only the log lines.
HRESULT ProcessToneOCL(CToneControl* m_pProcessor, BaseTaskData* pTaskData, tagPixelBuffer& PixelBufferIn,
                       tagPixelBuffer& pixelBufferOut, const char* pszName) {
  DebugMsg("INTERFACE: %s%s", pszName, "() entry");
  _ChkPtrRtn_(m_pProcessor);
  _ChkPtrRtn_(pTaskData);
  CBaseEffectData* pToneData = pTaskData->pEffectData;
  _ChkHrRtn_(m_pProcessor->SetTone_OCL(PixelBufferIn, pixelBufferOut, pToneData));
  DebugMsg("INTERFACE: %s%s", pszName, "() end");
  return S_OK;
}

}  // namespace

HRESULT CSetTone6OCL::m_fnProcessTask(const CBaseTaskInfo*, BaseTaskData* pTaskData, tagPixelBuffer& input,
                                      tagPixelBuffer& output) {
  return ProcessToneOCL(m_pProcessor, pTaskData, input, output, "CSetTone6OCL::m_fnProcessTask");
}

// Makes the same SetTone_OCL call as CSetTone6OCL, with only the logged name different.
HRESULT CSetTone8OCL::m_fnProcessTask(const CBaseTaskInfo*, BaseTaskData* pTaskData, tagPixelBuffer& input,
                                      tagPixelBuffer& output) {
  return ProcessToneOCL(m_pProcessor, pTaskData, input, output, "CSetTone8OCL::m_fnProcessTask");
}
