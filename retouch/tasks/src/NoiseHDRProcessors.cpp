#include "retouch/tasks/NoiseHDRProcessors.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "MaskedCalls.h"

namespace {

// An engine-state call as the pipeline sees it: a failure is logged and
// returned, any other answer (S_FALSE included) counts as done.
template <class TEffect, class Call>
HRESULT Forward(TEffect* m_pProcessor, const char* pszSignature, const char* pszFailure, Call call) {
  DebugMsg("INTERFACE: %s%s", pszSignature, "() entry");
  _ChkPtrRtn_(m_pProcessor);
  const HRESULT hr = call(*m_pProcessor);
  if (hr < 0) {
    DebugMsg(pszFailure, static_cast<unsigned>(hr));
    return hr;
  }
  DebugMsg("INTERFACE: %s%s", pszSignature, "() end");
  return S_OK;
}

int NoiseNoEffect(const CBaseTaskInfo* pTaskInfo) {
  _ChkPtrRtnEx_(pTaskInfo, 1);
  // A task of another class has no amounts to read: it is dropped, not run.
  const CNoiseSetting* pNoiseSetting = SettingOf<CNoiseSetting>(pTaskInfo);
  return !pNoiseSetting || pNoiseSetting->IsInactive() ? 1 : 0;
}

// The prepared rectangle in the block's frame (empty: the whole block).
tagVxRECT PreparedRect(const PrepareInfo& prepare, const tagVxRECT& rectInImage) {
  if (!IsEmptyVxRect(prepare.rectTask)) return prepare.rectTask;
  return tagVxRECT{0, 0, rectInImage.right - rectInImage.left, rectInImage.bottom - rectInImage.top};
}

// A region of the prepared block is the same region of the image: the copy
// of the task data for `rect` has the image rectangle `Member` moved with it.
// The denoise object wants its output exactly as large as the rectangle it
// is given, so a region processed with the whole block's rectangle would be
// refused.
template <class TData, auto Member>
HRESULT RegionOf(const tagVxRECT& rect, BaseTaskData* pTaskData, BaseTaskData** ppOut) {
  _ChkPtrRtn_(pTaskData);
  _ChkPtrRtn_(ppOut);
  auto* pPrepared = dynamic_cast<TData*>(pTaskData);
  if (!pPrepared) return E_INVALIDARG;  // another processor's task data has no rectangle to move
  auto* pRegion = new (std::nothrow) TData(*pPrepared);
  _ChkPtrRtnNoMemory_(pRegion);
  const tagVxRECT& from = pPrepared->*Member;
  const int64_t left = from.left + rect.left - pPrepared->rectTask.left;
  const int64_t top = from.top + rect.top - pPrepared->rectTask.top;
  pRegion->*Member = tagVxRECT{left, top, left + rect.right - rect.left, top + rect.bottom - rect.top};
  pRegion->rectTask = rect;
  *ppOut = pRegion;
  return S_OK;
}

}  // namespace

// ---------------------------------------------------------------- noise

int CSetNoise::IsNoEffect(const CBaseTaskInfo* pTaskInfo) { return NoiseNoEffect(pTaskInfo); }

HRESULT CSetNoise::m_fnPrepareTask(const PrepareInfo& prepare, const CBaseTaskInfo* pTaskInfo,
                                   const tagPixelBuffer& input, BaseTaskData** ppTaskData) {
  DebugMsg("INTERFACE: %s%s", "HRESULT CSetNoise::m_fnPrepareTask()", "() entry");
  _ChkPtrRtn_(pTaskInfo);
  _ChkPtrRtn_(ppTaskData);
  auto* pDenoiseTaskData = new (std::nothrow) DenoiseTaskData();
  *ppTaskData = pDenoiseTaskData;
  _ChkPtrRtnNoMemory_(pDenoiseTaskData);
  pDenoiseTaskData->rectROI = BlockRectInImage(prepare);
  pDenoiseTaskData->rectTask = PreparedRect(prepare, pDenoiseTaskData->rectROI);
  DebugMsg("INTERFACE: %s%s", "HRESULT CSetNoise::m_fnPrepareTask()", "() end");
  return S_OK;
}

HRESULT CSetNoise::m_fnROI_ConvertTaskData(const tagVxRECT& rect, BaseTaskData* pTaskData, BaseTaskData** ppOut) {
  return RegionOf<DenoiseTaskData, &DenoiseTaskData::rectROI>(rect, pTaskData, ppOut);
}

