/*
 * Applies white balance, saturation, colour replacement, HSL, black and white, tint and colour
 * splash to pixel buffers through selection masks. A processor pairs a no-effect test on its
 * setting with a process step that checks the task and its data, calls the effect object and
 * reports an HRESULT. Effects that need computed data build a record in GenerateEffectData, which
 * the process step later fetches by setting ID. Colour splash has an extra stage: one processor
 * makes the colour selection while preparing, and the splash processors then use that analysis
 * record together with their masks. For black and white, tint and the array form of splash, the
 * content type of the task decides which masks are used.
 */
#include "retouch/tasks/MaskColourProcessors.h"

#include <algorithm>
#include <new>
#include <vector>

#include "ColourCalls.h"
#include "MaskedCalls.h"
#include "SplashCalls.h"
#include "retouch/common/BufferUtility.h"
#include "imaging/common/RetouchDebug.h"


// The test is the static one of the TEffect the template is built with, so the two adjusters
// instantiated below each judge a setting by their own rule while sharing this code.
template <class TEffect>
int CMaskWhiteBalanceProcessor<TEffect>::IsNoEffect(const CBaseTaskInfo* pTaskInfo) {
  return NoEffectOf<CMaskWBSettingArray>(
      m_pProcessor, pTaskInfo, [](const CMaskWBSettingArray& s) { return TEffect::IsNoEffect(s.vecWBMaskSetting); },
      SkipAnswers{1, 1});
}

// __PRETTY_FUNCTION__ includes the template argument in the text, so log lines tell the two
// instantiations apart; the processors that are not templates pass a fixed string instead.
template <class TEffect>
HRESULT CMaskWhiteBalanceProcessor<TEffect>::m_fnProcessTask(const CBaseTaskInfo* pTaskInfo, BaseTaskData* pTaskData,
                                                             tagPixelBuffer& pixelBufferIn,
                                                             tagPixelBuffer& pixelBufferOut) {
  return RunPerMaskCall<CMaskWBSettingArray>(
      __PRETTY_FUNCTION__, m_pProcessor, pTaskInfo, pTaskData,
      [](const CMaskWBSettingArray& s) { return s.vecWBMaskSetting.size(); },
      [&](const CMaskWBSettingArray& maskWB, const MaskTaskData& maskData) {
        // The whole mask array and the whole setting vector go to the adjuster in one call, so the
        // order of both must agree before they get here. A negative hr is logged and still handed
        // back to RunPerMaskCall.
        const HRESULT hr = m_pProcessor->AdjustMaskWhiteBalance(pixelBufferIn, pixelBufferOut, maskData.pMaskArray,
                                                                maskWB.vecWBMaskSetting);
        if (hr < 0)
          DebugMsg("[Assert] m_pProcessor->AdjustMaskWhiteBalance( pixelBufferIn, pixelBufferOut, "
                   "pMaskTaskData->pMaskArray, pMaskWB->vecWBMaskSetting ) , Error! (No return) hr=%x",
                   static_cast<unsigned>(hr));
        return hr;
      });
}

// The member bodies live in this source file, so other sources can link only against the
// instantiations named here. A further adjuster type needs its own line, or its methods stay
// undefined at link time.
template class CMaskWhiteBalanceProcessor<CMaskWhiteBalanceAdjuster>;
template class CMaskWhiteBalanceProcessor<CMaskWhiteBalanceAdjuster4>;

int CSetSaturationMask::IsNoEffect(const CBaseTaskInfo* pTaskInfo) {
  return NoEffectOf<CMaskSaturationSettingArray>(
      m_pProcessor, pTaskInfo,
      [](const CMaskSaturationSettingArray& s) { return CMaskSaturationAdjuster::IsNoEffect(s.vecMaskSaturationSetting); },
      SkipAnswers{1, 1});
}

// Follows the same route as the white balance: the first lambda reports how many entries the
// setting has, the second makes the one effect call. The second captures by reference, which holds
// because the buffers it uses are this method's own parameters.
HRESULT CSetSaturationMask::m_fnProcessTask(const CBaseTaskInfo* pTaskInfo, BaseTaskData* pTaskData,
                                            tagPixelBuffer& pixelBufferIn, tagPixelBuffer& pixelBufferOut) {
  return RunPerMaskCall<CMaskSaturationSettingArray>(
      "CSetSaturationMask::m_fnProcessTask", m_pProcessor, pTaskInfo, pTaskData,
      [](const CMaskSaturationSettingArray& s) { return s.vecMaskSaturationSetting.size(); },
      [&](const CMaskSaturationSettingArray& maskSaturation, const MaskTaskData& maskData) {
        const HRESULT hr = m_pProcessor->AdjustMaskSaturation(pixelBufferIn, pixelBufferOut, maskData.pMaskArray,
                                                              maskSaturation.vecMaskSaturationSetting);
        if (hr < 0)
          DebugMsg("[Assert] m_pProcessor->AdjustMaskSaturation( pixelBufferIn, pixelBufferOut, "
                   "pMaskTaskData->pMaskArray, pMaskSaturation->vecMaskSaturationSetting ) , Error! (No return) "
                   "hr=%x",
                   static_cast<unsigned>(hr));
        return hr;
      });
}

