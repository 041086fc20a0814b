#include "retouch/tasks/WarpProcessors.h"

#include <cstdlib>
#include <new>

#include "retouch/effect/geometry/WarpData.h"
#include "retouch/effect/geometry/WarpingHandler.h"
#include "retouch/tasks/EffectDataPool.h"
#include "retouch/tasks/WarpCaches.h"

namespace {

// The one record a warp cache keeps, for the whole image.
WarpTaskCache* WarpCacheOf(IDataCacheAccess* pManager, _FUNCTION_ID id, int nIndex) {
  signed char bChanged = 0;
  return static_cast<WarpTaskCache*>(pManager->GetCacheData(id, nIndex, tagVxRECT{}, nullptr, bChanged));
}

// Keeps copies, so a later edit of the container's sets cannot change what
// the record says was used. An empty slot has nothing to copy (copying it
// would call through null).
void RecordWarpData(WarpTaskCache& cache, const WarpDataList& used) {
  cache.vecWarpData.clear();
  for (const auto& data : used) {
    if (!data) continue;
    std::shared_ptr<CBaseWarpData> copy(data->DeepCopy());
    if (copy) cache.vecWarpData.push_back(std::move(copy));
  }
}

}  // namespace

// ---------------------------------------------------------------------------

HRESULT CSetGenerateWarp::Init(void* pEffect) {
  m_pProcessor = static_cast<CWarpingHandler*>(pEffect);
  return S_OK;
}

int CSetGenerateWarp::IsNoEffect(const CBaseTaskInfo* pTaskInfo) {
  _ChkPtrRtnEx_(pTaskInfo, 1);
  _ChkPtrRtnEx_(m_pDataCacheManager, 1);
  WarpTaskCache* pCache = WarpCacheOf(m_pDataCacheManager, pTaskInfo->eFunctionID, 0);
  if (!pCache) {
    DebugMsg("[Assert][_ChkPtrRtn_] pCache is nullptr!");
    return 1;
  }
  if (!pCache->bGenerated) return 0;
  const CWarpGenerateSetting* pSetting = SettingOf<CWarpGenerateSetting>(pTaskInfo);
  // A task of another class is not read as a warp setting, and without the
  // handler there is nothing to compare or generate with: dropped, not run.
  if (!pSetting || pSetting->IsNoEffect()) return 1;
  if (!m_pProcessor) return 1;
  return m_pProcessor->IsMaskNeedUpdate(pSetting, pCache->vecWarpData) ? 0 : 1;
}

HRESULT CSetGenerateWarp::GenerateEffectData(CBaseEffectSetting*, CBaseEffectData*& pData, int nWidth, int nHeight) {
  auto* pWarpInfoData = dynamic_cast<CWarpInfoData*>(pData);
  if (!pData) {
    pWarpInfoData = new (std::nothrow) CWarpInfoData;
    if (!pWarpInfoData) {
      DebugMsg("[Assert][_ChkPtrRtnNoMemory_] pData is nullptr!");
      return E_OUTOFMEMORY;
    }
    pData = pWarpInfoData;
  }
  // Pooled data of another kind would be sized as a field it is not.
  if (!pWarpInfoData) return E_INVALIDARG;
  const HRESULT hr = pWarpInfoData->SizeField(nWidth, nHeight);
  if (hr < 0) {
    DebugMsg("[Assert][_ChkPtrRtnNoMemory_] pWarpInfoData->warpVectorData.pWarpVector is nullptr!");
    return hr;
  }
  return S_OK;
}

HRESULT CSetGenerateWarp::DoTask(const ImageSourceInfo& source, const tagVxRECT& rect, const CBaseTaskInfo* pTaskInfo,
                                 BaseTaskData* pTaskData, tagPixelBuffer& input, tagPixelBuffer& output,
                                 double* pdExeTime) {
  m_pCancel.store(source.pCancel, std::memory_order_relaxed);
  const HRESULT hr = CGlobalEffectTaskProcessor::DoTask(source, rect, pTaskInfo, pTaskData, input, output, pdExeTime);
  m_pCancel.store(nullptr, std::memory_order_relaxed);
  return hr;
}