HRESULT CSetNoise::m_fnProcessTask(const CBaseTaskInfo* pTaskInfo, BaseTaskData* pTaskData, tagPixelBuffer&,
                                   tagPixelBuffer& pixelBufferOut) {
  DebugMsg("INTERFACE: %s%s", "HRESULT CSetNoise::m_fnProcessTask()", "() entry");
  _ChkPtrRtn_(m_pProcessor);
  _ChkPtrRtn_(pTaskInfo);
  _ChkPtrRtn_(pTaskData);
  const CNoiseSetting* pNoiseSetting = SettingOf<CNoiseSetting>(pTaskInfo);
  auto* pDenoiseTaskData = dynamic_cast<DenoiseTaskData*>(pTaskData);
  // A task of another class or another processor's task data would be read
  // as a setting and a rectangle they do not have.
  if (!pNoiseSetting || !pDenoiseTaskData) return E_INVALIDARG;
  const HRESULT hr = m_pProcessor->NoiseRemove(pixelBufferOut, pDenoiseTaskData->rectROI, *pNoiseSetting);
  if (hr < 0) {
    DebugMsg("[Assert] m_pProcessor->NoiseRemove( pixelBufferOut, pDenoiseTaskData->rectROI, *pNoiseSetting ) , "
             "Error! hr=%x",
             static_cast<unsigned>(hr));
    return hr;
  }
  DebugMsg("INTERFACE: %s%s", "HRESULT CSetNoise::m_fnProcessTask()", "() end");
  return S_OK;
}

HRESULT CSetNoise::m_fnRelaseTaskData(BaseTaskData* pTaskData) {
  _ChkPtrRtn_(pTaskData);
  delete pTaskData;
  return S_OK;
}

int CSetNoiseMask::IsNoEffect(const CBaseTaskInfo* pTaskInfo) {
  return NoEffectOf<CMaskNoiseSettingArray>(
      m_pProcessor, pTaskInfo,
      [](const CMaskNoiseSettingArray& s) { return CVxNoiseRemove::IsMaskNoiseNoEffect(s.vecCNoiseSetting); },
      SkipAnswers{1, 1});
}

int CSetNoiseMask::GetNeighborSize(const ImageSourceInfo& source, const CBaseTaskInfo*) {
  _ChkPtrRtnEx_(m_pProcessor, 0);
  int nWidth = 0, nHeight = 0;
  ImageSize(source, nWidth, nHeight);
  return m_pProcessor->GetNeighborSize(nWidth, nHeight);
}

HRESULT CSetNoiseMask::m_fnProcessTask(const CBaseTaskInfo* pTaskInfo, BaseTaskData* pTaskData, tagPixelBuffer&,
                                       tagPixelBuffer& pixelBufferOut) {
  return RunPerMaskCall<CMaskNoiseSettingArray>(
      "HRESULT CSetNoiseMask::m_fnProcessTask()", m_pProcessor, pTaskInfo, pTaskData,
      [](const CMaskNoiseSettingArray& s) { return s.vecCNoiseSetting.size(); },
      [&](const CMaskNoiseSettingArray& maskNoise, const MaskTaskData& maskData) {
        const HRESULT hr = m_pProcessor->MaskNoiseRemove(pixelBufferOut, maskData.nBlockIndex, maskData.pMaskArray,
                                                         maskNoise.vecCNoiseSetting);
        if (hr < 0)
          DebugMsg("[Assert] m_pProcessor->MaskNoiseRemove( pixelBufferOut, pTaskData->nBlockIndex, "
                   "pMaskTaskData->pMaskArray, pMaskNoise->vecCNoiseSetting ) , Error! hr=%x",
                   static_cast<unsigned>(hr));
        return hr;
      });
}

int CInternalNoiseInfo::IsNoEffect(const CBaseTaskInfo* pTaskInfo) { return NoiseNoEffect(pTaskInfo); }

HRESULT CInternalNoiseInfo::m_fnProcessTask(const CBaseTaskInfo* pTaskInfo, BaseTaskData*,
                                            tagPixelBuffer& PixelBufferIn, tagPixelBuffer&) {
  DebugMsg("INTERFACE: %s%s", "HRESULT CInternalNoiseInfo::m_fnProcessTask()", "() entry");
  _ChkPtrRtn_(PixelBufferIn.pBuffer);
  _ChkPtrRtn_(m_pProcessor);
  _ChkPtrRtn_(pTaskInfo);
  // A task of another class would be read as a noise setting it is not.
  const CNoiseSetting* pNoiseInfoSetting = SettingOf<CNoiseSetting>(pTaskInfo);
  if (!pNoiseInfoSetting) return E_INVALIDARG;
  const HRESULT hr = m_pProcessor->PreProcessNoiseInfo(PixelBufferIn, *pNoiseInfoSetting);
  if (hr < 0) {
    DebugMsg("[Assert] m_pProcessor->PreProcessNoiseInfo( PixelBufferIn, *pNoiseInfoSetting ) , Error! hr=%x",
             static_cast<unsigned>(hr));
    return hr;
  }
  DebugMsg("INTERFACE: %s%s", "HRESULT CInternalNoiseInfo::m_fnProcessTask()", "() end");
  return S_OK;
}

