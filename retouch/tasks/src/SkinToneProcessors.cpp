#include "retouch/tasks/SkinToneProcessors.h"
#include "TaskHelpers.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "BrushMaskRepaint.h"
#include "imaging/brush/BrushAdjustment.h"
#include "imaging/brush/BrushInfoContainer.h"
#include "imaging/common/RetouchAssert.h"
#include "retouch/tasks/TaskCaches.h"

namespace {

constexpr char kInfoPrepare[] = "HRESULT CSetSkinToneInfo::m_fnPrepareTask()";
constexpr char kInfoProcess[] = "HRESULT CSetSkinToneInfo::m_fnProcessTask()";
constexpr char kPrepare[] = "HRESULT CSetSkinTone::m_fnPrepareTask()";
constexpr char kProcess[] = "HRESULT CSetSkinTone::m_fnProcessTask()";

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};

// A LAB work buffer of the given size, freed with its holder.
struct LabBuffer {
  tagIntPixelBuffer lab;
  std::unique_ptr<int, FreeDeleter> pixels;
  HRESULT Allocate(int nWidth, int nHeight) {
    lab.nWidth = nWidth;
    lab.nHeight = nHeight;
    lab.nStride = 3 * nWidth;
    lab.nColorDepth = 16;
    lab.nChannelBoundary = 65535;
    const size_t count = static_cast<size_t>(3) * static_cast<size_t>(nWidth > 0 ? nWidth : 0) *
                         static_cast<size_t>(nHeight > 0 ? nHeight : 0);
    pixels.reset(static_cast<int*>(std::malloc((count ? count : 1) * sizeof(int))));
    lab.pBuffer = pixels.get();
    if (!lab.pBuffer) {
      DebugMsg("[Assert][_ChkPtrRtnNoMemory_] labInfoData.pBuffer is nullptr!");
      return E_OUTOFMEMORY;
    }
    return S_OK;
  }
};

// Held within int: a script's dropper may sit anywhere in int, and n near
// INT_MAX rounds past it in single precision.
int ScaledDropper(int n, float fScale) {
  const double v = static_cast<double>(n * fScale) + 0.5;
  if (!(v == v)) return 0;
  return static_cast<int>(std::clamp(v, -2147483648.0, 2147483647.0));
}

}  // namespace

// ---------------------------------------------------------------------------
// The analysis

HRESULT CSetSkinToneInfo::GenerateEffectData(CBaseEffectSetting*, CBaseEffectData*& pData, int nWidth,
                                             int nHeight) {
  if (!pData) pData = new (std::nothrow) CSkinToneInfoData(nWidth, nHeight);
  _ChkPtrRtn_(pData);
  return S_OK;
}

namespace {

// The soft skin mask of the dropper's colour under the brush strokes, which
// keep their own inverse and whole-mask flags.
struct SkinRepaintSteps {
  static constexpr bool kChecksNeedPrepare = false;
  static constexpr bool kLockBeforeKeepTest = false;

  CSetSkinToneInfo& self;
  const CSkinToneInfoSetting& setting;
  int nDropperX, nDropperY;