int CSetColorReplaceMask::IsNoEffect(const CBaseTaskInfo* pTaskInfo) {
  return NoEffectOf<CMaskColorRepSettingArray>(
      m_pProcessor, pTaskInfo, [](const CMaskColorRepSettingArray& s) { return CColorReplace::IsMaskNoEffect(s); },
      SkipAnswers{1, 1});
}

HRESULT CSetColorReplaceMask::m_fnProcessTask(const CBaseTaskInfo* pTaskInfo, BaseTaskData* pTaskData,
                                              tagPixelBuffer& pixelBufferIn, tagPixelBuffer& pixelBufferOut) {
  static const char kName[] = "CSetColorReplaceMask::m_fnProcessTask";
  return RunPerMaskCall<CMaskColorRepSettingArray>(
      kName, m_pProcessor, pTaskInfo, pTaskData,
      [](const CMaskColorRepSettingArray& s) { return s.vecColorReplaceSetting.size(); },
      [&](const CMaskColorRepSettingArray& maskColorRep, const MaskTaskData& maskData) {
        const HRESULT hr = m_pProcessor->ApplyMaskColorReplace(pixelBufferIn, pixelBufferOut, maskData.pMaskArray,
                                                               maskColorRep.vecColorReplaceSetting);
        if (hr < 0)
          DebugMsg("[Assert] m_pProcessor->ApplyMaskColorReplace( pixelBufferIn, pixelBufferOut, "
                   "pMaskTaskData->pMaskArray, pMaskColorRep->vecColorReplaceSetting ) , Error! hr=%x",
                   static_cast<unsigned>(hr));
        // Only failures keep their code. A success code other than S_OK is flattened, so S_FALSE
        // (1) leaves as S_OK (0), while the white balance, saturation and HSL lambdas return hr as
        // they got it.
        return hr < 0 ? hr : S_OK;
      },
      false);
}

// ---- HSL ----

int CSetHSLColorMask::IsNoEffect(const CBaseTaskInfo* pTaskInfo) {
  return NoEffectOf<CHSVMaskSetting>(
      m_pProcessor, pTaskInfo,
      [](const CHSVMaskSetting& s) { return CHSVColorControl::IsMaskHSLNoEffect(s.vecCHSVSetting); },
      SkipAnswers{1, 1});
}

// The two size arguments are unnamed because the band record is built from the setting alone. The
// record type given here must stay the one m_fnProcessTask asks DataOf for.
HRESULT CSetHSLColorMask::GenerateEffectData(CBaseEffectSetting* pSetting, CBaseEffectData*& pData, int, int) {
  return colourcalls::GenerateBandRecord<CHSVMaskData>(m_pProcessor, pSetting, pData);
}

HRESULT CSetHSLColorMask::m_fnProcessTask(const CBaseTaskInfo* pTaskInfo, BaseTaskData* pTaskData,
                                          tagPixelBuffer& pixelBufferIn, tagPixelBuffer& pixelBufferOut) {
  return RunPerMaskCall<CHSVMaskSetting>(
      "CSetHSLColorMask::m_fnProcessTask", m_pProcessor, pTaskInfo, pTaskData,
      [](const CHSVMaskSetting& s) { return s.vecCHSVSetting.size(); },
      [&](const CHSVMaskSetting& maskHSL, const MaskTaskData& maskData) {
        // The record is looked up by the ID of the setting class, not by that of the record.
        // Changing the type on one side only would part this lookup from what GenerateEffectData
        // makes.
        CHSVMaskData* pHSVMaskData = DataOf<CHSVMaskData>(pTaskData, CHSVMaskSetting::kSettingID);
        const HRESULT hr = m_pProcessor->ApplyMaskHSVMapping(pixelBufferIn, pixelBufferOut, maskData.pMaskArray,
                                                             maskHSL.vecCHSVSetting, pHSVMaskData);
        if (hr < 0)
          DebugMsg("[Assert] m_pProcessor->ApplyMaskHSVMapping( pixelBufferIn, pixelBufferOut, "
                   "pMaskTaskData->pMaskArray, pMaskHSL->vecCHSVSetting, pHSVMaskData ) , Error! (No return) hr=%x",
                   static_cast<unsigned>(hr));
        return hr;
      });
}

