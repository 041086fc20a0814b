/*
 * Runs colour replace and the two halves of colour splash, one block at a time. Replace checks its
 * arguments and hands the pixels straight to its effect. For splash, the analysis processor paints
 * a mask per mask key in its prepare step, then its process step copies the first of them into a
 * CColorsplashInfoData record. The splash processor reads such a record through m_pLinkInputData,
 * so the analysis has to have finished and the record has to be linked before the splash renders.
 */
#include "retouch/tasks/ColourProcessors.h"

#include <cstring>
#include <new>
#include <vector>

#include "BrushMaskRepaint.h"
#include "ColourCalls.h"
#include "SplashCalls.h"
#include "imaging/brush/BrushAdjustment.h"
#include "imaging/brush/BrushInfoContainer.h"
#include "retouch/tasks/TaskCaches.h"
#include "imaging/common/RetouchAssert.h"
#include "imaging/common/RetouchDebug.h"

namespace {
// Without a task, or with a task of another class, nothing is rendered.
constexpr SkipAnswers kReplaceSkips{1, 1};
}  // namespace

int CSetColorReplace::IsNoEffect(const CBaseTaskInfo* pTaskInfo) {
  return NoEffectOf<CColorReplaceSetting>(m_pProcessor, pTaskInfo, &CColorReplace::IsNoEffect, kReplaceSkips);
}

// The task data is only tested for null here; the effect never sees it. Finish turns any
// non-negative result into S_OK, so a success code with another value does not reach the caller.
HRESULT CSetColorReplace::m_fnProcessTask(const CBaseTaskInfo* pTaskInfo, BaseTaskData* pTaskData,
                                          tagPixelBuffer& input, tagPixelBuffer& output) {
  static const char kName[] = "CSetColorReplace::m_fnProcessTask";
  DebugMsg("INTERFACE: %s%s", kName, "() entry");
  _ChkPtrRtn_(m_pProcessor);
  _ChkPtrRtn_(pTaskData);
  _ChkPtrRtn_(pTaskInfo);
  // A task of another class would be read as a replace setting it is not.
  const CColorReplaceSetting* pColorReplaceSetting = SettingOf<CColorReplaceSetting>(pTaskInfo);
  if (!pColorReplaceSetting) return E_INVALIDARG;
  return colourcalls::Finish(
      kName, "m_pProcessor->ApplyColorReplace( PixelBufferIn, *pColorReplaceSetting, pixelBufferOut )",
      m_pProcessor->ApplyColorReplace(input, *pColorReplaceSetting, output));
}

// ---- colour splash ----

HRESULT CSetColorsplashInfo::GenerateEffectData(CBaseEffectSetting* pSetting, CBaseEffectData*& pData, int nWidth,
                                                int nHeight) {
  // Works from the same m_pLinkRecord whose mask data m_fnPrepareTask searches later.
  return splashcalls::GenerateAnalysisData<CColorsplashInfoData>(pSetting, pData, nWidth, nHeight, m_pLinkRecord);
}

namespace {

// Both answers are 1, so a splash without a usable setting counts as having no effect.
constexpr SkipAnswers kSplashSkips{1, 1};

// The dropper mask of the picked colour under the brush strokes.
struct SplashRepaintSteps {
  static constexpr bool kChecksNeedPrepare = true;
  static constexpr bool kLockBeforeKeepTest = true;

  // Both references are borrowed: the steps object lives on the stack of PrepareSplashMask and
  // must not outlast that call.
  CSetColorsplashInfo& self;
  const CColorsplashInfoSetting& setting;
  int nBlockIndex;