  SkinToneInfoTaskCache* FindCache(const PrepareInfo& prepare, const tagPixelBuffer&, signed char& bChanged) const {
    const ImageSourceInfo& source = prepare.imageSourceInfo;
    return dynamic_cast<SkinToneInfoTaskCache*>(self.m_pDataCacheManager->GetCacheData(
        setting.eFunctionID, source.nBlockIndex, source.rectGroupInput, nullptr, bChanged));
  }
  // A conversion or mask that failed is the preparation's failure: the
  // mask would otherwise be painted over unwritten pixels.
  HRESULT RemakeCache(SkinToneInfoTaskCache& cache, const tagPixelBuffer& input) const {
    const HRESULT hr = self.m_pProcessor->TransferRGBToLAB(input, cache.labInfoData);
    if (hr < 0) return hr;
    const HRESULT hrMask = self.m_pProcessor->GenerateSkinMask(cache.labInfoData, cache.mask, setting, input.nWidth,
                                                               input.nHeight, nDropperX, nDropperY);
    return hrMask < 0 ? hrMask : S_OK;
  }
  static const tagBufferData& CachedMask(const SkinToneInfoTaskCache& cache) { return cache.mask; }
  static HRESULT LayOut(tagBufferData& mask, const tagPixelBuffer& input) {
    return LayOutMaskBuffer(mask, PIXEL_GRAY8, 255, input.nWidth, input.nHeight);
  }
  static brushmask::PaintFlags ReadBrush(CBrushInfoContainer& brushes, int nMaskID) {
    tBrushSetting brush;  // not inverse where the store knows no such brush
    brushes.GetBrushSetting(nMaskID, brush);
    return {brush.bInverseMask != 0, true};
  }
  HRESULT Generate(const tagPixelBuffer& input, tagBufferData& mask) const {
    LabBuffer work;
    const HRESULT hr = work.Allocate(input.nWidth, input.nHeight);
    if (hr < 0) return hr;
    const HRESULT hrLab = self.m_pProcessor->TransferRGBToLAB(input, work.lab);
    if (hrLab < 0) return hrLab;
    const HRESULT hrMask =
        self.m_pProcessor->GenerateSkinMask(work.lab, mask, setting, input.nWidth, input.nHeight, nDropperX, nDropperY);
    return hrMask < 0 ? hrMask : S_OK;
  }
};

}  // namespace

HRESULT CSetSkinToneInfo::PrepareSkinMask(const PrepareInfo& prepare, const CSkinToneInfoSetting& setting,
                                          const tagPixelBuffer& input, std::pair<int, int> key,
                                          MaskProperty& record, int nDropperX, int nDropperY) {
  SkinRepaintSteps steps{*this, setting, nDropperX, nDropperY};
  return brushmask::Repaint(steps, "CSetSkinToneInfo [m_fnPrepareBrushMask]", prepare, key, input, record,
                            m_BrushAdjusterArray, m_pBrushInfoContainer, m_brushIndexLock);
}

HRESULT CSetSkinToneInfo::m_fnPrepareTask(const PrepareInfo& prepare, const CBaseTaskInfo* pTaskInfo,
                                          const tagPixelBuffer& input, BaseTaskData** ppTaskData) {
  taskhelpers::LogInterfaceEntry(kInfoPrepare);
  _ChkPtrRtn_(pTaskInfo);
  _ChkPtrRtn_(m_pLinkInputData);
  _ChkPtrRtn_(ppTaskData);
  _ChkPtrRtn_(m_pProcessor);
  _ChkPtrRtn_(m_pDataCacheManager);
  MaskTaskData* pData = nullptr;
  HRESULT hr = NewMaskTaskData(prepare, pTaskInfo, ppTaskData, pData);
  if (hr < 0) return hr;
  // A task of another class has no dropper or skin setting to read.
  const CSkinToneInfoSetting* pSetting = SettingOf<CSkinToneInfoSetting>(pTaskInfo);
  if (!pSetting) return E_INVALIDARG;
  const float fScale = prepare.imageSourceInfo.fImageScale;
  const int nDropperX = ScaledDropper(pSetting->m_skinToneSetting.nDropperX, fScale);
  const int nDropperY = ScaledDropper(pSetting->m_skinToneSetting.nDropperY, fScale);
  std::vector<std::pair<int, int>> keys;
  m_fnGetMaskKey(keys, pTaskInfo);
  if (keys.empty()) {
    taskhelpers::LogInterfaceEnd(kInfoPrepare);
    return S_OK;
  }
  pData->pMaskArray = new (std::nothrow) tagBufferData[keys.size()];
  if (!pData->pMaskArray) return E_OUTOFMEMORY;  // the count stays 0: no reader indexes a null array
  pData->nMaskCount = static_cast<int>(keys.size());
  const int nBlock = prepare.imageSourceInfo.nBlockIndex;
  // A block index past the cache's maps holds no key (it would read past the
  // array): its records stay empty, as for missing keys.
  if (nBlock >= 0 && nBlock < kMaxMaskBlocks) {
    auto& map = m_pLinkInputData->m_mapMasks[nBlock];
    for (size_t i = 0; i < keys.size(); ++i) {
      auto it = map.find(keys[i]);
      if (it == map.end()) continue;
      if (!it->second) return E_FAIL;  // an empty slot has no record to prepare into
      MaskProperty& record = *it->second;
      DebugMsg("CSetSkinToneInfo [m_fnPrepareBrushMask] MaskID: (%d)", keys[i].second);
      record.rectTask = prepare.rectTask;
      if (record.bNeedPrepare) {
        if ((hr = PrepareSkinMask(prepare, *pSetting, input, keys[i], record, nDropperX, nDropperY)) < 0) return hr;
        record.bNeedPrepare = false;
      }
      pData->pMaskArray[i] = record.mask;
    }
  }
  taskhelpers::LogInterfaceEnd(kInfoPrepare);
  return S_OK;
}