// ---- black and white ----

namespace {

// The mask a photo's selection is applied through: the last one, or an
// inverted copy of it in `copy`; the task's own mask is never written.
HRESULT LastMask(const MaskTaskData& data, bool bInverse, std::vector<BYTE>& copy, tagBufferData& mask) {
  // Needs a non-null pMaskArray and nMaskCount of at least 1, which the callers check first; with
  // 3 masks this takes index 2. Only the descriptor is taken here, so without inversion `mask`
  // still points at the task's own pixels.
  mask = data.pMaskArray[data.nMaskCount - 1];
  if (!bInverse) return S_OK;
  // Both factors are widened before the product: a stride of 50000 and a height of 50000 give
  // 2,500,000,000 bytes, more than a 32-bit int holds. A zero or negative stride or height gives 0
  // and ends in E_INVALIDARG below instead of turning into a huge size.
  const size_t nBytes = mask.nStride > 0 && mask.nHeight > 0 ? size_t(mask.nStride) * size_t(mask.nHeight) : 0;
  if (!mask.pBuffer || nBytes == 0) return E_INVALIDARG;
  // The callers work with HRESULTs, so a failed allocation is turned into E_OUTOFMEMORY here
  // instead of leaving as an exception.
  try {
    copy.assign(mask.pBuffer, mask.pBuffer + nBytes);
  } catch (const std::bad_alloc&) {
    DebugMsg("[Assert][_ChkPtrRtnNoMemory_] mask.pBuffer is nullptr!");
    return E_OUTOFMEMORY;
  }
  // The pointer must be moved to the copy before InverseMask runs, since the inversion works in
  // place on whatever `mask` points at. From here on `mask` is valid only as long as the caller's
  // vector lives and is not resized.
  mask.pBuffer = copy.data();
  return InverseMask(mask);
}

// Decides how masks are chosen further down: a picture is worked through its last mask, while
// other content takes all its masks or the first, depending on the processor. Preparation and
// processing of a task must agree on this answer.
bool IsPhoto(const CBaseTaskInfo& task) { return task.eContentType == CONTENT_TYPE_PICTURE; }

}  // namespace

HRESULT CSetBlackWhiteMask::GenerateEffectData(CBaseEffectSetting* pSetting, CBaseEffectData*& pData, int, int) {
  return colourcalls::GenerateBandRecord<CBWData>(m_pProcessor, pSetting, pData);
}

// The task's setting is not read at all: the band record and the first mask are everything this
// effect works from. Further masks are ignored whatever the content type, and no inversion is
// applied.
HRESULT CSetBlackWhiteMask::m_fnProcessTask(const CBaseTaskInfo*, BaseTaskData* pTaskData,
                                            tagPixelBuffer& pixelBufferIn, tagPixelBuffer& pixelBufferOut) {
  static const char kName[] = "CSetBlackWhiteMask::m_fnProcessTask";
  DebugMsg("INTERFACE: %s%s", kName, "() entry");
  _ChkPtrRtn_(m_pProcessor);
  _ChkPtrRtn_(pTaskData);
  const MaskTaskData* pMaskTaskData = dynamic_cast<const MaskTaskData*>(pTaskData);
  // Task data without masks has no first mask to read (a count without an
  // array would be read through null).
  if (!pMaskTaskData || !pMaskTaskData->pMaskArray || pMaskTaskData->nMaskCount <= 0) return E_INVALIDARG;
  tagBufferData mask = pMaskTaskData->pMaskArray[0];
  // The record is filed under the ID of CBWSetting although its type is CBWData; the pair must
  // match what GenerateEffectData produced. The result is returned as it is, after the closing log
  // line.
  const HRESULT hr =
      m_pProcessor->ApplyBWMapping(pixelBufferIn, pixelBufferOut, DataOf<CBWData>(pTaskData, CBWSetting::kSettingID), mask);
  DebugMsg("INTERFACE: %s%s", kName, "() end");
  return hr;
}

// Builds a CBWMaskData, which holds an array of band sets with its count, where CSetBlackWhiteMask
// makes a single CBWData. The process step relies on that array to give each mask its own bands.
HRESULT CSetBWMask::GenerateEffectData(CBaseEffectSetting* pSetting, CBaseEffectData*& pData, int, int) {
  return colourcalls::GenerateBandRecord<CBWMaskData>(m_pProcessor, pSetting, pData);
}