  // Returns null when the manager has no entry for this function and block, and also when the
  // entry is of another cache class. bChanged is filled by the manager, not here.
  ColorSplashInfoTaskCache* FindCache(const PrepareInfo& prepare, const tagPixelBuffer& input,
                                      signed char& bChanged) const {
    return dynamic_cast<ColorSplashInfoTaskCache*>(self.m_pDataCacheManager->GetCacheData(
        setting.eFunctionID, nBlockIndex, CacheRectOf(prepare, input), nullptr, bChanged));
  }
  // Fills the entry's own mask in place, with the same colour and tolerance that Generate uses, so
  // a kept mask and a fresh one agree for the same input.
  HRESULT RemakeCache(ColorSplashInfoTaskCache& cache, const tagPixelBuffer& input) const {
    const HRESULT hr = self.m_pProcessor->GenerateSplashMask(input, cache.dropperMask, setting.record.dropperColor,
                                                             setting.record.fTolerance);
    if (hr < 0) {
      // The kept dropper mask is not this setting's: the next render makes it again.
      self.m_pDataCacheManager->DeleteCacheData(setting.eFunctionID, nBlockIndex);
      DebugMsg("[Assert] m_pProcessor->GenerateSplashMask( input, pCache->dropperMask ) , Error! hr=%x",
               static_cast<unsigned>(hr));
    }
    // Only hr is used after the delete, because cache may then refer to an entry that is gone.
    return hr;
  }
  static const tagBufferData& CachedMask(const ColorSplashInfoTaskCache& cache) { return cache.dropperMask; }
  // The mask takes the size of the input block, not that of the whole image.
  static HRESULT LayOut(tagBufferData& mask, const tagPixelBuffer& input) {
    _ChkHrRtn_(splashcalls::LayOutBlockMask(mask, input.nWidth, input.nHeight));
    return S_OK;
  }
  // The flags are value-initialised: nothing is read from the brush container for a splash.
  static brushmask::PaintFlags ReadBrush(CBrushInfoContainer&, int) { return {}; }
  // Writes into the mask it is given and leaves the cache alone.
  HRESULT Generate(const tagPixelBuffer& input, tagBufferData& mask) const {
    const HRESULT hr =
        self.m_pProcessor->GenerateSplashMask(input, mask, setting.record.dropperColor, setting.record.fTolerance);
    if (hr < 0)
      DebugMsg("[Assert] m_pProcessor->GenerateSplashMask( input, mask ) , Error! hr=%x", static_cast<unsigned>(hr));
    return hr;
  }
};

}  // namespace

HRESULT CSetColorsplashInfo::PrepareSplashMask(const PrepareInfo& prepare, const CColorsplashInfoSetting& setting,
                                               MaskKey key, const tagPixelBuffer& input, MaskProperty& record) {
  SplashRepaintSteps steps{*this, setting, prepare.imageSourceInfo.nBlockIndex};
  return brushmask::Repaint(steps, "CSetColorsplashInfo [m_fnPrepareBrushMask]", prepare, key, input, record,
                            m_BrushAdjusterArray, m_pBrushInfoContainer, m_brushIndexLock);
}

