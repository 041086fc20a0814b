// The faces of an image object: the feature points of each face as given
// (scaled to this image) and the work copies that face settings point into
// during a render.
#pragma once

#include <map>
#include <set>
#include <utility>

#include "FaceFeatures.h"
#include "platform/VxResult.h"

class CFeaturePointsAdjuster {
 public:
  // E_POINTER for null points; otherwise the face's source points become a
  // copy and the face joins the face set.
  HRESULT SetFeaturePoints(int nMaskID, const FeaturePoints* pFPts);
  std::map<int, FeaturePoints>& GetSrcFPtsMapRef() { return m_mapSrcFPts; }
  std::map<int, FeaturePoints>& GetWorkFPtsMapRef() { return m_mapWorkFPts; }
  const std::set<int>& GetFaceSet() const { return m_setFaces; }
  std::map<std::pair<int, int>, int>& GetUpdateStates() { return m_mapUpdateState; }

 private:
  std::map<int, FeaturePoints> m_mapSrcFPts;
  std::map<int, FeaturePoints> m_mapWorkFPts;
  std::set<int> m_setFaces;
  std::map<std::pair<int, int>, int> m_mapUpdateState;  // (function, face) -> state
};

#include <vector>

#include "retouch/Effect/base/BaseTaskInfo.h"
#include "definitions/BufferDescriptors.h"
#include "retouch/common/VxRect.h"

class CImage;

// Per face the rectangle its warps touch. Until the face effects bring their
// warp areas, a face's work area is the bounding box of its points.
class CFaceBeautifyROIInformation {
 public:
  HRESULT SetFaceROIInfo(const std::map<int, FeaturePoints>& faces, int nWidth, int nHeight);
  // The rectangle itself, or the whole source when it is all zero.
  tagVxRECT GetCacheROI(const tagVxRECT& rect, int nWidth, int nHeight) const;
  // The faces whose work area meets the rectangle, with the intersection
  // (every face whole when the rectangle is all zero).
  HRESULT GetWorkerFaceROIMap(const tagVxRECT& rect, std::map<int, tagVxRECT>& faces) const;
  // The rectangle widened to hold the work areas of the faces it meets.
  HRESULT WorkerAreaExtensionProcess(const tagVxRECT& rect, int nWidth, int nHeight,
                                     const std::map<int, tagVxRECT>& faces, const TaskInfoList& faceTasks,
                                     tagVxRECT& extended) const;

 private:
  std::map<int, tagVxRECT> m_mapFaceROI;
};

// A copy of a rectangle of the source made for one face task list; with its
// use flag set the tile pipeline reads the source there.
class CFaceBeautifyCacheManager {
 public:
  ~CFaceBeautifyCacheManager() { ReleaseAllResource(); }
  bool IsCacheHit(const tagVxRECT& rect, bool bChunk) const;
  HRESULT PrepareCache(const tagVxRECT& rect, const tagBufferData& source);
  HRESULT PrepareCacheChunk(const tagVxRECT& rect, const tagBufferDataChunk& source);
  void ReleaseAllResource();
  HRESULT UpdateCacheTaskInfosChanged(bool bChanged) {
    m_bTaskInfosChanged = bChanged;
    return S_OK;
  }
  HRESULT UpdateCacheTaskInfos(const TaskInfoList& faceTasks);
  bool CompareCacheTaskInfos(const TaskInfoList& faceTasks) const;
  HRESULT GetCacheTaskInfos(TaskInfoList& faceTasks) const;
  bool IsTaskInfosChanged() const { return m_bTaskInfosChanged; }
  // An output task writing a rectangle of the image into the cache; null
  // when the cache does not hold the whole rectangle.
  std::shared_ptr<CBaseTaskInfo> OutputTaskFor(const tagVxRECT& rect);
  const tagVxRECT& GetCacheRect() const { return m_rect; }
  // The cache as a plain buffer of the source's description; false when it
  // holds nothing.
  bool GetCacheBuffer(tagBufferData& buffer);
  const std::vector<BYTE>& GetCachePixels() const { return m_vecCache; }
  bool HasCache() const { return !m_vecCache.empty(); }

  bool m_bUseCache = false;

 private:
  std::vector<BYTE> m_vecCache;  // rows of the rectangle, packed
  bool m_bChunk = false;
  tagVxRECT m_rect = {};
  PIXEL_FORMAT m_eFormat = PIXEL_ARGB64;
  COLOR_SPACE m_eColorSpace = ROMMRGB_SPACE;
  int m_nColorDepth = 16;
  int m_nChannelBoundary = 65535;
  TaskInfoList m_vecTaskInfos;
  bool m_bTaskInfosChanged = false;
};

// Clears the image's face-beautify run flag on every way out.
class FaceBeautifyStateHandler {
 public:
  explicit FaceBeautifyStateHandler(bool* pFlag) : m_pFlag(pFlag) { *m_pFlag = true; }
  virtual ~FaceBeautifyStateHandler() { *m_pFlag = false; }
  FaceBeautifyStateHandler(const FaceBeautifyStateHandler&) = delete;
  FaceBeautifyStateHandler& operator=(const FaceBeautifyStateHandler&) = delete;

 private:
  bool* m_pFlag;
};

// Runs the face tasks face by face through the image's tile pipeline.
class CFaceBeautifyTasks {
 public:
  HRESULT Initialize(CImage* pImage) {
    m_pCImage = pImage;
    return S_OK;
  }
  static bool IsFaceBeautifyTask(const std::shared_ptr<CBaseTaskInfo>& task);
  static bool HasFaceBeautifyTask(const TaskInfoList& tasks);
  // Moves the face tasks out of `tasks` into `faceTasks`, in effect order.
  HRESULT SplitFaceTaskInfo(TaskInfoList& tasks, TaskInfoList& faceTasks);
  // Drops face tasks that have nothing to do.
  HRESULT FilterFaceTaskInfo(TaskInfoList& faceTasks);
  // The warp-related face tasks run into the cache; the face effects bring
  // them, so here only the cache is put to use.
  HRESULT RunWRTaskProcessAndWorkROIAdjustment(std::map<int, tagVxRECT>& faces, const TaskInfoList& tasks,
                                               const TaskInfoList& faceTasks, const tagVxRECT& cacheROI,
                                               bool bCacheHit);
  HRESULT PushTasks(const TaskInfoList& faceTasks) {
    m_vecTasks = faceTasks;
    return S_OK;
  }
  HRESULT PushFaces(const std::map<int, tagVxRECT>& faces) {
    m_mapFaces = faces;
    return S_OK;
  }
  // Each face's tasks over its work rectangle, in face order (information
  // mode: the information tasks over the whole image).
  HRESULT RunFBTasks(bool bInfo = false);

 private:
  CImage* m_pCImage = nullptr;
  TaskInfoList m_vecTasks;
  std::map<int, tagVxRECT> m_mapFaces;
};