HRESULT CSetBWMask::m_fnProcessTask(const CBaseTaskInfo* pTaskInfo, BaseTaskData* pTaskData,
                                    tagPixelBuffer& pixelBufferIn, tagPixelBuffer& pixelBufferOut) {
  const CMaskBWSettingArray* pSetting = nullptr;
  MaskTaskData* pMaskTaskData = nullptr;
  HRESULT hr = OpenMaskedCall("CSetBWMask::m_fnProcessTask", m_pProcessor, pTaskInfo, pTaskData, pSetting,
                              pMaskTaskData);
  // Compares with S_OK rather than testing for a negative value, so any other success code also
  // ends the call here and reaches the caller unchanged.
  if (hr != S_OK) return hr;
  CBWMaskData* pBWDataArray = DataOf<CBWMaskData>(pTaskData, CMaskBWSettingArray::kSettingID);
  // The count of masks drives all indexing below, so it is held against the number of band sets
  // first. With 3 masks and 2 band sets the call is refused before the effect is called; with 2
  // masks and 3 band sets it runs and the third set stays unused.
  const int nCount = pMaskTaskData->nMaskCount;
  // Besides a task without masks: a record of another kind, or one with
  // fewer band sets than masks, would be indexed past its array.
  if (!pBWDataArray || !pBWDataArray->bwData || !pMaskTaskData->pMaskArray || nCount < 1 ||
      nCount > pBWDataArray->nCount)
    return E_INVALIDARG;
  if (IsPhoto(*pTaskInfo)) {
    // Mask and band set are paired by position, so the last mask has to take the last band set:
    // with 3 masks both come from index 2.
    const int nIdx = nCount - 1;
    // Declared outside the call to LastMask because an inverted mask points into this vector,
    // which has to live until ApplyBWMapping has returned.
    std::vector<BYTE> copy;
    tagBufferData mask;
    _ChkHrRtn_(LastMask(*pMaskTaskData, pSetting->bInverseMask, copy, mask));
    hr = m_pProcessor->ApplyBWMapping(pixelBufferIn, pixelBufferOut, &pBWDataArray->bwData[nIdx], mask);
    if (hr < 0) {
      DebugMsg("[Assert] m_pProcessor->ApplyBWMapping( pixelBufferIn, pixelBufferOut, &pBWDataArray->bwData[nIdx], "
               "mask ) , Error! hr=%x",
               static_cast<unsigned>(hr));
      return hr;
    }
  } else {
    // Each mask is applied with the band set at its own index, and bInverseMask plays no part on
    // this path. The passes are all given pixelBufferIn as their source. The first failure ends
    // the loop, and what earlier passes wrote to the output is not undone here.
    for (int i = 0; i < nCount; ++i) {
      tagBufferData mask = pMaskTaskData->pMaskArray[i];
      hr = m_pProcessor->ApplyBWMapping(pixelBufferIn, pixelBufferOut, &pBWDataArray->bwData[i], mask);
      if (hr < 0) {
        DebugMsg("[Assert] m_pProcessor->ApplyBWMapping( pixelBufferIn, pixelBufferOut, &pBWDataArray->bwData[i], "
                 "mask ) , Error! hr=%x",
                 static_cast<unsigned>(hr));
        return hr;
      }
    }
  }
  DebugMsg("INTERFACE: %s%s", "CSetBWMask::m_fnProcessTask", "() end");
  return S_OK;
}

int CSetBWTintMask::IsNoEffect(const CBaseTaskInfo* pTaskInfo) {
  return NoEffectOf<CBWTintMaskSettingArray>(
      m_pProcessor, pTaskInfo,
      [](const CBWTintMaskSettingArray& s) { return CHSVColorControl::IsBWTintMaskNoEffect(s.vecTintSetting); },
      SkipAnswers{1, 1});
}

HRESULT CSetBWTintMask::GenerateEffectData(CBaseEffectSetting* pSetting, CBaseEffectData*& pData, int, int) {
  return colourcalls::GenerateBandRecord<CBWTintMaskData>(m_pProcessor, pSetting, pData);
}

