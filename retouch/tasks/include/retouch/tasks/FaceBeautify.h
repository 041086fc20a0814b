// The face family's run of an image object: its cache of the rectangle a
// run works on, the runner that renders the face tasks face by face through
// the image's tile pipeline, and the image's face-run path (feature points,
// the run, the brush strokes moved with the faces). The image object
// answers for itself through CFaceRunHost; the run's records are the face
// family's state (FaceRunState).
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "definitions/FaceFeatures.h"
#include "definitions/RegionOfInterest.h"
#include "retouch/tasks/FaceRegions.h"
#include "definitions/BufferDescriptors.h"
#include "platform/VxResult.h"
#include "retouch/effect/base/BaseTaskInfo.h"
#include "imaging/common/RegionRect.h"
#include "retouch/tasks/FaceRunHost.h"
#include "retouch/tasks/FamilyState.h"

class CBrushInfoContainer;
struct FeaturePointsInfo;
class CFaceBeautifyCacheManager;
class CTaskManager;
class IDataCacheAccess;
class IEffectProvider;
class IRenderStepSite;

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

// The face run's records of one image object: the face family's state (it
// keeps them across registrations, as a run's cache is checked against the
// image it was made from).
struct FaceRunState : CFamilyState {
  CFeaturePointsAdjuster points;
  CFaceBeautifyROIInformation regions;
  CFaceBeautifyCacheManager cache;
  bool bRun = false;
};
extern const StateKey<FaceRunState> kFaceRun;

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

  HRESULT Initialize(CFaceRunHost* pImage) {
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
  // 1 with both maps empty when nothing generates objects. mapWRLeft takes
  // the places whose objects this generation moved or dropped: what the
  // cache holds there is no longer the picture.
  HRESULT GetWRUpdatedAndDirtyInfo(TaskInfoList& vecWRGeneratePtrTaskInfos, RectMap& mapWRUpdated,
                                   RectMap& mapWRDirty, tagVxRECT cacheROI, RectMap* pmapWRLeft = nullptr);
  HRESULT m_fnGetWRUpdatedInfo(const FaceSet& setWRDirtyIndex, RectMap& mapWRUpdated, RectMap& mapWRDirty);
  HRESULT EraseUselessElementInROIMap(RectMap& mapWorkROI, const FaceSet& MaskID_Work_Collector);

  const TaskInfoList& GetFaceTaskInfos() const { return m_vecFaceTaskInfos; }
  const RectMap& GetFaceWorkROI() const { return m_mapFaceWorkROI; }

 private:
  // The object generation over the cache rectangle: fills the image's object
  // data cache and names the objects generated anew.
  HRESULT m_fnRunObjectGeneration(TaskInfoList& vecWRGeneratePtrTaskInfos, const tagVxRECT& cacheROI,
                                  FaceSet& setWRDirtyIndex);
  // One pass of `tasks` over rect into the cache. The pass writes a copy that
  // goes into the cache once it is done, so that no block reads what another
  // block of the same pass wrote.
  HRESULT m_fnRenderIntoCache(const tagVxRECT& rect, TaskInfoList& tasks);
  // The rectangle each object of the image's object data cache replaces.
  HRESULT m_fnGetObjectRects(RectMap& rects);
  // The input's pixels back into the cache over rect (its part in the cache).
  HRESULT m_fnRevertRect(const tagVxRECT& rect);

  CFaceRunHost* m_pCImage = nullptr;
  TaskInfoList m_vecFaceTaskInfos;
  RectMap m_mapFaceWorkROI;
};

// The image object's face-run path.
namespace facerun {

// Every point of the record divided by dDivisor; E_INVALIDARG for 0.
HRESULT ScaleFeaturePoints(FeaturePoints* pFeaturePoints, double dDivisor);
// The face's work points at the image's ratio (an unknown face gives
// an empty record).
HRESULT GetWorkFeaturePoints(CFaceRunHost& image, FeaturePoints& points, int nMaskID);
// Feature points of faces, kept at the image's scale.
HRESULT AddFeaturePoints(CFaceRunHost& image, FeaturePointsInfo* pFeaturePointsInfo);
HRESULT ResetAllFaceUpdateState(CFaceRunHost& image, _FUNCTION_ID id);
// Work points from the source points, and every face task pointed at them.
HRESULT UpdateFaceInfo(CFaceRunHost& image, TaskInfoList& tasks);
// The face tasks run face by face into the face-beautify cache before the
// ordinary render; S_FALSE when no face or no face task is left.
HRESULT RunAllFaceBeautifyTask(CFaceRunHost& image, tagROI roiRegion, TaskInfoList& tasks);
// The same over a copy of the image's own task list.
HRESULT RunAllFaceBeautifyTask(CFaceRunHost& image, tagROI roiRegion);
HRESULT FaceBeautifyRunAllTask(CFaceRunHost& image, tagROI roiRegion, TaskInfoList& vecPtrTaskInfos);
HRESULT FaceBeautifyRunInfoTask(CFaceRunHost& image, tagROI roiRegion, TaskInfoList& vecPtrTaskInfos);
HRESULT FaceBeautifyResetCache(CFaceRunHost& image, const tagVxRECT& cacheROI);
HRESULT ReleaseFaceBeautifyCacheProcess(CFaceRunHost& image);
// Moves the brush stroke points the way the face warps move the image;
// S_FALSE with no face task or no face.
HRESULT FBBrushPointDeform(CFaceRunHost& image, CBrushInfoContainer* pBrushInfoContainer, const TaskInfoList& faceTasks,
                           const std::set<int>& maskIDs);
// The same for a render's image seen through its step site.
HRESULT FBBrushPointDeform(IRenderStepSite& site, FaceRunState& state, CBrushInfoContainer* pBrushInfoContainer,
                           const TaskInfoList& faceTasks, const std::set<int>& maskIDs);

}  // namespace facerun
