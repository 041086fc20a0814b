// The master image's side of mask information and detections: which image
// objects receive a record, a clear or a detection.
#include <cstdlib>
#include <memory>
#include <new>

#include "retouch/pipeline/MasterImage.h"
#include "retouch/common/RetouchAssert.h"
#include "retouch/Effect/geometry/WarpingContainer.h"
#include "retouch/vocabulary/TaskInfo.h"

namespace {

bool IsWarpKind(int kind) { return kind == FUNCTION_EFFECTINFO_WARPMASK || kind == FUNCTION_EFFECTINFO_MESHDATA; }

}  // namespace

HRESULT CMasterImage::AddWarpInfo(BaseMaskInfo* pMaskInfo) {
  CWarpingContainer* pContainer = m_Property.ptrWarpingContainer.get();
  _ChkPtrRtn_(pContainer);
  if (pMaskInfo->InfoType == FUNCTION_EFFECTINFO_MESHDATA) {
    auto* pMesh = dynamic_cast<MeshDataInfo*>(pMaskInfo);
    _ChkPtrRtn_(pMesh);
    return pContainer->AddMeshData(pMesh->meshData);
  }
  auto* pLiquify = dynamic_cast<LiquifyMaskInfo*>(pMaskInfo);
  _ChkPtrRtn_(pLiquify);
  return pContainer->AddLiquifyData(pLiquify->liquifyData);
}

HRESULT CMasterImage::ClearWarpInfo(BaseMaskClearInfo* pMaskClearInfo) {
  CWarpingContainer* pContainer = m_Property.ptrWarpingContainer.get();
  _ChkPtrRtn_(pContainer);
  if (pMaskClearInfo->effectID == FUNCTION_EFFECTINFO_MESHDATA) {
    auto* pMesh = dynamic_cast<MeshMaskClearInfo*>(pMaskClearInfo);
    _ChkPtrRtn_(pMesh);
    return pContainer->ClearMeshData(pMesh->nMaskID);
  }
  auto* pLiquify = dynamic_cast<LiquifyMaskClearInfo*>(pMaskClearInfo);
  _ChkPtrRtn_(pLiquify);
  _ChkPtrRtn_(pLiquify->pLiquifyPointSetting);
  return pContainer->ClearLiquifyData(*pLiquify->pLiquifyPointSetting);
}

HRESULT CMasterImage::AddEffectInfo(long long lBufferID, BaseMaskInfo* pMaskInfo) {
  _ChkPtrRtn_(pMaskInfo);
  if (!HasWarpingContainer()) return E_POINTER;
  const int kind = pMaskInfo->InfoType;
  // Mesh and liquify data belong to the picture, not to one buffer.
  if (IsWarpKind(kind)) return AddWarpInfo(pMaskInfo);
  std::shared_ptr<CImage> pImage = GetImage(lBufferID);
  const bool bFace = kind == FUNCTION_EFFECTINFO_FEATUREPOINTS;
  if (!pImage) {
    if (bFace) {
      DebugMsg("[Assert][_ChkPtrRtn_] pImage is nullptr!");
      return E_POINTER;
    }
    DebugMsg("Image_AddEffectInfo Buffer ID: (%d) fail..", static_cast<int>(lBufferID));
    return E_INVALIDARG;
  }
  _ChkHrRtn_(pImage->AddMaskInfo(pMaskInfo));
  if (kind != FUNCTION_EFFECTINFO_BMASK && kind != FUNCTION_EFFECTINFO_COMPMASK && !bFace) return S_OK;
  std::shared_ptr<CImage> pInfoImage;
  {
    std::lock_guard<std::recursive_mutex> lock(m_mutexMaster);
    CreateInfoImage();
    pInfoImage = m_ptrInfoImage;
  }
  if (!pInfoImage) {
    if (bFace) {
      DebugMsg("[Assert][_ChkPtrRtn_] pInfoImage is nullptr!");
      return E_POINTER;
    }
    DebugMsg("Image_AddEffectInfo Buffer ID: (%d) fail..", static_cast<int>(lBufferID));
    return E_INVALIDARG;
  }
  _ChkHrRtn_(pInfoImage->AddMaskInfo(pMaskInfo));
  return S_OK;
}