// Failures of the two effect calls are only logged, so after the opening checks and the choice of
// mask the method ends with S_OK. CSetBWMask differs here: it returns the first failure.
HRESULT CSetBWTintMask::m_fnProcessTask(const CBaseTaskInfo* pTaskInfo, BaseTaskData* pTaskData,
                                        tagPixelBuffer& pixelBufferIn, tagPixelBuffer& pixelBufferOut) {
  const CBWTintMaskSettingArray* pSetting = nullptr;
  MaskTaskData* pMaskTaskData = nullptr;
  HRESULT hr = OpenMaskedCall("CSetBWTintMask::m_fnProcessTask", m_pProcessor, pTaskInfo, pTaskData, pSetting,
                              pMaskTaskData);
  if (hr != S_OK) return hr;
  // One record serves both passes: it is handed whole to the grey mapping and also holds the
  // saturation and weighting arrays for the tint. Both arrays are checked below because the tint
  // pass indexes them.
  CBWTintMaskData* pTintDataArray = DataOf<CBWTintMaskData>(pTaskData, CBWTintMaskSettingArray::kSettingID);
  const int nCount = pMaskTaskData->nMaskCount;
  // The tint curves are read per mask: the data must hold as many as the
  // masks reach.
  if (!pTintDataArray || !pMaskTaskData->pMaskArray || nCount < 1 ||
      nCount > static_cast<int>(pSetting->vecTintSetting.size()) || nCount > pTintDataArray->nCount ||
      !pTintDataArray->tintSatuation || !pTintDataArray->tintWeighting)
    return E_INVALIDARG;
  // Grey, then the tint over the grey in the output: tinting from the input
  // would lay the colour over the picture the grey pass had not touched, and
  // the grey would be lost.
  const auto apply = [&](tagBufferData& mask, int k) {
    // k indexes the setting's entry and both tint arrays alike, so it must stay below the mask
    // count that was checked against them above.
    const MaskTintSetting& tintSetting = pSetting->vecTintSetting[k];
    // The grey mapping gets the same record for every mask; only the mask differs between passes.
    // A failure here does not stop the tint pass that follows.
    HRESULT r = m_pProcessor->ApplyBWMapping(pixelBufferIn, pixelBufferOut, pTintDataArray, mask);
    if (r < 0)
      DebugMsg("[Assert] m_pProcessor->ApplyBWMapping( pixelBufferIn, pixelBufferOut, pTintDataArray, mask ) , "
               "Error! (No return) hr=%x",
               static_cast<unsigned>(r));
    // Source and destination are the same buffer on purpose, so the tint works on the grey picture
    // the call above has just written. The two calls cannot be swapped.
    r = m_pProcessor->ApplyBWTint(pixelBufferOut, pixelBufferOut, mask, tintSetting.RGB, tintSetting.dAmount,
                                  pTintDataArray->tintSatuation[k], pTintDataArray->tintWeighting[k]);
    if (r < 0)
      DebugMsg("[Assert] m_pProcessor->ApplyBWTint( pixelBufferIn, pixelBufferOut, mask, tintSetting.RGB, "
               "tintSetting.dAmount, pTintDataArray->tintSatuation[%s], pTintDataArray->tintWeighting[%s] ) , "
               "Error! (No return) hr=%x",
               IsPhoto(*pTaskInfo) ? "nIdx" : "i", IsPhoto(*pTaskInfo) ? "nIdx" : "i", static_cast<unsigned>(r));
  };
  if (IsPhoto(*pTaskInfo)) {
    // Has to outlive the call to apply, since an inverted mask holds a pointer into this vector.
    std::vector<BYTE> copy;
    tagBufferData mask;
    _ChkHrRtn_(LastMask(*pMaskTaskData, pSetting->bInverseMask, copy, mask));
    // The last mask goes with the last tint entry: for 3 masks LastMask takes index 2, and 2 is
    // passed as k as well.
    apply(mask, nCount - 1);
  } else {
    for (int i = 0; i < nCount; ++i) {
      // A fresh local descriptor is taken on each turn because apply wants a modifiable reference;
      // the entry in the task's array is not the object passed on.
      tagBufferData mask = pMaskTaskData->pMaskArray[i];
      apply(mask, i);
    }
  }
  DebugMsg("INTERFACE: %s%s", "CSetBWTintMask::m_fnProcessTask", "() end");
  return S_OK;
}

// ---- colour splash through masks ----