HRESULT CSetGenerateWarp::m_fnProcessTask(const CBaseTaskInfo* pTaskInfo, BaseTaskData* pTaskData,
                                          tagPixelBuffer& input, tagPixelBuffer&) {
  DebugMsg("INTERFACE: %s%s", "CSetGenerateWarp::m_fnProcessTask", "() entry");
  _ChkPtrRtn_(m_pProcessor);
  _ChkPtrRtn_(pTaskData);
  auto* pWarpInfoData = dynamic_cast<CWarpInfoData*>(pTaskData->pEffectData);
  if (!pWarpInfoData) {
    DebugMsg("[Assert][_ChkPtrRtn_] pTaskData->pEffectData is nullptr!");
    return E_POINTER;
  }
  _ChkPtrRtn_(pTaskInfo);
  _ChkPtrRtn_(m_pDataCacheManager);
  // A task of another class would be read as a warp setting it is not.
  const CWarpGenerateSetting* pWarpGenerateSetting = SettingOf<CWarpGenerateSetting>(pTaskInfo);
  if (!pWarpGenerateSetting) return E_INVALIDARG;
  const HRESULT hr = m_pProcessor->GenerateWarpVector(input, pWarpInfoData, pWarpGenerateSetting,
                                                      m_pCancel.load(std::memory_order_relaxed));
  if (hr < 0) {
    DebugMsg("[Assert] m_pProcessor->GenerateWarpVector( PixelBufferIn, pWarpInfoData, pWarpGenerateSetting ) , "
             "Error! hr=%x",
             static_cast<unsigned>(hr));
    return hr;
  }
  if (WarpTaskCache* pCache = WarpCacheOf(m_pDataCacheManager, pTaskInfo->eFunctionID, 0)) {
    RecordWarpData(*pCache, pWarpInfoData->vecWarpData);
    pCache->bGenerated = true;
  }
  DebugMsg("INTERFACE: %s%s", "CSetGenerateWarp::m_fnProcessTask", "() end");
  return S_OK;
}

// ---------------------------------------------------------------------------

HRESULT CSetApplyWarp::Init(void* pEffect) {
  m_pProcessor = static_cast<CWarpingHandler*>(pEffect);
  return S_OK;
}

HRESULT CSetApplyWarp::LinkInputData(void* pData) {
  m_pEffectDataPool = static_cast<const CEffectDataPool*>(pData);
  return S_OK;
}

HRESULT CSetApplyWarp::UnlinkInputData() {
  m_pEffectDataPool = nullptr;
  return S_OK;
}

CWarpInfoData* CSetApplyWarp::FieldOf(const CBaseTaskInfo* pTaskInfo) const {
  if (!m_pEffectDataPool || !pTaskInfo) return nullptr;
  return dynamic_cast<CWarpInfoData*>(
      m_pEffectDataPool->GetEffectInfoData(pTaskInfo->eFunctionID, pTaskInfo->eEffectVersion));
}

int CSetApplyWarp::IsEqualTask(const CBaseTaskInfo* pA, const CBaseTaskInfo*) {
  if (!pA) {
    DebugMsg("[Assert][_ChkPtrRtnEx_] pTaskInfo1 is nullptr!");
    return 0;
  }
  _ChkPtrRtnEx_(m_pDataCacheManager, 0);
  // The linked field: the pool's information data of the task.
  CWarpInfoData* pField = FieldOf(pA);
  if (!pField) {
    DebugMsg("[Assert][_ChkPtrRtnEx_] m_pLinkInputData is nullptr!");
    return 0;
  }
  WarpTaskCache* pCache = WarpCacheOf(m_pDataCacheManager, pA->eFunctionID, 0);
  _ChkPtrRtnEx_(pCache, 0);
  const WarpDataList& linked = pField->vecWarpData;
  if (linked.size() != pCache->vecWarpData.size()) return 0;
  for (size_t i = 0; i < linked.size(); ++i) {
    // An empty slot on either side is a difference, not a call through null.
    if (!linked[i] || !pCache->vecWarpData[i] || !linked[i]->IsEqual(pCache->vecWarpData[i].get())) return 0;
  }
  return 1;
}

int CSetApplyWarp::IsNoEffect(const CBaseTaskInfo* pTaskInfo) {
  const CWarpInfoData* pField = FieldOf(pTaskInfo);
  return !pField || pField->vecWarpData.empty() ? 1 : 0;
}

HRESULT CSetApplyWarp::SetupTaskData(const ImageSourceInfo& source, tagPixelBuffer& input, const tagVxRECT& rect,
                                     const CBaseTaskInfo* pTaskInfo, BaseTaskData** ppTaskData) {
  _ChkPtrRtn_(pTaskInfo);
  _ChkPtrRtn_(m_pDataCacheManager);
  auto* pDataCache = dynamic_cast<CWarpApplyDataCache*>(m_pDataCacheManager->GetCacheObject(pTaskInfo->eFunctionID));
  _ChkPtrRtn_(pDataCache);
  HRESULT hrCopy = S_OK;
  tagPixelBuffer* pCached = pDataCache->GetPixelBuffer(hrCopy);
  if (!pCached) return hrCopy;
  tagPixelBuffer& cached = *pCached;
  // The step writes the block in place on the host: with the device on, the
  // block must be mapped as the base maps its input, or there is nothing to
  // write to.
  m_fnReallocateBuffer(input);
  // A region reads its part of the unwarped copy, converted in place.
  if (!IsEmptyVxRect(rect)) return PrepareInInputSpace(source, rect, pTaskInfo, cached, ppTaskData);
  PrepareInfo prepare;
  m_fnGeneratePrepareInfo(source, rect, prepare);
  const COLOR_SPACE eSpace = GetInputColorSpace();
  {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // A host buffer left in another colour space would be warped as if it
    // were in the working space: the failure ends the setup. A device-only
    // buffer has no host pixels to convert here.
    const HRESULT hr = m_fnColorSpace_ConvertPixelBuffer(cached, eSpace);
    if (hr < 0 && cached.pBuffer) return hr;
  }
  const HRESULT hr = m_fnColorSpace_ConvertPixelBuffer(input, eSpace);
  if (hr < 0 && input.pBuffer) return hr;
  m_fnReallocateBuffer(cached);
  return m_fnPrepareTask(prepare, pTaskInfo, cached, ppTaskData);
}

