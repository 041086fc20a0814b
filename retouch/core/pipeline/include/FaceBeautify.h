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

// Where the face-beautify cache lies: one block of padded rows for an image
// held whole, row pointers for a chunked one (the other descriptor stays
// empty). A snapshot owns nothing.
class FaceCache {
 public:
  virtual ~FaceCache() = default;
  tagBufferData cacheBufferData;
  tagBufferDataChunk cacheBufferDataChunk;
  tagVxRECT cacheROI{};  // all zero without a cache
};

// The rectangle of the input a face-beautify run works on, copied once and
// kept between runs, and deep copies of the run's face tasks that own their
// feature points. While m_bUseCache is set the tile pipeline reads its
// source from the cache inside the cache rectangle.
class CFaceBeautifyCacheManager {
 public:
  CFaceBeautifyCacheManager() = default;
  virtual ~CFaceBeautifyCacheManager() { ReleaseAllResource(); }
  CFaceBeautifyCacheManager(const CFaceBeautifyCacheManager&) = delete;
  CFaceBeautifyCacheManager& operator=(const CFaceBeautifyCacheManager&) = delete;

  bool IsCacheHit(tagVxRECT rect, BOOL bChunk) const;
  // Rows are padded to a multiple of four pixels and zero-filled. A
  // rectangle that is empty or leaves the image, or a pixel format without a
  // known size, is refused with E_INVALIDARG.
  HRESULT PrepareCache(tagVxRECT rect, const tagBufferData& bufData);
  HRESULT PrepareCacheChunk(tagVxRECT rect, const tagBufferDataChunk& bufDataChunk);
  // The image's pixels of the rectangle's part inside the cache.
  HRESULT UpdateCache(tagVxRECT rect, const tagBufferData& bufData);
  HRESULT UpdateCacheChunk(tagVxRECT rect, const tagBufferDataChunk& bufDataChunk);
  // The rows of a whole buffer lying at `rect` of the image into the cache;
  // E_INVALIDARG unless the cache holds the whole rectangle.
  HRESULT WriteRect(tagVxRECT rect, const tagBufferData& part);
  void ReleaseCache();
  HRESULT ReleaseAllResource();
  HRESULT UpdateCacheTaskInfosChanged(BOOL bChanged) {
    m_bTaskInfosChanged = bChanged ? 1 : 0;
    return S_OK;
  }
  bool CompareCacheTaskInfos(const TaskInfoList& vecTaskInfos) const;
  HRESULT UpdateCacheTaskInfos(const TaskInfoList& vecTaskInfos);
  // Copies that share the cached feature points: valid until the cached
  // tasks are replaced or released.
  HRESULT GetCacheTaskInfos(TaskInfoList& vecTaskInfos) const;
  static HRESULT DeleteFeaturePoints(const TaskInfoList& vecTaskInfos);
  static HRESULT DeepCopyFeaturePoints(const TaskInfoList& vecTaskInfos);

  const FaceCache& GetFaceCache() const { return m_FaceCache; }
  const tagVxRECT& GetCacheRect() const { return m_FaceCache.cacheROI; }
  bool HasCache() const { return m_FaceCache.cacheBufferData.pBuffer || m_FaceCache.cacheBufferDataChunk.ppBuffer; }
  bool IsTaskInfosChanged() const { return m_bTaskInfosChanged != 0; }

  uint8_t m_bUseCache = 0;

 private:
  FaceCache m_FaceCache;
  uint8_t m_bTaskInfosChanged = 0;
  TaskInfoList m_vecCacheTaskInfos;
};

// For one pass of the face-beautify runner: an output-buffer task pointed
// into the cache at a rectangle.
class CFBOutputSettingManager {
 public:
  CFBOutputSettingManager(FaceCache faceCache, BOOL bBufferChunk);
  virtual ~CFBOutputSettingManager() { Release(); }
  CFBOutputSettingManager(const CFBOutputSettingManager&) = delete;
  CFBOutputSettingManager& operator=(const CFBOutputSettingManager&) = delete;

  // E_INVALIDARG for a rectangle not inside the cache (the task would write
  // past it) or a pixel format without a known size.
  HRESULT Set(tagVxRECT rect);
  std::shared_ptr<CBaseTaskInfo> GetTask() const { return m_ptrOutputSetting; }
  // Frees the row-pointer array the task holds.
  void Release();

 private:
  uint8_t m_bBufferChunk = 0;
  FaceCache m_FaceCache;
  std::shared_ptr<CBaseTaskInfo> m_ptrOutputSetting;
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

// Runs the face tasks face by face through the image's tile pipeline, into
// the face-beautify cache: each face's tasks, reduced to that face, over its
// work rectangle, after the object passes. On a cache hit only the faces
// whose settings changed, the faces their restored areas touch and the faces
// under objects generated anew are rendered again.
class CFaceBeautifyTasks {
 public:
  using FaceSet = std::set<int>;
  using RectMap = std::map<int, tagVxRECT>;

  virtual ~CFaceBeautifyTasks() = default;