namespace {

// The opening of a masked splash's call: the task, its task data, the
// effect and the analysis data, in that order, then at least one mask (else
// E_INVALIDARG).
template <class TSetting>
HRESULT OpenSplashCall(const char* pszName, CHSVColorControl* pEffect, const CBaseTaskInfo* pTaskInfo,
                       BaseTaskData* pTaskData, const TSetting*& pSetting, MaskTaskData*& pMaskTaskData) {
  DebugMsg("INTERFACE: %s%s", pszName, "() entry");
  _ChkPtrRtn_(pTaskInfo);
  _ChkPtrRtn_(pTaskData);
  // The local bears the name of the processors' member so that the check's message names it the
  // same way as in the other methods.
  CHSVColorControl* m_pProcessor = pEffect;
  _ChkPtrRtn_(m_pProcessor);
  // Looked up only to stop early when the analysis record is absent. The pointer is not handed
  // out; ApplySplash fetches the record again for itself.
  const auto* pColorsplashInfoData =
      DataOf<CMaskColorsplashInfoData>(pTaskData, CMaskColorsplashInfoData::kSettingID);
  _ChkPtrRtn_(pColorsplashInfoData);
  // A task of another class, or task data without masks, would be read as
  // fields they do not have.
  pSetting = SettingOf<TSetting>(pTaskInfo);
  // dynamic_cast gives null for task data of another class, which the next line turns into
  // E_INVALIDARG. Callers may use the two out pointers only after success, since one can be set
  // while the other is null.
  pMaskTaskData = dynamic_cast<MaskTaskData*>(pTaskData);
  if (!pSetting || !pMaskTaskData) return E_INVALIDARG;
  return pMaskTaskData->pMaskArray && pMaskTaskData->nMaskCount >= 1 ? S_OK : E_INVALIDARG;
}

// The splash of one setting through one selection mask; a failure is
// logged as the call and returned.
HRESULT ApplySplash(const CHSVColorControl& control, tagPixelBuffer& pixelBufferIn, tagPixelBuffer& pixelBufferOut,
                    const MaskTaskData& data, const CMaskColorsplashSetting& setting, const tagBufferData& mask,
                    const char* pszCall) {
  // DataOf is given a pointer to non-const data, hence the cast; the record found is only read
  // here.
  const auto* pColorsplashInfoData = DataOf<CMaskColorsplashInfoData>(const_cast<MaskTaskData*>(&data),
                                                                      CMaskColorsplashInfoData::kSettingID);
  _ChkPtrRtn_(pColorsplashInfoData);
  // The mask, the image size and the current region are taken from the same task data, so they
  // describe the same block. Mixing in values from another task would misplace the selection
  // against the pixels.
  const HRESULT hr = control.ApplyColorsplash_CompMask(pixelBufferIn, pixelBufferOut, *pColorsplashInfoData, setting,
                                                       mask, data.nImgWidth, data.nImgHeight, data.curROI);
  if (hr < 0) DebugMsg("[Assert] %s , Error! hr=%x", pszCall, static_cast<unsigned>(hr));
  return hr;
}

}  // namespace

// Unlike the band records, this one depends on the picture's size, so width and height are passed
// on along with the link record.
HRESULT CSetMaskColorsplashInfo::GenerateEffectData(CBaseEffectSetting* pSetting, CBaseEffectData*& pData, int nWidth,
                                                    int nHeight) {
  return splashcalls::GenerateAnalysisData<CMaskColorsplashInfoData>(pSetting, pData, nWidth, nHeight, m_pLinkRecord);
}

// The selection is written into the record held by m_pLinkRecord, not into the task data, so it
// stays there after this call. The order is fixed: lay the record out for the input's size,
// allocate its pixels, then fill them.
HRESULT CSetMaskColorsplashInfo::m_fnPrepareTask(const PrepareInfo& prepare, const CBaseTaskInfo* pTaskInfo,
                                                 const tagPixelBuffer& input, BaseTaskData** ppTaskData) {
  static const char kName[] = "CSetMaskColorsplashInfo::m_fnPrepareTask";
  MaskTaskData* pData = nullptr;
  _ChkHrRtn_(splashcalls::OpenAnalysisPrepare(kName, prepare, pTaskInfo, m_pLinkRecord, ppTaskData, m_pProcessor,
                                              m_pDataCacheManager, pData));
  const CMaskColorsplashInfoSetting* pSetting = SettingOf<CMaskColorsplashInfoSetting>(pTaskInfo);
  // The cast checks the actual type of the linked record, so a record of another class gives null
  // and is refused before anything in it is changed.
  auto* pInfo = dynamic_cast<CMaskColorsplashInfoData*>(m_pLinkRecord->pEffectData);
  // A task of another class or a pooled record of another kind would be read as fields they do not
  // have.
  if (!pSetting || !pInfo) return E_INVALIDARG;
  // The selection is made anew for this input; without its pixels the data
  // keeps none.
  pInfo->Relayout(input.nWidth, input.nHeight);
  // Must come after Relayout, which gives the record the size of this input. If it fails, the
  // record is laid out again so that no half-made selection is kept, and the preparation fails.
  if (pInfo->InitEffectData() < 0) {
    pInfo->Relayout(input.nWidth, input.nHeight);
    DebugMsg("[Assert][_ChkPtrRtnNoMemory_] mask.pBuffer is nullptr!");
    return E_OUTOFMEMORY;
  }
  // Fills pInfo->mask from the picture entering this task, using the colour and tolerance of the
  // setting. A new input therefore needs a new preparation even when the setting is unchanged.
  const HRESULT hr =
      m_pProcessor->GenerateSplashMask(input, pInfo->mask, pSetting->record.dropperColor, pSetting->record.fTolerance);
  if (hr < 0) {
    // A selection that could not be made is kept by no data, and the failure
    // is the preparation's: ignored, it would pass as a selection the effect
    // never wrote.
    pInfo->Relayout(input.nWidth, input.nHeight);
    DebugMsg("[Assert] m_pProcessor->GenerateSplashMask( input, pInfo->mask ) , Error! hr=%x", static_cast<unsigned>(hr));
    return hr;
  }
  DebugMsg("INTERFACE: %s%s", kName, "() end");
  return S_OK;
}