HRESULT CSetColorsplashInfo::m_fnPrepareTask(const PrepareInfo& prepare, const CBaseTaskInfo* pTaskInfo,
                                             const tagPixelBuffer& input, BaseTaskData** ppTaskData) {
  static const char kName[] = "CSetColorsplashInfo::m_fnPrepareTask";
  MaskTaskData* pData = nullptr;
  // pData and m_pLinkRecord are dereferenced below without another test, so a success from this
  // call has to mean that both are usable.
  _ChkHrRtn_(splashcalls::OpenAnalysisPrepare(kName, prepare, pTaskInfo, m_pLinkRecord, ppTaskData, m_pProcessor,
                                              m_pDataCacheManager, pData));
  // A task of another class has no picked colour or tolerance to read.
  const CColorsplashInfoSetting* pSetting = SettingOf<CColorsplashInfoSetting>(pTaskInfo);
  if (!pSetting) return E_INVALIDARG;
  std::vector<std::pair<int, int>> keys;
  m_fnGetMaskKey(keys, pTaskInfo);
  // Having no keys is a success, and no mask array is allocated.
  if (keys.empty()) {
    DebugMsg("INTERFACE: %s%s", kName, "() end");
    return S_OK;
  }
  // The trailing parentheses value-initialise the array. A slot whose key is not held must keep
  // its null pBuffer, because m_fnProcessTask tests for exactly that.
  pData->pMaskArray = new (std::nothrow) tagBufferData[keys.size()]();
  _ChkPtrRtnNoMemory_(pData->pMaskArray);
  // The count is set only once the array exists, so it never promises slots that were not
  // allocated.
  pData->nMaskCount = static_cast<int>(keys.size());
  for (size_t i = 0; i < keys.size(); ++i) pData->pMaskArray[i].ePixelFormat = PIXEL_ARGB32;
  MaskData* pMaskData = m_pLinkRecord->pMaskData;
  const int nBlockIndex = prepare.imageSourceInfo.nBlockIndex;
  // Without the image's mask data, or for a block index past the cache's
  // maps, no key is held: the records stay empty, as for a missing key.
  if (!pMaskData || nBlockIndex < 0 || nBlockIndex >= kMaxMaskBlocks) {
    DebugMsg("INTERFACE: %s%s", kName, "() end");
    return S_OK;
  }
  // Each block has its own map. The test above leaves indices 0 to kMaxMaskBlocks - 1.
  auto& map = pMaskData->m_mapMasks[nBlockIndex];
  for (size_t i = 0; i < keys.size(); ++i) {
    auto it = map.find(keys[i]);
    // Skipping leaves slot i empty but keeps the numbering, so slot i still belongs to keys[i].
    if (it == map.end() || !it->second) continue;
    MaskProperty& record = *it->second;
    DebugMsg("CSetColorsplashInfo [m_fnPrepareBrushMask] MaskID: (%d)", keys[i].second);
    // The rectangle is set first because the repaint is handed this record.
    record.rectTask = prepare.rectTask;
    _ChkHrRtn_(PrepareSplashMask(prepare, *pSetting, keys[i], input, record));
    // Taken after the repaint, so the slot describes the mask as the repaint left it.
    pData->pMaskArray[i] = record.mask;
  }
  DebugMsg("INTERFACE: %s%s", kName, "() end");
  return S_OK;
}

// Neither pixel buffer is read or written; the result is the mask kept in the record.
HRESULT CSetColorsplashInfo::m_fnProcessTask(const CBaseTaskInfo* pTaskInfo, BaseTaskData* pTaskData,
                                             tagPixelBuffer& input, tagPixelBuffer& output) {
  static const char kName[] = "CSetColorsplashInfo::m_fnProcessTask";
  DebugMsg("INTERFACE: %s%s", kName, "() entry");
  _ChkPtrRtn_(m_pProcessor);
  _ChkPtrRtn_(pTaskData);
  _ChkPtrRtn_(pTaskInfo);
  _ChkPtrRtn_(m_pDataCacheManager);
  CColorsplashInfoData* pColorSplashInfoData = DataOf<CColorsplashInfoData>(pTaskData, CColorsplashInfoData::kSettingID);
  _ChkPtrRtn_(pColorSplashInfoData);
  const auto* pMaskTaskData = dynamic_cast<const MaskTaskData*>(pTaskData);
  // A first mask without pixels (its key was not held) has nothing to copy;
  // copying from null would crash.
  if (!pMaskTaskData || pMaskTaskData->nMaskCount < 1 || !pMaskTaskData->pMaskArray ||
      !pMaskTaskData->pMaskArray[0].pBuffer)
    return E_INVALIDARG;
  const tagBufferData& first = pMaskTaskData->pMaskArray[0];
  tagBufferData& kept = pColorSplashInfoData->mask;
  // The image's size changed since the data was made: it takes the new size
  // rather than refusing every later render.
  if (first.nWidth != kept.nWidth || first.nHeight != kept.nHeight || !kept.pBuffer) {
    // The order matters: the record takes the new size before its data is initialised again.
    pColorSplashInfoData->Relayout(first.nWidth, first.nHeight);
    _ChkHrRtn_(pColorSplashInfoData->InitEffectData());
  }
  // A single copy of all rows needs equal strides. With 400 bytes against 416, the second row
  // would land 16 bytes out of place, and each later row further still.
  if (first.nStride != kept.nStride) return E_INVALIDARG;
  // Widening before the multiplication avoids int overflow: a stride of 40000 and 60000 rows make
  // 2,400,000,000 bytes, more than a 32-bit int holds.
  std::memcpy(kept.pBuffer, first.pBuffer, static_cast<size_t>(kept.nStride) * static_cast<size_t>(kept.nHeight));
  DebugMsg("INTERFACE: %s%s", kName, "() end");
  return S_OK;
}