HRESULT CSetSkinToneInfo::m_fnProcessTask(const CBaseTaskInfo* pTaskInfo, BaseTaskData* pTaskData,
                                          tagPixelBuffer& input, tagPixelBuffer&) {
  taskhelpers::LogInterfaceEntry(kInfoProcess);
  _ChkPtrRtn_(m_pProcessor);
  _ChkPtrRtn_(pTaskData);
  _ChkPtrRtn_(pTaskInfo);
  _ChkPtrRtn_(m_pDataCacheManager);
  CSkinToneInfoData* pSkinToneInfoData = DataOf<CSkinToneInfoData>(pTaskData, CSkinToneInfoSetting::kSettingID);
  _ChkPtrRtn_(pSkinToneInfoData);
  const CSkinToneInfoSetting* pSetting = SettingOf<CSkinToneInfoSetting>(pTaskInfo);
  auto* pMaskTaskData = dynamic_cast<MaskTaskData*>(pTaskData);
  // Besides a missing mask: a task of another class has no setting for the
  // tables, and a first mask without pixels would be copied from null.
  if (!pSetting || !pMaskTaskData || pMaskTaskData->nMaskCount < 1 || !pMaskTaskData->pMaskArray ||
      !pMaskTaskData->pMaskArray[0].pBuffer)
    return E_INVALIDARG;
  // A mask of another size than the result's (the image was rendered at
  // another scale) gives the result that size: the kept result is never made
  // again, so refusing the mask would fail every later render at that scale.
  const tagBufferData& first = pMaskTaskData->pMaskArray[0];
  tagBufferData& mask = pSkinToneInfoData->mask;
  if (first.nWidth != mask.nWidth || first.nHeight != mask.nHeight) {
    const HRESULT hr = pSkinToneInfoData->ResizeMask(first.nWidth, first.nHeight);
    if (hr < 0) return hr;
  }
  if (first.nStride != mask.nStride || first.nHeight != mask.nHeight) return E_INVALIDARG;
  std::memcpy(mask.pBuffer, first.pBuffer, static_cast<size_t>(mask.nStride) * static_cast<size_t>(mask.nHeight));

  signed char bChanged = 0;
  auto* pCache = dynamic_cast<SkinToneInfoTaskCache*>(m_pDataCacheManager->GetCacheData(
      pTaskInfo->eFunctionID, 0, tagVxRECT{0, 0, mask.nWidth, mask.nHeight}, nullptr, bChanged));
  HRESULT hr;
  // A cache record whose LAB image was never made is not read through null;
  // the input is converted here instead.
  if (pCache && pCache->labInfoData.pBuffer) {
    hr = m_pProcessor->GenerateTableInfo(pCache->labInfoData, pSetting, pSkinToneInfoData);
  } else {
    LabBuffer work;
    if ((hr = work.Allocate(mask.nWidth, mask.nHeight)) < 0) return hr;
    m_pProcessor->TransferRGBToLAB(input, work.lab);
    hr = m_pProcessor->GenerateTableInfo(work.lab, pSetting, pSkinToneInfoData);
  }
  taskhelpers::LogInterfaceEnd(kInfoProcess);
  return hr;
}