// Touches neither buffer, as this processor's whole work is done in m_fnPrepareTask. Nothing is
// written to pixelBufferOut, yet the result is S_OK.
HRESULT CSetMaskColorsplashInfo::m_fnProcessTask(const CBaseTaskInfo*, BaseTaskData*, tagPixelBuffer&,
                                                 tagPixelBuffer&) {
  DebugMsg("INTERFACE: %s%s", "CSetMaskColorsplashInfo::m_fnProcessTask", "() entry");
  DebugMsg("INTERFACE: %s%s", "CSetMaskColorsplashInfo::m_fnProcessTask", "() end");
  return S_OK;
}

template <class TBase>
HRESULT CMaskColorsplashProcessor<TBase>::m_fnPrepareTask(const PrepareInfo& prepare, const CBaseTaskInfo* pTaskInfo,
                                                          const tagPixelBuffer& input, BaseTaskData** ppTaskData,
                                                          CBaseEffectData* pEffectData) {
  static const char kName[] = "CMaskColorsplashProcessor::m_fnPrepareTask";
  DebugMsg("INTERFACE: %s%s", kName, "() entry");
  _ChkPtrRtn_(pTaskInfo);
  // The this-> makes the name depend on the template, so it is looked up when TBase is known. The
  // log text calls the missing object m_pLinkInputData, which is the name to search the logs for.
  if (!this->m_pLinkRecord) {
    DebugMsg("[Assert][_ChkPtrRtn_] m_pLinkInputData is nullptr!");
    return E_POINTER;
  }
  _ChkPtrRtn_(ppTaskData);
  MaskTaskData* pData = new (std::nothrow) MaskTaskData;
  *ppTaskData = pData;
  // The pointer has already been stored in *ppTaskData, so the caller sees null when the
  // allocation fails. When a later step fails, the caller still holds the object and can release
  // it.
  if (!pData) return E_OUTOFMEMORY;
  // The effect data and the block's values are put in place before PrepareSplashMasks, which
  // receives this same object and completes it with the masks.
  pData->pEffectData = pEffectData;
  splashcalls::TakeBlock(prepare, *pData);
  // The masks come from the link record, which is why its absence is refused above. The method
  // called is the derived processor's own, and it chooses how they are prepared.
  return PrepareSplashMasks(prepare, pTaskInfo, input, this->m_pLinkRecord->pMaskData, pData);
}

// Both base classes in use are instantiated here because the template's body is visible only in
// this file; a third base would need its own line.
template class CMaskColorsplashProcessor<CGlobalMaskEffectTaskProcessor>;
template class CMaskColorsplashProcessor<CGlobalMaskPhotoEffectTaskProcessor>;

int CSetMaskColorsplash::IsNoEffect(const CBaseTaskInfo* pTaskInfo) {
  return NoEffectOf<CMaskColorsplashSetting>(m_pProcessor, pTaskInfo, &CHSVColorControl::IsMaskColorSplashNoEffect,
                                             SkipAnswers{1, 1});
}

// There is no separate route for photos here, which fits the process step below: it uses the first
// mask whatever the content type.
HRESULT CSetMaskColorsplash::PrepareSplashMasks(const PrepareInfo& prepare, const CBaseTaskInfo* pTaskInfo,
                                                const tagPixelBuffer& input, MaskData* pMaskData, MaskTaskData* pData) {
  return m_fnPrepareMaskTaskData(prepare, pTaskInfo, input, pMaskData, pData);
}

HRESULT CSetMaskColorsplash::m_fnProcessTask(const CBaseTaskInfo* pTaskInfo, BaseTaskData* pTaskData,
                                             tagPixelBuffer& pixelBufferIn, tagPixelBuffer& pixelBufferOut) {
  static const char kName[] = "CSetMaskColorsplash::m_fnProcessTask";
  const CMaskColorsplashSetting* pColorsplashSetting = nullptr;
  MaskTaskData* pMaskTaskData = nullptr;
  _ChkHrRtn_(OpenSplashCall(kName, m_pProcessor, pTaskInfo, pTaskData, pColorsplashSetting, pMaskTaskData));
  // Masks after the first are not used, so with 3 masks only index 0 shapes the splash.
  // OpenSplashCall has made sure that index 0 exists.
  const tagBufferData SelMask = pMaskTaskData->pMaskArray[0];
  _ChkHrRtn_(ApplySplash(*m_pProcessor, pixelBufferIn, pixelBufferOut, *pMaskTaskData, *pColorsplashSetting, SelMask,
                         "m_pProcessor->ApplyColorsplash_CompMask( pixelBufferIn, pixelBufferOut, "
                         "*pColorsplashInfoData, *pColorsplashSetting, SelMask, nImgWidth, nImgHeight, curROI )"));
  DebugMsg("INTERFACE: %s%s", kName, "() end");
  return S_OK;
}