HRESULT CMasterImage::ClearEffectInfo(long long lBufferID, BaseMaskClearInfo* pMaskClearInfo) {
  _ChkPtrRtn_(pMaskClearInfo);
  if (!HasWarpingContainer()) return E_POINTER;
  const int kind = pMaskClearInfo->effectID;
  if (IsWarpKind(kind)) return ClearWarpInfo(pMaskClearInfo);
  std::shared_ptr<CImage> pImage;
  if (kind == FUNCTION_EFFECTINFO_BMASK) {
    auto* pBrushClearInfo = dynamic_cast<BrushMaskClearInfo*>(pMaskClearInfo);
    _ChkPtrRtn_(pBrushClearInfo);
    if (pBrushClearInfo->bUseInfoMask) {
      std::lock_guard<std::recursive_mutex> lock(m_mutexMaster);
      CreateInfoImage();
      pImage = m_ptrInfoImage;
    } else {
      pImage = GetImage(lBufferID);
    }
    _ChkPtrRtn_(pImage);
    _ChkHrRtn_(pImage->ClearEffectInfo(pBrushClearInfo->effectID, pBrushClearInfo));
    return S_OK;
  }
  if (kind != FUNCTION_EFFECTINFO_GMASK && kind != FUNCTION_EFFECTINFO_RAWMASK && kind != FUNCTION_EFFECTINFO_EMASK &&
      kind != FUNCTION_EFFECTINFO_CIRCLEMASK && kind != FUNCTION_EFFECTINFO_LINEARMASK)
    return E_INVALIDARG;
  pImage = GetImage(lBufferID);
  _ChkPtrRtn_(pImage);
  _ChkHrRtn_(pImage->ClearEffectInfo(pMaskClearInfo->effectID, pMaskClearInfo));
  return S_OK;
}

HRESULT CMasterImage::ClearEffectInfo(long long lBufferID, _FUNCTION_ID effectID, void* pParam) {
  if (!HasWarpingContainer()) return E_POINTER;
  CWarpingContainer* pContainer = m_Property.ptrWarpingContainer.get();
  if (effectID == FUNCTION_EFFECTINFO_WARPMASK) {
    _ChkPtrRtn_(pParam);
    const tagLiquifyPointSetting liquifySetting = *static_cast<const tagLiquifyPointSetting*>(pParam);
    _ChkHrRtn_(pContainer->ClearLiquifyData( liquifySetting ));
    return S_OK;
  }
  if (effectID == FUNCTION_EFFECTINFO_MESHDATA) {
    _ChkPtrRtn_(pParam);
    const int nMaskID = *static_cast<const int*>(pParam);
    _ChkHrRtn_(pContainer->ClearMeshData( nMaskID ));
    return S_OK;
  }
  std::shared_ptr<CImage> pImage = GetImage(lBufferID);
  if (!pImage) return S_OK;
  _ChkHrRtn_(pImage->ClearEffectInfo( effectID, pParam ));
  return S_OK;
}

HRESULT CMasterImage::ClearAllEffectInfo(long long lBufferID) {
  std::shared_ptr<CImage> pImage = GetImage(lBufferID);
  CWarpingContainer* pContainer = m_Property.ptrWarpingContainer.get();
  if (!pImage || !pContainer) {
    DebugMsg("Image_ClearAllEffectInfo Buffer ID: (%d) fail..", static_cast<int>(lBufferID));
    return E_INVALIDARG;
  }
  pImage->ClearAllEffectInfo();
  // The whole warp history goes; the fields the image generated and applied
  // from it must not be taken as current.
  pContainer->ClearAllWarpData();
  pImage->ReleaseWarpCaches();
  return S_OK;
}

bool CMasterImage::HasWarpingContainer() const {
  if (m_Property.ptrWarpingContainer) return true;
  DebugMsg("[Assert][_ChkPtrRtn_] m_ptrWarpingContainer is nullptr!");
  return false;
}

HRESULT CMasterImage::QueryMeshCtrlTable(MeshTable& meshTable) {
  if (!HasWarpingContainer()) return E_POINTER;
  return m_Property.ptrWarpingContainer->QueryMeshCtrlTable(meshTable.nWarpMaskID, meshTable.nColumns,
                                                            meshTable.nRows, meshTable.pMeshPoints);
}