HRESULT CInternalReleaseDenoise::ReleaseDenoise() {
  return Forward(m_pProcessor, "HRESULT CInternalReleaseDenoise::ReleaseDenoise()",
                 "[Assert] m_pProcessor->ReleaseDenoise() , Error! hr=%x",
                 [](CVxNoiseRemove& noise) { return noise.ReleaseDenoise(); });
}

// ---------------------------------------------------------------- video engine state

HRESULT CCreateGosmerInstProcessor::CreateGosmerInst(EFFECT_VERSION eEffectVersion) {
  return Forward(m_pProcessor, "HRESULT CCreateGosmerInstProcessor::CreateGosmerInst(EFFECT_VERSION)",
                 "[Assert] m_pProcessor->CreateGosmerInstance(eEffectVersion) , Error! hr=%x",
                 [eEffectVersion](CGosmerControl& control) { return control.CreateGosmerInstance(eEffectVersion); });
}

HRESULT CGosmertSettingProcessor::SetGosmerProperty(const CGosmerProertySetting& gosmerSetting) {
  return Forward(m_pProcessor, "HRESULT CGosmertSettingProcessor::SetGosmerProperty(CGosmerProertySetting&)",
                 "[Assert] m_pProcessor->SetGosmerProperty(gosmerSetting) , Error! hr=%x",
                 [&gosmerSetting](CGosmerControl& control) { return control.SetGosmerProperty(gosmerSetting); });
}

HRESULT CGosmertSettingProcessor::RunStateTask(const CBaseTaskInfo& task) {
  const CGosmerProertySetting* pGosmerSetting = SettingOf<CGosmerProertySetting>(&task);
  _ChkPtrRtn_(pGosmerSetting);
  return SetGosmerProperty(*pGosmerSetting);
}

HRESULT CNewSegmentProcessor::SetNewSegment() {
  return Forward(m_pProcessor, "HRESULT CNewSegmentProcessor::SetNewSegment()",
                 "[Assert] m_pProcessor->SetNewSegment() , Error! hr=%x",
                 [](CGosmerControl& control) { return control.SetNewSegment(); });
}

// ---------------------------------------------------------------- HDR

// The record keeps the picture's size: one made for another size is made
// again at the new one (the pool replaces the old record). A record kept at
// its first size would have every later picture of another size copied into
// the wrong rows, or refused.
HRESULT CSetHDRInfo::GenerateEffectData(CBaseEffectSetting*, CBaseEffectData*& pData, int nWidth, int nHeight) {
  auto* pInfo = dynamic_cast<CHDRInfoData*>(pData);
  if (!pInfo || pInfo->pixelBuf.nWidth != nWidth || pInfo->pixelBuf.nHeight != nHeight)
    pData = new (std::nothrow) CHDRInfoData(nWidth, nHeight);
  _ChkPtrRtn_(pData);
  return S_OK;
}

HRESULT CSetHDRInfo::m_fnProcessTask(const CBaseTaskInfo*, BaseTaskData* pTaskData, tagPixelBuffer& input,
                                     tagPixelBuffer&) {
  DebugMsg("INTERFACE: %s%s", "HRESULT CSetHDRInfo::m_fnProcessTask()", "() entry");
  _ChkPtrRtn_(m_pProcessor);
  _ChkPtrRtn_(pTaskData);
  CHDRInfoData* pHDRInfoData = DataOf<CHDRInfoData>(pTaskData, CHDRInfoSetting::kSettingID);
  _ChkPtrRtn_(pHDRInfoData);
  _ChkPtrRtnNoMemory_(pHDRInfoData->pixelBuf.pBuffer);
  _ChkPtrRtn_(input.pBuffer);  // a device-only block has no host rows to copy
  // Only a whole picture can be copied; a smaller input is never read past.
  const tagPixelBuffer& to = pHDRInfoData->pixelBuf;
  if (input.nWidth < to.nWidth || input.nHeight < to.nHeight || input.nStride < 4 * to.nWidth) return E_INVALIDARG;
  for (int y = 0; y < to.nHeight; ++y)
    std::memcpy(to.pBuffer + static_cast<ptrdiff_t>(y) * to.nStride,
                input.pBuffer + static_cast<ptrdiff_t>(y) * input.nStride, sizeof(PIXEL) * 4 * to.nWidth);
  DebugMsg("INTERFACE: %s%s", "HRESULT CSetHDRInfo::m_fnProcessTask()", "() end");
  return S_OK;
}

int CSetHDR::IsNoEffect(const CBaseTaskInfo* pTaskInfo) {
  _ChkPtrRtnEx_(pTaskInfo, 1);
  // A task of another class has no HDR values to read: it is dropped, not run.
  const CHDRSetting* pHDRSetting = SettingOf<CHDRSetting>(pTaskInfo);
  return !pHDRSetting || pHDRSetting->IsNoEffect() ? 1 : 0;
}

