/*
 * Runs exposure, camera-correction, tone, dodge-and-burn and tooth-whitening tasks by checking
 * each task, unpacking its setting and data, and handing the pixel buffers to an effect object.
 * The IsNoEffect methods tell whether a task can be left out, and the exposure processors also
 * build a record of tables that their block calls take from the task data. Exposure, tone, and
 * dodge and burn need as many setting entries as there are masks, while whitening works through
 * the first mask alone. Failures travel back as negative HRESULT values.
 */
#include "retouch/tasks/MaskToneProcessors.h"

#include <new>
#include <utility>
#include <vector>

#include "imaging/common/RetouchAssert.h"
#include "imaging/common/RetouchDebug.h"
#include "MaskedCalls.h"

namespace {

// Builds the exposure tables of a task: a record handed in is reused (its
// tables are built once), a new one is made; fnGenerate then runs on it
// when given. A record made here is discarded when anything fails.
template <class TData, class Fn>
HRESULT PrepareExposureData(CBaseEffectSetting* pSetting, CBaseEffectData*& pData, Fn fnGenerate) {
  // A null setting returns before anything is allocated, so pData stays as the caller passed it.
  _ChkPtrRtn_(pSetting);
  TData* pEffectData = nullptr;
  bool bNew = false;
  if (pData) {
    // A pooled record of another kind would be initialised over fields it
    // does not have.
    pEffectData = dynamic_cast<TData*>(pData);
    // On this refusal nothing is freed and pData still points to the caller's record.
    if (!pEffectData) return E_INVALIDARG;
  } else {
    // The nothrow form turns a lack of memory into an error code instead of an exception, and bNew
    // is set only once there is an object to delete.
    pEffectData = new (std::nothrow) TData();
    _ChkPtrRtnNoMemory_(pEffectData);
    bNew = true;
  }
  // Runs for a reused record as well as for a new one. A negative result skips fnGenerate and is
  // carried in hr to the cleanup below.
  HRESULT hr = pEffectData->InitEffectData();
  if (hr < 0)
    DebugMsg("[Assert] pEffectData->InitEffectData() , Error! (No return) hr=%x", static_cast<unsigned>(hr));
  else
    hr = fnGenerate(pEffectData);
  // Only a record made in this call is deleted, and pData is cleared so that the caller holds no
  // dangling pointer. A reused record belongs to the caller: it passes this branch, and pData
  // keeps pointing to it while the failing hr is returned.
  if (hr < 0 && bNew) {
    delete pEffectData;
    pData = nullptr;
    return hr;
  }
  pData = pEffectData;
  return hr;
}

// Chooses the effect's method at compile time. The branch not taken is discarded at instantiation,
// so an effect used only with bOCL false, as CMaskExposureAdjuster is below, does not need an
// AdjustExposure_OCL to compile.
template <bool bOCL, class TEffect, class TData>
HRESULT CallExposure(TEffect* pEffect, tagPixelBuffer& in, tagPixelBuffer& out, double dExposure,
                     const tagBufferData* pMaskArray, const std::vector<double>& vecExposure, TData* pData) {
  if constexpr (bOCL) {
    return pEffect->AdjustExposure_OCL(in, out, dExposure, pMaskArray, vecExposure, pData);
  } else {
    return pEffect->AdjustExposure(in, out, dExposure, pMaskArray, vecExposure, pData);
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Exposure through masks

template class CMaskToneFamilyProcessor<CMaskExposureAdjuster>;
template class CMaskToneFamilyProcessor<CMaskExposureAdjuster6>;
template class CMaskToneFamilyProcessor<CMaskExposureAdjuster8>;
template class CMaskToneFamilyProcessor<CMaskToneAdjuster>;
template class CMaskToneFamilyProcessor<CMaskDodgeBurnAdjuster>;
template class CMaskToneFamilyProcessor<CMaskWhitenToothAdjuster>;
// The second argument makes these classes distinct from the one-argument forms of the same two
// effects above, so they need instantiations of their own.
template class CMaskToneFamilyProcessor<CMaskExposureAdjuster6, CGlobalEffectTaskProcessor>;
template class CMaskToneFamilyProcessor<CMaskExposureAdjuster8, CGlobalEffectTaskProcessor>;

// The effect object judges the overall exposure, the per-mask list and the camera correction
// together, because m_fnProcessTask applies all three. A test of dExposure alone would drop a task
// that has only a per-mask value or a correction.
template <class TEffect, class TData, bool bOCL>
int CExposureMaskProcessor<TEffect, TData, bOCL>::IsNoEffect(const CBaseTaskInfo* pTaskInfo) {
  return NoEffectOrOtherKind<CExposureSetting>(m_pProcessor, pTaskInfo, [this](const CExposureSetting& s) {
    return m_pProcessor->IsNoEffect(s.dExposure, s.vecExposure, s.dCameraCorrectExposure);
  });
}

// Answers 1 only when the bOCL form is not used, the setting is of the expected class, it has no
// per-mask exposures and the task yields no mask keys. A setting with two entries in vecExposure
// gives 0 before the keys are even gathered.
template <class TEffect, class TData, bool bOCL>
int CExposureMaskProcessor<TEffect, TData, bOCL>::IsPointwise(const CBaseTaskInfo* pTaskInfo) {
  if (bOCL) return 0;
  const CExposureSetting* pSetting = SettingOf<CExposureSetting>(pTaskInfo);
  if (!pSetting || !pSetting->vecExposure.empty()) return 0;
  std::vector<std::pair<int, int>> keys;
  this->m_fnGetMaskKey(keys, pTaskInfo);
  return keys.empty() ? 1 : 0;
}

// The record is initialised first and then filled by the effect object from the setting. If that
// generation fails for a record made here, the record is deleted and pData comes back null. The
// two integer arguments are not used.
template <class TEffect, class TData, bool bOCL>
HRESULT CExposureMaskProcessor<TEffect, TData, bOCL>::GenerateEffectData(CBaseEffectSetting* pSetting,
                                                                          CBaseEffectData*& pData, int, int) {
  _ChkPtrRtn_(pSetting);
  _ChkPtrRtn_(m_pProcessor);  // the generation calls through the effect object
  return PrepareExposureData<TData>(pSetting, pData, [&](TData* pEffectData) {
    return m_pProcessor->GenerateEffectData(pSetting, pEffectData);
  });
}

// OpenMaskedCall checks the arguments and fills in the typed setting and mask data. Only then are
// the counts compared, the exposures summed and the effect called, since each of those steps reads
// through the two pointers.
template <class TEffect, class TData, bool bOCL>
HRESULT CExposureMaskProcessor<TEffect, TData, bOCL>::m_fnProcessTask(const CBaseTaskInfo* pTaskInfo,
                                                                       BaseTaskData* pTaskData,
                                                                       tagPixelBuffer& pixelBufferIn,
                                                                       tagPixelBuffer& pixelBufferOut) {
  const CExposureSetting* pExposureSetting = nullptr;
  MaskTaskData* pMaskTaskData = nullptr;
  const HRESULT hrOpen = OpenMaskedCall(__PRETTY_FUNCTION__, m_pProcessor, pTaskInfo, pTaskData, pExposureSetting,
                                        pMaskTaskData);
  // Everything but S_OK ends the call, so even a positive status goes back to the caller with no
  // exposure applied. The effect's own result is judged by hr < 0 further down.
  if (hrOpen != S_OK) return hrOpen;
  // The mask array is handed on without a count, so the size of vecExposure has to speak for both.
  // Three masks with two exposures are refused; no masks with an empty list pass, and the overall
  // exposure alone is applied.
  if (pMaskTaskData->nMaskCount != static_cast<int>(pExposureSetting->vecExposure.size())) return E_INVALIDARG;
  TData* pExposureData = DataOf<TData>(pTaskData);
  // Both overall values go into one call: an exposure of 0.5 with a camera correction of 0.25
  // reaches the effect as 0.75.
  const double dAppendExposure = pExposureSetting->dExposure + pExposureSetting->dCameraCorrectExposure;
  const HRESULT hr = CallExposure<bOCL>(m_pProcessor, pixelBufferIn, pixelBufferOut, dAppendExposure,
                                        pMaskTaskData->pMaskArray, pExposureSetting->vecExposure, pExposureData);
  // A failure is logged with the name of the method that was called, and it is still returned
  // after the closing log.
  if (hr < 0) {
    if (bOCL)
      DebugMsg("[Assert] m_pProcessor->AdjustExposure_OCL( pixelBufferIn, pixelBufferOut, dAppendExposure, "
               "pMaskTaskData->pMaskArray, pExposureSetting->vecExposure, pExposureData ) , Error! (No return) "
               "hr=%x",
               static_cast<unsigned>(hr));
    else
      DebugMsg("[Assert] m_pProcessor->AdjustExposure( pixelBufferIn, pixelBufferOut, dAppendExposure, "
               "pMaskTaskData->pMaskArray, pExposureSetting->vecExposure, pExposureData ) , Error! (No return) "
               "hr=%x",
               static_cast<unsigned>(hr));
  }
  DebugMsg("INTERFACE: %s%s", __PRETTY_FUNCTION__, "() end");
  return hr;
}

// Effect and record type belong together: CMaskExposureAdjuster8 works on CExposureData8, the
// others on CExposureData. A pooled record that is not of the type named here is turned down by
// the cast in PrepareExposureData.
template class CExposureMaskProcessor<CMaskExposureAdjuster, CExposureData, false>;
template class CExposureMaskProcessor<CMaskExposureAdjuster6, CExposureData, false>;
template class CExposureMaskProcessor<CMaskExposureAdjuster6, CExposureData, true>;
template class CExposureMaskProcessor<CMaskExposureAdjuster8, CExposureData8, false>;
template class CExposureMaskProcessor<CMaskExposureAdjuster8, CExposureData8, true>;

// ---------------------------------------------------------------------------
// Camera-correction exposure

template <class TEffect, class TData, bool bOCL>
int CCameraCorrectExpProcessor<TEffect, TData, bOCL>::IsNoEffect(const CBaseTaskInfo* pTaskInfo) {
  // The comparison is with exactly zero, so a value as small as 0.0001 still counts as an effect.
  return NoEffectOrOtherKind<CCameraCorrectExpSetting>(m_pProcessor, pTaskInfo,
                                              [](const CCameraCorrectExpSetting& s) { return s.dExposure == 0.0; });
}

// With a callback that just answers S_OK, the outcome rests on the null check of pSetting, the
// kind of a reused record, the allocation and InitEffectData. The effect object takes no part, so
// m_pProcessor is not checked here.
template <class TEffect, class TData, bool bOCL>
HRESULT CCameraCorrectExpProcessor<TEffect, TData, bOCL>::GenerateEffectData(CBaseEffectSetting* pSetting,
                                                                              CBaseEffectData*& pData, int, int) {
  // The exposure travels with each block call: the tables are all the
  // record needs.
  return PrepareExposureData<TData>(pSetting, pData, [](TData*) { return S_OK; });
}

// Makes its pointer checks itself instead of through OpenMaskedCall, because the call uses no
// masks and so does not ask for mask task data.
template <class TEffect, class TData, bool bOCL>
HRESULT CCameraCorrectExpProcessor<TEffect, TData, bOCL>::m_fnProcessTask(const CBaseTaskInfo* pTaskInfo,
                                                                           BaseTaskData* pTaskData,
                                                                           tagPixelBuffer& pixelBufferIn,
                                                                           tagPixelBuffer& pixelBufferOut) {
  DebugMsg("INTERFACE: %s%s", __PRETTY_FUNCTION__, "() entry");
  _ChkPtrRtn_(m_pProcessor);
  _ChkPtrRtn_(pTaskData);
  _ChkPtrRtn_(pTaskInfo);
  // A task of another class has no exposure value to read.
  const CCameraCorrectExpSetting* pExposureSetting = SettingOf<CCameraCorrectExpSetting>(pTaskInfo);
  if (!pExposureSetting) return E_INVALIDARG;
  // Stays empty to go with the null mask array in the call below, so that list and masks agree as
  // they must in the masked form.
  const std::vector<double> vecExposure;
  TData* pExposureData = DataOf<TData>(pTaskData);
  const HRESULT hr = CallExposure<bOCL>(m_pProcessor, pixelBufferIn, pixelBufferOut, pExposureSetting->dExposure,
                                        nullptr, vecExposure, pExposureData);
  if (hr < 0) {
    if (bOCL)
      DebugMsg("[Assert] m_pProcessor->AdjustExposure_OCL( pixelBufferIn, pixelBufferOut, "
               "pExposureSetting->dExposure, NULL, vecExposure, pExposureData ) , Error! (No return) hr=%x",
               static_cast<unsigned>(hr));
    else
      DebugMsg("[Assert] m_pProcessor->AdjustExposure( pixelBufferIn, pixelBufferOut, pExposureSetting->dExposure, "
               "NULL, vecExposure, pExposureData ) , Error! (No return) hr=%x",
               static_cast<unsigned>(hr));
  }
  DebugMsg("INTERFACE: %s%s", __PRETTY_FUNCTION__, "() end");
  return hr;
}

template class CCameraCorrectExpProcessor<CMaskExposureAdjuster6, CExposureData, false>;
template class CCameraCorrectExpProcessor<CMaskExposureAdjuster6, CExposureData, true>;
template class CCameraCorrectExpProcessor<CMaskExposureAdjuster8, CExposureData8, false>;
template class CCameraCorrectExpProcessor<CMaskExposureAdjuster8, CExposureData8, true>;

// ---------------------------------------------------------------------------
// Tone, dodge and burn, teeth

int CSetToneMask::IsNoEffect(const CBaseTaskInfo* pTaskInfo) {
  // The test is a static function of the effect class that takes the whole list of tone settings,
  // so the lambda needs nothing from this object.
  return NoEffectOrOtherKind<CMaskToneSettingArray>(m_pProcessor, pTaskInfo, [](const CMaskToneSettingArray& s) {
    return CMaskToneAdjuster::IsNoEffect(s.vecMaskToneSetting);
  });
}

// The two lambdas complete RunPerMaskCall: the first gives the number of settings, the second
// makes the effect call once that number equals the mask count. With two settings and one mask the
// second never runs and the result is E_INVALIDARG.
HRESULT CSetToneMask::m_fnProcessTask(const CBaseTaskInfo* pTaskInfo, BaseTaskData* pTaskData,
                                      tagPixelBuffer& pixelBufferIn, tagPixelBuffer& pixelBufferOut) {
  return RunPerMaskCall<CMaskToneSettingArray>(
      "CSetToneMask::m_fnProcessTask", m_pProcessor, pTaskInfo, pTaskData,
      [](const CMaskToneSettingArray& s) { return s.vecMaskToneSetting.size(); },
      [&](const CMaskToneSettingArray& maskTone, const MaskTaskData& maskData) {
        const HRESULT hr = m_pProcessor->AdjustMaskTone(pixelBufferIn, pixelBufferOut, maskData.pMaskArray,
                                                        maskTone.vecMaskToneSetting);
        if (hr < 0)
          DebugMsg("[Assert] m_pProcessor->AdjustMaskTone( pixelBufferIn, pixelBufferOut, pMaskTaskData->pMaskArray, "
                   "pMaskTone->vecMaskToneSetting ) , Error! (No return) hr=%x",
                   static_cast<unsigned>(hr));
        return hr;
      });
}

int CSetDodgeBurnMask::IsNoEffect(const CBaseTaskInfo* pTaskInfo) {
  // The effect's static test takes the whole setting array, so it is passed directly, with no
  // lambda to pick out a field.
  return NoEffectOrOtherKind<CMaskDodgeBurnSettingArray>(m_pProcessor, pTaskInfo, &CMaskDodgeBurnAdjuster::IsNoEffect);
}

// Follows the same path as the tone call, except that the effect receives the whole setting object
// and not just its vector. The closing log is written after a failure too, since bEndOnFailure
// keeps its default of true.
HRESULT CSetDodgeBurnMask::m_fnProcessTask(const CBaseTaskInfo* pTaskInfo, BaseTaskData* pTaskData,
                                           tagPixelBuffer& pixelBufferIn, tagPixelBuffer& pixelBufferOut) {
  return RunPerMaskCall<CMaskDodgeBurnSettingArray>(
      "CSetDodgeBurnMask::m_fnProcessTask", m_pProcessor, pTaskInfo, pTaskData,
      [](const CMaskDodgeBurnSettingArray& s) { return s.vecDodgeBurnSetting.size(); },
      [&](const CMaskDodgeBurnSettingArray& setting, const MaskTaskData& maskData) {
        return m_pProcessor->AdjustMaskDodgeBurn(pixelBufferIn, pixelBufferOut, maskData.pMaskArray, setting);
      });
}

int CSetWhitenToothMask::IsNoEffect(const CBaseTaskInfo* pTaskInfo) {
  return NoEffectOrOtherKind<CMaskToothSetting>(m_pProcessor, pTaskInfo, &CMaskWhitenToothAdjuster::IsNoEffect);
}

// Calls OpenMaskedCall directly because a single setting serves the call: there is no list of
// entries to match against the masks, only the need for at least one mask.
HRESULT CSetWhitenToothMask::m_fnProcessTask(const CBaseTaskInfo* pTaskInfo, BaseTaskData* pTaskData,
                                             tagPixelBuffer& pixelBufferIn, tagPixelBuffer& pixelBufferOut) {
  const CMaskToothSetting* pSetting = nullptr;
  MaskTaskData* pMaskTaskData = nullptr;
  HRESULT hr = OpenMaskedCall("CSetWhitenToothMask::m_fnProcessTask", m_pProcessor, pTaskInfo, pTaskData, pSetting,
                              pMaskTaskData);
  if (hr != S_OK) return hr;
  // Without a mask there is nothing to whiten through; a count without an
  // array would be read through null.
  if (pMaskTaskData->nMaskCount <= 0 || !pMaskTaskData->pMaskArray) return E_INVALIDARG;
  // Entry 0 alone is used, so a task with three masks gives the same result as one with just the
  // first.
  const tagBufferData mask = pMaskTaskData->pMaskArray[0];
  hr = m_pProcessor->AdjustMaskWhitenTooth(pixelBufferIn, pixelBufferOut, mask, *pSetting);
  DebugMsg("INTERFACE: %s%s", "CSetWhitenToothMask::m_fnProcessTask", "() end");
  return hr;
}