// The task counts as without effect only when all entries are: one active entry among several idle
// ones is enough to keep it. For an empty list all_of gives true, whereas the process step answers
// such a list with E_INVALIDARG.
int CSetColorsplashMask::IsNoEffect(const CBaseTaskInfo* pTaskInfo) {
  return NoEffectOf<CMaskColorsplashSettingArray>(
      m_pProcessor, pTaskInfo,
      [](const CMaskColorsplashSettingArray& s) {
        return std::all_of(s.vecMaskCSSetting.begin(), s.vecMaskCSSetting.end(),
                           [](const CMaskColorsplashSetting& one) { return CHSVColorControl::IsMaskColorSplashNoEffect(one); });
      },
      SkipAnswers{1, 1});
}

// The branch uses the same IsPhoto test as the process step, and the two must change together, or
// masks prepared one way would be read the other. pTaskInfo is dereferenced without a check
// because m_fnPrepareTask has already refused null.
HRESULT CSetColorsplashMask::PrepareSplashMasks(const PrepareInfo& prepare, const CBaseTaskInfo* pTaskInfo,
                                                const tagPixelBuffer& input, MaskData* pMaskData, MaskTaskData* pData) {
  if (IsPhoto(*pTaskInfo)) return m_fnPrepareMaskTaskDataPhotoEffect(prepare, pTaskInfo, input, pMaskData, pData);
  return m_fnPrepareMaskTaskData(prepare, pTaskInfo, input, pMaskData, pData);
}

HRESULT CSetColorsplashMask::m_fnProcessTask(const CBaseTaskInfo* pTaskInfo, BaseTaskData* pTaskData,
                                             tagPixelBuffer& pixelBufferIn, tagPixelBuffer& pixelBufferOut) {
  static const char kName[] = "CSetColorsplashMask::m_fnProcessTask";
  const CMaskColorsplashSettingArray* pColorsplashSetting = nullptr;
  MaskTaskData* pMaskTaskData = nullptr;
  _ChkHrRtn_(OpenSplashCall(kName, m_pProcessor, pTaskInfo, pTaskData, pColorsplashSetting, pMaskTaskData));
  // Every mask takes the first entry's parameters; a setting without entries
  // has no first entry to read.
  if (pColorsplashSetting->vecMaskCSSetting.empty()) return E_INVALIDARG;
  const CMaskColorsplashSetting& first = pColorsplashSetting->vecMaskCSSetting[0];
  if (IsPhoto(*pTaskInfo)) {
    // Keeps the pixels of an inverted mask alive until ApplySplash has returned.
    std::vector<BYTE> copy;
    tagBufferData mask;
    // For a photo with 3 masks this takes index 2, inverted when the setting asks for it, but the
    // parameters still come from entry 0. That differs from the black and white and tint
    // processors, which pair the last mask with the last entry.
    _ChkHrRtn_(LastMask(*pMaskTaskData, pColorsplashSetting->bInverseMask, copy, mask));
    _ChkHrRtn_(ApplySplash(*m_pProcessor, pixelBufferIn, pixelBufferOut, *pMaskTaskData, first, mask,
                           "m_pProcessor->ApplyColorsplash_CompMask( pixelBufferIn, pixelBufferOut, "
                           "*pColorsplashInfoData, pColorsplashSetting->vecMaskCSSetting[0], mask, nImgWidth, "
                           "nImgHeight, curROI )"));
  } else {
    // Other content uses the first mask alone, without a loop over the rest, and bInverseMask is
    // not consulted on this path.
    const tagBufferData SelMask = pMaskTaskData->pMaskArray[0];
    _ChkHrRtn_(ApplySplash(*m_pProcessor, pixelBufferIn, pixelBufferOut, *pMaskTaskData, first, SelMask,
                           "m_pProcessor->ApplyColorsplash_CompMask( pixelBufferIn, pixelBufferOut, "
                           "*pColorsplashInfoData, pColorsplashSetting->vecMaskCSSetting[0], SelMask, nImgWidth, "
                           "nImgHeight, curROI )"));
  }
  DebugMsg("INTERFACE: %s%s", kName, "() end");
  return S_OK;
}
