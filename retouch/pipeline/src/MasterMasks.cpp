// The master image's side of mask information and detections: which image
// objects receive a record, a clear or a detection.
#include <cstdlib>
#include <memory>
#include <new>

#include "retouch/pipeline/MasterImage.h"
#include "imaging/common/RetouchAssert.h"
#include "retouch/tasks/RenderSteps.h"
#include "retouch/vocabulary/TaskInfo.h"

namespace {

// Whether a record, a clear or an identifier of the kind is the picture's.
bool IsPictureKind(int kind) {
  const MasterRecords& records = AllMasterRecords();
  // Without a pfnTakes entry no kind counts as the picture's, and everything goes to the image
  // objects.
  return records.pfnTakes && records.pfnTakes(kind);
}

}  // namespace

// Sends a record to one of two places. Picture kinds go to the master states and never look at the
// buffer ID. Other kinds go to the registered object, and brush masks, component masks and feature
// points also to the info image, whose tasks run before the object's render.
HRESULT CMasterImage::AddEffectInfo(long long lBufferID, BaseMaskInfo* pMaskInfo) {
  _ChkPtrRtn_(pMaskInfo);
  if (!TakesRecords()) return E_POINTER;
  const int kind = pMaskInfo->InfoType;
  if (IsPictureKind(kind)) return AllMasterRecords().pfnAddInfo(m_MasterStates, pMaskInfo);
  std::shared_ptr<CImage> pImage = GetImage(lBufferID);
  const bool bFace = kind == FUNCTION_EFFECTINFO_FEATUREPOINTS;
  if (!pImage) {
    // A missing image gives E_POINTER for feature points but E_INVALIDARG for other kinds; the
    // same split is kept for the info image below.
    if (bFace) {
      DebugMsg("[Assert][_ChkPtrRtn_] pImage is nullptr!");
      return E_POINTER;
    }
    DebugMsg("Image_AddEffectInfo Buffer ID: (%d) fail..", static_cast<int>(lBufferID));
    return E_INVALIDARG;
  }
  // The object takes the record first. If the info image then fails, the call reports an error
  // although the object already has the record.
  _ChkHrRtn_(pImage->AddMaskInfo( pMaskInfo ));
  if (kind != FUNCTION_EFFECTINFO_BMASK && kind != FUNCTION_EFFECTINFO_COMPMASK && !bFace) return S_OK;
  std::shared_ptr<CImage> pInfoImage;
  {
    std::lock_guard<std::recursive_mutex> lock(m_mutexMaster);
    // The result is not checked here because the pointer test below covers a failed creation.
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
  _ChkHrRtn_(pInfoImage->AddMaskInfo( pMaskInfo ));
  return S_OK;
}

// Clears by record. Unlike adding, a brush clear reaches just one image, chosen by bUseInfoMask,
// so clearing a brush from both the info image and the object takes two calls.
HRESULT CMasterImage::ClearEffectInfo(long long lBufferID, BaseMaskClearInfo* pMaskClearInfo) {
  _ChkPtrRtn_(pMaskClearInfo);
  if (!TakesRecords()) return E_POINTER;
  const int kind = pMaskClearInfo->effectID;
  if (IsPictureKind(kind)) return AllMasterRecords().pfnClearInfo(m_MasterStates, pMaskClearInfo);
  std::shared_ptr<CImage> pImage;
  if (kind == FUNCTION_EFFECTINFO_BMASK) {
    // The kind is only a number in the record, so the real type is checked: a record marked as a
    // brush clear but of another class gives null and is refused.
    auto* pBrushClearInfo = dynamic_cast<BrushMaskClearInfo*>(pMaskClearInfo);
    _ChkPtrRtn_(pBrushClearInfo);
    if (pBrushClearInfo->bUseInfoMask) {
      std::lock_guard<std::recursive_mutex> lock(m_mutexMaster);
      // The info image is made if needed, so the clear has a target even before the first render.
      CreateInfoImage();
      pImage = m_ptrInfoImage;
    } else {
      pImage = GetImage(lBufferID);
    }
    _ChkPtrRtn_(pImage);
    _ChkHrRtn_(pImage->ClearEffectInfo(pBrushClearInfo->effectID, pBrushClearInfo));
    return S_OK;
  }
  // Only these five mask kinds may be cleared this way; others, such as
  // FUNCTION_EFFECTINFO_COMPMASK, return E_INVALIDARG before any object is looked up.
  if (kind != FUNCTION_EFFECTINFO_GMASK && kind != FUNCTION_EFFECTINFO_RAWMASK && kind != FUNCTION_EFFECTINFO_EMASK &&
      kind != FUNCTION_EFFECTINFO_CIRCLEMASK && kind != FUNCTION_EFFECTINFO_LINEARMASK)
    return E_INVALIDARG;
  pImage = GetImage(lBufferID);
  _ChkPtrRtn_(pImage);
  _ChkHrRtn_(pImage->ClearEffectInfo(pMaskClearInfo->effectID, pMaskClearInfo));
  return S_OK;
}

// Clears by identifier, with no list of accepted kinds: what is not the picture's is passed to the
// object as it stands.
HRESULT CMasterImage::ClearEffectInfo(long long lBufferID, _FUNCTION_ID effectID, void* pParam) {
  if (!TakesRecords()) return E_POINTER;
  if (IsPictureKind(effectID)) return AllMasterRecords().pfnClearById(m_MasterStates, effectID, pParam);
  std::shared_ptr<CImage> pImage = GetImage(lBufferID);
  // An unknown buffer ID counts as success, since there is nothing to clear; the overload that
  // takes a record returns an error instead.
  if (!pImage) return S_OK;
  _ChkHrRtn_(pImage->ClearEffectInfo( effectID, pParam ));
  return S_OK;
}

HRESULT CMasterImage::ClearAllEffectInfo(long long lBufferID) {
  std::shared_ptr<CImage> pImage = GetImage(lBufferID);
  const MasterRecords& records = AllMasterRecords();
  // Both conditions are tested before anything is cleared, so a refusal leaves the object and the
  // states as they were. A table without pfnReady counts as ready.
  if (!pImage || (records.pfnReady && !records.pfnReady(m_MasterStates, false))) {
    DebugMsg("Image_ClearAllEffectInfo Buffer ID: (%d) fail..", static_cast<int>(lBufferID));
    return E_INVALIDARG;
  }
  pImage->ClearAllEffectInfo();
  // The picture's whole history goes (the warps); the fields the image
  // generated and applied from it must not be taken as current.
  if (records.pfnClearAll) records.pfnClearAll(m_MasterStates);
  pImage->ReleaseWarpCaches();
  return S_OK;
}

// The gate in front of the record and mesh calls, which return E_POINTER when it says no. Without
// a pfnReady entry it is open.
bool CMasterImage::TakesRecords() const {
  const MasterRecords& records = AllMasterRecords();
  return !records.pfnReady || records.pfnReady(m_MasterStates, true);
}

// The three mesh queries share one pattern: E_POINTER if the states take no records, E_NOTIMPL if
// the table has no such function, otherwise that function's own result. The buffer ID plays no
// part, because the mesh belongs to the picture.
HRESULT CMasterImage::QueryMeshCtrlTable(MeshTable& meshTable) {
  if (!TakesRecords()) return E_POINTER;
  const MasterRecords& records = AllMasterRecords();
  return records.pfnQueryMeshCtrlTable ? records.pfnQueryMeshCtrlTable(m_MasterStates, meshTable) : E_NOTIMPL;
}

HRESULT CMasterImage::QueryValidMeshPoint(int nWarpMaskID, int nRadius, tagMeshPoint& meshPoint) {
  if (!TakesRecords()) return E_POINTER;
  const MasterRecords& records = AllMasterRecords();
  return records.pfnQueryValidMeshPoint
             ? records.pfnQueryValidMeshPoint(m_MasterStates, nWarpMaskID, nRadius, meshPoint)
             : E_NOTIMPL;
}

HRESULT CMasterImage::QueryEnableAddMeshPoint(int nWarpMaskID, int nRadius, const tagMeshPoint& meshPoint,
                                              bool& bIsEnable) {
  if (!TakesRecords()) return E_POINTER;
  const MasterRecords& records = AllMasterRecords();
  return records.pfnQueryEnableAddMeshPoint
             ? records.pfnQueryEnableAddMeshPoint(m_MasterStates, nWarpMaskID, nRadius, meshPoint, bIsEnable)
             : E_NOTIMPL;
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

// Builds a temporary image from a reduced copy of the object's source, runs the detection given by
// pfnDetect on it and throws it away. The registered object is only read for its source and tasks;
// the answer comes back through taskInfo.
HRESULT CMasterImage::DetectOnReducedCopy(long long lBufferID, tagTaskInfo& taskInfo,
                                          HRESULT (CImage::*pfnDetect)(tagTaskInfo&)) {
  std::shared_ptr<CImage> pImage = GetImage(lBufferID);
  if (!pImage) return E_INVALIDARG;
  // In 360 mode the source comes from GetSourceInfoOri instead of GetSourceInfo.
  const ImageSourceInfo imageinfo = m_Property.b360Mode ? pImage->GetSourceInfoOri() : pImage->GetSourceInfo();
  std::unique_ptr<CImage> detect(new (std::nothrow) CImage());
  if (!detect) {
    DebugMsg("Cannot create CImage structure, Ran out of memory !!!");
    return E_OUTOFMEMORY;
  }
  // Only a carrier for the buffers, as MakeReducedCopy takes an ImageProperty; the temporary image
  // gets the separate one filled below.
  ImageProperty source;
  source.bBufferChunk = imageinfo.bUseChunk;
  source.bufferData = imageinfo.bufferData;
  source.bufferDataChunk = imageinfo.bufferDataChunk;
  tagBufferData reduced;
  BYTE* block = nullptr;
  HRESULT hr = MakeReducedCopy(source, reduced, block, "imageinfo");
  if (hr < 0) {
    std::free(block);
    return hr;
  }
  ImageProperty property;
  property.pEffectHandler = m_Property.pEffectHandler;
  property.pImageAnalyzer = m_Property.pImageAnalyzer;
  // The states and the effect pool are the master's own, shared by pointer and not copied, so the
  // temporary image must not outlive the master.
  property.pMasterStates = m_Property.pMasterStates;
  property.lImageID = m_Property.lImageID;
  property.retouchSetting = m_Property.retouchSetting;
  property.fScale = m_Property.fScale;
  property.pEffectDataPool = m_Property.pEffectDataPool;
  property.bufferData = reduced;
  property.masterBufferData = m_MasterBufferData;
  hr = detect->Initialize(&property);
  if (hr >= 0) {
    // The object's tasks are handed over before the detection is called, so the temporary image
    // has the same task list.
    for (const auto& task : pImage->GetTaskInfos()) detect->PushTask(task);
    hr = ((*detect).*pfnDetect)(taskInfo);
  }
  // The temporary image goes before the block, because it was initialised with a pointer to those
  // pixels. Both steps also run when Initialize or the detection failed.
  detect.reset();
  std::free(block);
  return hr;
}