int CSetHDR::GetNeighborSize(const ImageSourceInfo& source, const CBaseTaskInfo* pTaskInfo) {
  const CHDRSetting* pHDRSetting = SettingOf<CHDRSetting>(pTaskInfo);
  if (!m_pProcessor || !pHDRSetting) return 0;
  int nWidth = 0, nHeight = 0;
  ImageSize(source, nWidth, nHeight);
  return m_pProcessor->GetNeighborSize(*pHDRSetting, nWidth, nHeight);
}

HRESULT CSetHDR::GenerateEffectData(CBaseEffectSetting* pSetting, CBaseEffectData*& pData, int, int) {
  _ChkPtrRtn_(pSetting);
  _ChkPtrRtn_(m_pLinkInputData);
  // Pooled data of another kind is not re-pointed (its fields would be
  // written as a link they are not): a record of this kind replaces it.
  auto* pEffectData = dynamic_cast<CHDRData*>(pData);
  if (!pEffectData) pEffectData = new (std::nothrow) CHDRData();
  _ChkPtrRtnNoMemory_(pEffectData);
  pEffectData->pHDRInfoData = m_pLinkInputData;
  pData = pEffectData;
  return S_OK;
}

HRESULT CSetHDR::m_fnPrepareTask(const PrepareInfo& prepare, const CBaseTaskInfo* pTaskInfo, const tagPixelBuffer&,
                                 BaseTaskData** ppTaskData) {
  DebugMsg("INTERFACE: %s%s", "HRESULT CSetHDR::m_fnPrepareTask()", "() entry");
  _ChkPtrRtn_(pTaskInfo);
  _ChkPtrRtn_(ppTaskData);
  auto* pTaskData = new (std::nothrow) RegionTaskData();
  *ppTaskData = pTaskData;
  _ChkPtrRtnNoMemory_(pTaskData);
  ImageSize(prepare.imageSourceInfo, pTaskData->nImgWidth, pTaskData->nImgHeight);
  pTaskData->curROI = BlockRectInImage(prepare);
  pTaskData->rectTask = PreparedRect(prepare, pTaskData->curROI);
  pTaskData->nBlockIndex = prepare.imageSourceInfo.nBlockIndex;
  DebugMsg("INTERFACE: %s%s", "HRESULT CSetHDR::m_fnPrepareTask()", "() end");
  return S_OK;
}

// The effect writes the result of the rectangle it is given into the output,
// so a region of the block carries that region's rectangle, not the block's.
HRESULT CSetHDR::m_fnROI_ConvertTaskData(const tagVxRECT& rect, BaseTaskData* pTaskData, BaseTaskData** ppOut) {
  return RegionOf<RegionTaskData, &RegionTaskData::curROI>(rect, pTaskData, ppOut);
}

HRESULT CSetHDR::m_fnProcessTask(const CBaseTaskInfo* pTaskInfo, BaseTaskData* pTaskData,
                                 tagPixelBuffer& PixelBufferIn, tagPixelBuffer& pixelBufferOut) {
  DebugMsg("INTERFACE: %s%s", "HRESULT CSetHDR::m_fnProcessTask()", "() entry");
  _ChkPtrRtn_(pTaskInfo);
  _ChkPtrRtn_(pTaskData);
  _ChkPtrRtn_(m_pProcessor);
  // A task of another class would be read as an HDR setting it is not.
  const CHDRSetting* pHDRSetting = SettingOf<CHDRSetting>(pTaskInfo);
  if (!pHDRSetting) return E_INVALIDARG;
  // Without the record or its information link the whole-image copy would
  // be read through null.
  CHDRData* pHDRData = DataOf<CHDRData>(pTaskData, CHDRSetting::kSettingID);
  _ChkPtrRtn_(pHDRData);
  _ChkPtrRtn_(pHDRData->pHDRInfoData);
  const HRESULT hr = m_pProcessor->SetHDREffect(PixelBufferIn, pixelBufferOut, *pHDRSetting, pTaskData->nImgWidth,
                                                pTaskData->nImgHeight, pTaskData->curROI,
                                                pHDRData->pHDRInfoData->pixelBuf);
  if (hr < 0) {
    DebugMsg("[Assert] m_pProcessor->SetHDREffect(PixelBufferIn, pixelBufferOut, pHDRSetting, nImgWidth, nImgHeight, "
             "curROI, pHDRData->pHDRInfoData->pixelBuf) , Error! hr=%x",
             static_cast<unsigned>(hr));
    return hr;
  }
  DebugMsg("INTERFACE: %s%s", "HRESULT CSetHDR::m_fnProcessTask()", "() end");
  return S_OK;
}