int CSetColorsplash::IsNoEffect(const CBaseTaskInfo* pTaskInfo) {
  // CHSVColorControl serves the analysis as well, so the splash asks its own no-effect test.
  return NoEffectOf<CColorsplashSetting>(m_pProcessor, pTaskInfo, &CHSVColorControl::IsColorSplashNoEffect,
                                         kSplashSkips);
}

HRESULT CSetColorsplash::m_fnPrepareTask(const PrepareInfo& prepare, const CBaseTaskInfo* pTaskInfo,
                                         const tagPixelBuffer& input, BaseTaskData** ppTaskData) {
  static const char kName[] = "CSetColorsplash::m_fnPrepareTask";
  DebugMsg("INTERFACE: %s%s", kName, "() entry");
  _ChkPtrRtn_(pTaskInfo);
  _ChkPtrRtn_(ppTaskData);
  // The pointer is stored before it is tested, so the caller sees null when memory runs out. The
  // input is not needed, as the mask comes from the linked record.
  BaseTaskData* pData = new (std::nothrow) BaseTaskData;
  *ppTaskData = pData;
  if (!pData) return E_OUTOFMEMORY;
  // The process step reads the image size and curROI from this data, and this is the one place
  // here that fills it from the prepare info.
  splashcalls::TakeBlock(prepare, *pData);
  DebugMsg("INTERFACE: %s%s", kName, "() end");
  return S_OK;
}

HRESULT CSetColorsplash::m_fnProcessTask(const CBaseTaskInfo* pTaskInfo, BaseTaskData* pTaskData,
                                         tagPixelBuffer& input, tagPixelBuffer& output) {
  static const char kName[] = "CSetColorsplash::m_fnProcessTask";
  DebugMsg("INTERFACE: %s%s", kName, "() entry");
  _ChkPtrRtn_(pTaskInfo);
  _ChkPtrRtn_(pTaskData);
  _ChkPtrRtn_(m_pProcessor);
  // The record is borrowed from the linked analysis; an unlinked one ends the call before the
  // effect runs.
  const CColorsplashInfoData* pColorsplashInfoData = m_pLinkInputData;
  _ChkPtrRtn_(pColorsplashInfoData);
  // A task of another class would be read as a splash setting it is not.
  const CColorsplashSetting* pColorsplashSetting = SettingOf<CColorsplashSetting>(pTaskInfo);
  if (!pColorsplashSetting) return E_INVALIDARG;
  return colourcalls::Finish(kName,
                             "m_pProcessor->ApplyColorsplash_Brush( pixelBufferIn, pixelBufferOut, "
                             "*pColorsplashInfoData, *pColorsplashSetting, nImgWidth, nImgHeight, curROI )",
                             m_pProcessor->ApplyColorsplash_Brush(input, output, *pColorsplashInfoData,
                                                                  *pColorsplashSetting, pTaskData->nImgWidth,
                                                                  pTaskData->nImgHeight, pTaskData->curROI));
}
