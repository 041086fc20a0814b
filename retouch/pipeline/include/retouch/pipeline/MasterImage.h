// One source image of the retouch core: its image objects (one per buffer
// registered at a ratio, found by buffer identifier), the info image on a
// reduced copy of the source, the effect data pool they share and the
// widened copy of a 360-degree source. The map and the info image's
// creation are guarded by a recursive lock that is never held during a
// render.
#pragma once

#include <map>
#include <memory>
#include <mutex>

#include "retouch/tasks/EffectDataPool.h"
#include "retouch/tasks/FamilyState.h"
#include "retouch/pipeline/Image.h"
#include "retouch/pipeline/ImageProperty.h"
#include "definitions/WarpSettings.h"

class CMasterImage {
 public:
  CMasterImage() = default;
  ~CMasterImage();
  CMasterImage(const CMasterImage&) = delete;
  CMasterImage& operator=(const CMasterImage&) = delete;

  HRESULT Initialize(ImageProperty& property);
  HRESULT RegisterRatio(long long lBufferID, float fRatio, const tagBufferData& ratioBuffer);
  HRESULT RegisterRatioChunk(long long lBufferID, float fRatio, const tagBufferDataChunk& ratioBuffer);
  HRESULT UnregisterRatio(long long lBufferID);
  std::shared_ptr<CImage> GetImage(long long lBufferID);
  HRESULT CreateInfoImage();
  std::shared_ptr<CImage> GetInfoImage();
  HRESULT RunAllTask(long long lBufferID, tagROI roi);
  HRESULT m_fnRunInfoTask(long long lBufferID);
  HRESULT CancelRunAllTask(long long lBufferID);
  HRESULT ConfigSetting(const ImageRetouchSetting& setting);

  // Mask records to the buffer's image object (brush, outline and face
  // records to the info image too). Warp and mesh records go to the
  // picture's warping container.
  HRESULT AddEffectInfo(long long lBufferID, BaseMaskInfo* pMaskInfo);
  HRESULT ClearEffectInfo(long long lBufferID, BaseMaskClearInfo* pMaskClearInfo);
  HRESULT ClearEffectInfo(long long lBufferID, _FUNCTION_ID effectID, void* pParam);
  // Also drops the picture's whole warp history and the warp caches of the
  // buffer's image object.
  HRESULT ClearAllEffectInfo(long long lBufferID);
  // Mesh questions, answered by the picture's warping container (E_POINTER
  // without one).
  HRESULT QueryMeshCtrlTable(MeshTable& meshTable);
  HRESULT QueryValidMeshPoint(int nWarpMaskID, int nRadius, tagMeshPoint& meshPoint);
  HRESULT QueryEnableAddMeshPoint(int nWarpMaskID, int nRadius, const tagMeshPoint& meshPoint, bool& bIsEnable);

  // Detections: defringe and denoise on the buffer's image object, the
  // others on a temporary image over a reduced copy of its source.
  HRESULT Detect_AutoDefringe(long long lBufferID, tagTaskInfo& taskInfo);
  HRESULT Detect_AutoDenoise(long long lBufferID, tagTaskInfo& taskInfo);
  HRESULT Detect_AutoSaturation(long long lBufferID, tagTaskInfo& taskInfo);
  HRESULT Detect_AutoTone(long long lBufferID, tagTaskInfo& taskInfo);
  HRESULT Detect_ColorTemperature(long long lBufferID, tagTaskInfo& taskInfo);
  HRESULT ReleaseEffects();
  HRESULT ReleaseAllImage();

  HRESULT m_fnExpand360SourceBuffer(ImageProperty& property);
  HRESULT m_fnFree360Buffers();

  // The reduced copy's size for a source of width w and height h.
  static void ReducedSize(int w, int h, int& nWidth, int& nHeight);

  const ImageProperty& GetProperty() const { return m_Property; }
  int GetExpandRadius() const { return m_nExpandRadius; }
  CEffectDataPool* GetEffectDataPool() const { return m_pEffectDataPool; }
  size_t GetImageCount();

 private:
  // Whether the families' picture-wide state takes effect information;
  // logs what is missing.
  bool TakesRecords() const;
  template <typename Buffer>
  HRESULT RegisterWith(long long lBufferID, float fRatio, const Buffer& buffer, bool bChunk);
  HRESULT DetectOnReducedCopy(long long lBufferID, tagTaskInfo& taskInfo,
                              HRESULT (CImage::*pfnDetect)(tagTaskInfo&));
  // pszSource names the source in the message of a failed stretch.
  HRESULT MakeReducedCopy(const ImageProperty& property, tagBufferData& reduced, BYTE*& pBlock,
                          const char* pszSource);

  signed char m_bReloadBlurSource = 1;
  std::map<long long, std::shared_ptr<CImage>> m_mapImage;
  bool m_bChunk = false;
  std::shared_ptr<CImage> m_ptrInfoImage;
  BYTE* m_pInfoBuffer = nullptr;
  ImageProperty m_Property;
  // The families' picture-wide states (the warp history).
  CFamilyStateStore m_MasterStates;
  tagBufferData m_MasterBufferData;
  tagBufferDataChunk m_MasterBufferDataChunk;
  CEffectDataPool* m_pEffectDataPool = nullptr;
  std::recursive_mutex m_mutexMaster;
  int m_nExpandRadius = 0;
  bool m_bInitialized = false;
};