  HRESULT Initialize(CImage* pImage) {
    m_pCImage = pImage;
    return S_OK;
  }
  static bool IsFaceBeautifyTask(const std::shared_ptr<CBaseTaskInfo>& taskInfoPtr);
  static bool HasFaceBeautifyTask(const TaskInfoList& tasks);
  // Moves the face tasks out of `tasks` into `faceTasks`, in effect order.
  HRESULT SplitFaceTaskInfo(TaskInfoList& tasks, TaskInfoList& faceTasks);
  // Drops the faces without effect, then the tasks left without effect.
  HRESULT FilterFaceTaskInfo(TaskInfoList& faceTasks);
  // Moves object generation and object apply tasks out of `tasks`.
  HRESULT SplitWRTaskInfo(TaskInfoList& tasks, TaskInfoList& vecWRGenerate, TaskInfoList& vecWRApply);
  HRESULT PushTasks(const TaskInfoList& faceTasks);  // deep copies
  HRESULT PushFaces(const RectMap& mapWorkROI);
  // The object passes and, on a hit, the faces to render again (the others
  // leave mapWorkROI).
  HRESULT RunWRTaskProcessAndWorkROIAdjustment(RectMap& mapWorkROI, TaskInfoList& vecPtrTaskInfos,
                                               const TaskInfoList& vecFBPtrTaskInfos, tagVxRECT cacheROI,
                                               BOOL bCacheHit);
  // Each face's tasks over its work rectangle, in face order (analysis: over
  // the whole image, without an output); the first failure ends the run.
  HRESULT RunFBTasks(BOOL bAnalysis);

  // Deep copies of the tasks that change face nMaskID, holding only its entry.
  HRESULT m_fnArrangeTask(const TaskInfoList& tasks, int nMaskID, TaskInfoList& vecWorkTasks);
  // 0 neither list sets the face for that function, 1 only the cached one,
  // 2 both and equal, 3 new or changed.
  int m_fnCompareProcess(const TaskInfoList& current, const TaskInfoList& cached, int nMaskID, _FUNCTION_ID id);
  HRESULT DetermineWorkFace(const TaskInfoList& vecFBPtrTaskInfos, const RectMap& mapWorkROI,
                            FaceSet& MaskID_Work_Collector, FaceSet& MaskID_Revert_Collector,
                            FaceSet& MaskID_Effect_Collector);
  HRESULT CompareROI(FaceSet& MaskID_Work_Collector, FaceSet& MaskID_Revert_Collector,
                     const FaceSet& MaskID_Effect_Collector);
  HRESULT CompareToWRDirtyROI(FaceSet& MaskID_Work_Collector, FaceSet& MaskID_Revert_Collector,
                              const FaceSet& MaskID_Effect_Collector, const RectMap& mapWRDirty);
  HRESULT SetWRWorkROI(const FaceSet& MaskID_Revert_Collector, const RectMap& mapWRUpdated, const RectMap& mapWRDirty,
                       std::map<int, std::vector<tagVxRECT>>& mapWRWork);
  // The input's pixels back into the cache over each face's warp area.
  HRESULT RevertProcess(const FaceSet& MaskID_Revert_Collector);
  HRESULT RunAllWRTask(const std::map<int, std::vector<tagVxRECT>>& mapWRWork, TaskInfoList& vecWRApplyPtrTaskInfos);
  HRESULT RunAllWRTask(tagVxRECT roi, TaskInfoList& vecWRApplyPtrTaskInfos);
  // 1 with both maps empty when nothing generates objects.
  HRESULT GetWRUpdatedAndDirtyInfo(TaskInfoList& vecWRGeneratePtrTaskInfos, RectMap& mapWRUpdated,
                                   RectMap& mapWRDirty, tagVxRECT cacheROI);
  HRESULT m_fnGetWRUpdatedInfo(const FaceSet& setWRDirtyIndex, RectMap& mapWRUpdated, RectMap& mapWRDirty);
  HRESULT EraseUselessElementInROIMap(RectMap& mapWorkROI, const FaceSet& MaskID_Work_Collector);

  const TaskInfoList& GetFaceTaskInfos() const { return m_vecFaceTaskInfos; }
  const RectMap& GetFaceWorkROI() const { return m_mapFaceWorkROI; }

 private:
  // The object generation over the cache rectangle: fills the image's object
  // data cache and names the objects generated anew. 1 while the image
  // object has no object generator.
  HRESULT m_fnRunObjectGeneration(TaskInfoList& vecWRGeneratePtrTaskInfos, const tagVxRECT& cacheROI,
                                  FaceSet& setWRDirtyIndex);
  // One pass of `tasks` over rect into the cache. The pass writes a copy that
  // goes into the cache once it is done, so that no block reads what another
  // block of the same pass wrote.
  HRESULT m_fnRenderIntoCache(const tagVxRECT& rect, TaskInfoList& tasks);

  CImage* m_pCImage = nullptr;
  TaskInfoList m_vecFaceTaskInfos;
  RectMap m_mapFaceWorkROI;
};