// ---------------------------------------------------------------------------
// The effect

int CSetSkinTone::IsNoEffect(const CBaseTaskInfo* pTaskInfo) {
  return NoEffectOf<CSkinToneSetting>(m_pProcessor, pTaskInfo, &CMaskSkinToneAdjuster::IsNoEffect, SkipAnswers{1, 1});
}

int CSetSkinTone::GetNeighborSize(const ImageSourceInfo&, const CBaseTaskInfo* pTaskInfo) {
  _ChkPtrRtnEx_(m_pProcessor, 0);
  _ChkPtrRtnEx_(pTaskInfo, 0);
  const CSkinToneSetting* pSetting = SettingOf<CSkinToneSetting>(pTaskInfo);
  return pSetting ? CMaskSkinToneAdjuster::GetNeighborSize(0, 0, *pSetting) : 0;
}

HRESULT CSetSkinTone::m_fnPrepareTask(const PrepareInfo& prepare, const CBaseTaskInfo* pTaskInfo,
                                      const tagPixelBuffer&, BaseTaskData** ppTaskData) {
  taskhelpers::LogInterfaceEntry(kPrepare);
  _ChkPtrRtn_(pTaskInfo);
  _ChkPtrRtn_(ppTaskData);
  auto* pTaskData = new (std::nothrow) BaseTaskData();
  *ppTaskData = pTaskData;
  _ChkPtrRtnNoMemory_(pTaskData);
  const ImageSourceInfo& source = prepare.imageSourceInfo;
  pTaskData->nImgWidth = source.bUseChunk ? source.bufferDataChunk.nWidth : source.bufferData.nWidth;
  pTaskData->nImgHeight = source.bUseChunk ? source.bufferDataChunk.nHeight : source.bufferData.nHeight;
  pTaskData->nBlockIndex = prepare.imageSourceInfo.nBlockIndex;
  pTaskData->curROI = prepare.imageSourceInfo.rectGroupInput;
  taskhelpers::LogInterfaceEnd(kPrepare);
  return S_OK;
}

HRESULT CSetSkinTone::m_fnProcessTask(const CBaseTaskInfo* pTaskInfo, BaseTaskData* pTaskData,
                                      tagPixelBuffer& pixelBufferIn, tagPixelBuffer& pixelBufferOut) {
  taskhelpers::LogInterfaceEntry(kProcess);
  _ChkPtrRtn_(pTaskInfo);
  _ChkPtrRtn_(pTaskData);
  _ChkPtrRtn_(m_pProcessor);
  CSkinToneInfoData* pCSkinToneInfoData = m_pLinkInputData;
  _ChkPtrRtn_(pCSkinToneInfoData);
  // A task of another class would be read as a skin-tone setting it is not.
  const CSkinToneSetting* pSkinToneSetting = SettingOf<CSkinToneSetting>(pTaskInfo);
  if (!pSkinToneSetting) return E_INVALIDARG;
  const int nImgWidth = pTaskData->nImgWidth, nImgHeight = pTaskData->nImgHeight;
  const tagVxRECT& curROI = pTaskData->curROI;
  if (pSkinToneSetting->m_skinToneSetting.bShowMask) {
    m_pProcessor->ShowMask(pixelBufferIn, pixelBufferOut, pCSkinToneInfoData->mask, nImgWidth, nImgHeight, curROI);
  } else {
    const HRESULT hr = m_pProcessor->SkinToneLAB(pixelBufferIn, pixelBufferOut, *pCSkinToneInfoData,
                                                 *pSkinToneSetting, nImgWidth, nImgHeight, curROI);
    if (hr < 0) {
      DebugMsg("[Assert] m_pProcessor->SkinToneLAB( pixelBufferIn, pixelBufferOut, *pCSkinToneInfoData, "
               "*pSkinToneSetting, nImgWidth, nImgHeight, curROI ) , Error! hr=%x",
               static_cast<unsigned>(hr));
      return hr;
    }
  }
  taskhelpers::LogInterfaceEnd(kProcess);
  return S_OK;
}