HRESULT CSetApplyWarp::m_fnPrepareTask(const PrepareInfo& prepare, const CBaseTaskInfo* pTaskInfo,
                                       const tagPixelBuffer& input, BaseTaskData** ppTaskData) {
  _ChkPtrRtn_(pTaskInfo);
  _ChkPtrRtn_(ppTaskData);
  _ChkPtrRtn_(m_pDataCacheManager);
  auto* pData = new (std::nothrow) ApplyWarpTaskData;
  *ppTaskData = pData;
  if (!pData) return E_OUTOFMEMORY;
  const ImageSourceInfo& source = prepare.imageSourceInfo;
  pData->pCache = WarpCacheOf(m_pDataCacheManager, pTaskInfo->eFunctionID, source.nBlockIndex);
  pData->pixelBufferRef = input;
  pData->rectROIOut = source.rectGroupOutput;
  return S_OK;
}

HRESULT CSetApplyWarp::m_fnProcessTask(const CBaseTaskInfo* pTaskInfo, BaseTaskData* pTaskData, tagPixelBuffer&,
                                       tagPixelBuffer& output) {
  DebugMsg("INTERFACE: %s%s", "CSetApplyWarp::m_fnProcessTask", "() entry");
  _ChkPtrRtn_(pTaskInfo);
  _ChkPtrRtn_(pTaskData);
  CWarpInfoData* pField = FieldOf(pTaskInfo);
  if (!pField) {
    DebugMsg("[Assert][_ChkPtrRtn_] m_pLinkInputData is nullptr!");
    return E_POINTER;
  }
  _ChkPtrRtn_(m_pProcessor);
  _ChkPtrRtn_(m_pDataCacheManager);
  auto* pApplyWarpTaskData = dynamic_cast<ApplyWarpTaskData*>(pTaskData);
  if (!pApplyWarpTaskData) return E_INVALIDARG;  // task data another processor made has no source reference
  const HRESULT hr = m_pProcessor->ApplyWarp(pApplyWarpTaskData->pixelBufferRef, output, pField,
                                             pApplyWarpTaskData->rectROIOut);
  if (hr < 0) {
    DebugMsg("[Assert] m_pProcessor->ApplyWarp( pApplyWarpTaskData->pixelBufferRef, pixelBufferOut, pWarpInfoData, "
             "pApplyWarpTaskData->rectROIOut ) , Error! hr=%x",
             static_cast<unsigned>(hr));
    return hr;
  }
  if (pApplyWarpTaskData->pCache) RecordWarpData(*pApplyWarpTaskData->pCache, pField->vecWarpData);
  CBaseDataCache* pCacheObject = m_pDataCacheManager->GetCacheObject(pTaskInfo->eFunctionID);
  if (auto* pDataCache = dynamic_cast<CWarpApplyDataCache*>(pCacheObject)) pDataCache->BlockDone();
  DebugMsg("INTERFACE: %s%s", "CSetApplyWarp::m_fnProcessTask", "() end");
  return S_OK;
}

// ---------------------------------------------------------------------------

HRESULT ReleaseWarpCaches(IDataCacheAccess* m_pDataCacheManager) {
  if (!m_pDataCacheManager) {
    DebugMsg("[Assert][_ChkPtrRtn_] pImage->m_pDataCacheManager is nullptr!");
    return E_POINTER;
  }
  for (_FUNCTION_ID id : {FUNCTION_SET_GENERATE_WARP, FUNCTION_SET_APPLY_WARP})
    if (CBaseDataCache* pCache = m_pDataCacheManager->GetCacheObject(id)) pCache->ReleaseCacheData();
  // An emptied record that still said "generated" would match the emptied
  // history, so the field of the cleared warps would go on being applied:
  // the next information run regenerates instead.
  if (WarpTaskCache* pGenerated = WarpCacheOf(m_pDataCacheManager, FUNCTION_SET_GENERATE_WARP, 0))
    pGenerated->bGenerated = false;
  return S_OK;
}