HRESULT CMasterImage::QueryValidMeshPoint(int nWarpMaskID, int nRadius, tagMeshPoint& meshPoint) {
  if (!HasWarpingContainer()) return E_POINTER;
  return m_Property.ptrWarpingContainer->QueryValidMeshPoint(nWarpMaskID, nRadius, meshPoint);
}

HRESULT CMasterImage::QueryEnableAddMeshPoint(int nWarpMaskID, int nRadius, const tagMeshPoint& meshPoint,
                                              bool& bIsEnable) {
  if (!HasWarpingContainer()) return E_POINTER;
  return m_Property.ptrWarpingContainer->QueryEnableAddMeshPoint(nWarpMaskID, nRadius, meshPoint, bIsEnable);
}

// ---- detections ----------------------------------------------------------------------

HRESULT CMasterImage::Detect_AutoDefringe(long long lBufferID, tagTaskInfo& taskInfo) {
  std::shared_ptr<CImage> pImage = GetImage(lBufferID);
  if (!pImage) return E_INVALIDARG;
  return pImage->DetectAutoDefringe(taskInfo);
}

HRESULT CMasterImage::Detect_AutoDenoise(long long lBufferID, tagTaskInfo& taskInfo) {
  std::shared_ptr<CImage> pImage = GetImage(lBufferID);
  if (!pImage) return E_INVALIDARG;
  return pImage->DetectAutoDenoise(taskInfo);
}

HRESULT CMasterImage::Detect_AutoSaturation(long long lBufferID, tagTaskInfo& taskInfo) {
  return DetectOnReducedCopy(lBufferID, taskInfo, &CImage::DetectAutoSaturation);
}

HRESULT CMasterImage::Detect_AutoTone(long long lBufferID, tagTaskInfo& taskInfo) {
  return DetectOnReducedCopy(lBufferID, taskInfo, &CImage::DetectAutoTone);
}

HRESULT CMasterImage::Detect_ColorTemperature(long long lBufferID, tagTaskInfo& taskInfo) {
  return DetectOnReducedCopy(lBufferID, taskInfo, &CImage::DetectColorTemperature);
}

HRESULT CMasterImage::DetectOnReducedCopy(long long lBufferID, tagTaskInfo& taskInfo,
                                          HRESULT (CImage::*pfnDetect)(tagTaskInfo&)) {
  std::shared_ptr<CImage> pImage = GetImage(lBufferID);
  if (!pImage) return E_INVALIDARG;
  const ImageSourceInfo imageinfo = m_Property.b360Mode ? pImage->GetSourceInfoOri() : pImage->GetSourceInfo();
  std::unique_ptr<CImage> detect(new (std::nothrow) CImage());
  if (!detect) {
    DebugMsg("Cannot create CImage structure, Ran out of memory !!!");
    return E_OUTOFMEMORY;
  }
  ImageProperty source;
  source.bBufferChunk = imageinfo.bUseChunk;
  source.bufferData = imageinfo.bufferData;
  source.bufferDataChunk = imageinfo.bufferDataChunk;
  tagBufferData reduced;
  BYTE* block = nullptr;
  HRESULT hr = MakeReducedCopy(source, reduced, block);
  if (hr < 0) {
    std::free(block);
    return hr;
  }
  ImageProperty property;
  property.pEffectHandler = m_Property.pEffectHandler;
  property.pImageAnalyzer = m_Property.pImageAnalyzer;
  property.ptrWarpingContainer = m_Property.ptrWarpingContainer;
  property.lImageID = m_Property.lImageID;
  property.retouchSetting = m_Property.retouchSetting;
  property.fScale = m_Property.fScale;
  property.pEffectDataPool = m_Property.pEffectDataPool;
  property.bufferData = reduced;
  property.masterBufferData = m_MasterBufferData;
  hr = detect->Initialize(&property);
  if (hr >= 0) {
    for (const auto& task : pImage->GetTaskInfos()) detect->PushTask(task);
    hr = ((*detect).*pfnDetect)(taskInfo);
  }
  detect.reset();
  std::free(block);
  return hr;
}
