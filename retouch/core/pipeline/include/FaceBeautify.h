// The faces of an image object: the feature points of each face as given
// (scaled to this image) and the work copies that face settings point into
// during a render.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "FaceFeatures.h"
#include "definitions/BufferDescriptors.h"
#include "platform/VxResult.h"
#include "retouch/Effect/base/BaseTaskInfo.h"
#include "retouch/common/VxRect.h"

class CImage;
class CEyeEnlargeSetting;
class CFaceThinningSetting;

class CFeaturePointsAdjuster {
 public:
  virtual ~CFeaturePointsAdjuster() = default;
  // E_POINTER for null points; otherwise the face's source points become a
  // copy and the face joins the face set.
  HRESULT SetFeaturePoints(int nMaskID, const FeaturePoints* pFPts);
  std::map<int, FeaturePoints>& GetSrcFPtsMapRef() { return m_mapSrcFPts; }
  std::map<int, FeaturePoints>& GetWorkFPtsMapRef() { return m_mapWorkFPts; }
  const std::set<int>& GetFaceSet() const { return m_setFaceID; }
  // (function id, mask id) -> 1 once that effect moved the face's work
  // points in the current render.
  std::map<std::pair<int, int>, uint8_t>& GetUpdateStates() { return m_mapFaceUpdateState; }
  // The maps carry no lock; the face processors move points from pool
  // threads and take this one around each move.
  std::mutex& GetMoveLock() { return m_mutexMove; }

 private:
  std::map<int, FeaturePoints> m_mapSrcFPts;
  std::map<int, FeaturePoints> m_mapWorkFPts;
  std::set<int> m_setFaceID;
  std::map<std::pair<int, int>, uint8_t> m_mapFaceUpdateState;
  std::mutex m_mutexMove;
};

// Per face the rectangle its warps can touch at any strength and the faces
// whose rectangles overlap it; the geometry of a face-beautify run.
class CFaceBeautifyROIInformation {
 public:
  virtual ~CFaceBeautifyROIInformation() = default;

  HRESULT SetFaceROIInfo(const std::map<int, FeaturePoints>& faces, int nWidth, int nHeight);
  // Every face with a warp area gets a work rectangle: its warp area for an
  // all-zero region, else its part of the region, else the region itself.
  // Entries of other faces stay.
  HRESULT GetWorkerFaceROIMap(const tagVxRECT& srcROI, std::map<int, tagVxRECT>& mapWorkROI) const;
  // The rectangle itself, or the whole source when it is all zero.
  tagVxRECT GetCacheROI(const tagVxRECT& srcROI, int nWidth, int nHeight) const;
  // The region grown to hold every source pixel the faces' warps read;
  // with several faces the work rectangles grow by their neighbours' overlaps.
  HRESULT WorkerAreaExtensionProcess(const tagVxRECT& srcROI, int nWidth, int nHeight,
                                     std::map<int, tagVxRECT>& mapWorkROI, const TaskInfoList& vecFBPtrTaskInfos,
                                     tagVxRECT& expendROI) const;
  // 1, with nothing written, when there is no face or no task.
  HRESULT m_fnExtendROIByWarpingAreaCalculation(const tagVxRECT& srcROI, int nWidth, int nHeight,
                                                tagVxRECT& expendROI, const std::map<int, tagVxRECT>& mapWorkROI,
                                                const TaskInfoList& vecFBPtrTaskInfos) const;
  // The source point an output point reads once every face is warped at
  // full strength.
  HRESULT m_fnFBCalculateRefWarpPoint(double x, double y, const std::map<int, tagVxRECT>& mapWorkROI,
                                      CEyeEnlargeSetting* pEESetting, CFaceThinningSetting* pFTSetting, double& rx,
                                      double& ry, int nWidth, int nHeight) const;
  HRESULT m_fnExtendWorkerFaceROIMapByNeighborRef(const tagVxRECT& expendROI,
                                                  std::map<int, tagVxRECT>& mapWorkROI) const;
  HRESULT m_fnUnionRectWithWorkerFaceROIMap(tagVxRECT& rect, const std::map<int, tagVxRECT>& mapWorkROI) const;

  // All zero for a face without a warp area (the entry is then recorded).
  tagVxRECT GetWarpArea(int nMaskID) { return m_mapWarpArea[nMaskID]; }
  const std::map<int, tagVxRECT>& GetWarpAreas() const { return m_mapWarpArea; }
  // The faces overlapping nMaskID in ascending id; empty for any other.
  const std::vector<int>& GetNeighborFaces(int nMaskID) const;

 private:
  std::map<int, tagVxRECT> m_mapWarpArea;
  std::map<int, std::vector<int>> m_mapNeighborFaces;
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
