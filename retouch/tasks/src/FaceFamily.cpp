// The face family: eye enlargement, face thinning and eye-bag removal at
// version 7 (the image object's face-beautify run renders them face by
// face), the red-eye
// detection the image's eye picker runs on the image analyser's detector,
// the recovery of a red eye, spot removal and object clone. Before the
// blocks, the image's spot and object generators (the family's state)
// process the spots and objects that changed into their caches. The family
// answers the image's red-eye and clone-heal searches.
#include "FaceSearches.h"
#include "retouch/effect/face/v7/EyeBagRemoval.h"
#include "retouch/effect/face/v7/EyeEnlarge.h"
#include "retouch/effect/face/v7/FaceThinning.h"
#include "retouch/tasks/DetectionProcessors.h"
#include "retouch/tasks/FaceProcessors.h"
#include "retouch/tasks/LocalProcessors.h"
#include "imaging/common/RetouchAssert.h"
#include "retouch/tasks/FaceCaches.h"
#include "retouch/tasks/EffectFamily.h"
#include "retouch/tasks/FaceBeautify.h"
#include "retouch/tasks/ObjectGenerator.h"
#include "retouch/tasks/RenderSteps.h"
#include "retouch/tasks/SpotGenerator.h"
#include "retouch/tasks/SpotObjectCaches.h"
#include "retouch/effect/face/ObjectGenerateSetting.h"
#include "retouch/effect/face/SpotGenerateSetting.h"
#include "retouch/vocabulary/TaskInfo.h"

namespace {

// The source search of a spot, on the spot effect.
using CDetectSpotRemove = SpotDetector<CSpotRemove, CSpotRemoveSetting>;

// A spot record joins the render's spot list, which the front step hands to
// the image's spot generator, and queues the paste of the generated regions.
std::shared_ptr<CBaseTaskInfo> BuildSpot(const tagTaskInfo& r, CSettingInfo&, TaskInfoList& tasks, TaskInfoList&) {
  tasks.push_back(std::make_shared<CSpotGenerateSetting>(r.tagSpotRemoveSetting));
  return std::make_shared<CNoSettingTask>(FUNCTION_SET_APPLY_SPOT);
}

// An object-clone or wrinkle record joins the render's object list, which
// the front step hands to the image's object generator, and queues the paste
// of the generated results.
template <auto Slot>
std::shared_ptr<CBaseTaskInfo> BuildObject(const tagTaskInfo& r, CSettingInfo&, TaskInfoList& tasks, TaskInfoList&) {
  tasks.push_back(std::make_shared<CObjectGenerateSetting>(r.*Slot));
  return std::make_shared<CNoSettingTask>(FUNCTION_SET_APPLY_OBJECT);
}

// An eye-bag record with an effect brings the analysis that measures its
// faces' skin.
std::shared_ptr<CBaseTaskInfo> BuildEyeBag(const tagTaskInfo& r, CSettingInfo& info, TaskInfoList&,
                                           TaskInfoList& infoTasks) {
  auto setting = std::make_shared<CEyeBagRemovalSetting>(r.eyeBagRemovalSetting, info);
  infoTasks.push_back(std::make_shared<CInternalEyeBagRemovalInfoSetting>(r.eyeBagRemovalSetting, info));
  return setting;
}

constexpr ProcessorEntry kEyeBagInfo{&CreateProcessor<CInternalEyeBagRemovalInfo>};
constexpr ProcessorEntry kEyeBag{&CreateProcessor<CSetEyeBagRemoval>, &Attach<TheEffect, InputEffectInfo>};

constexpr ProcessorEntry kApplyObject{&CreateProcessor<CSetApplyObject>,
                                      &Attach<TheEffect, InputObjectPatches>};

constexpr ProcessorEntry kApplySpot{&CreateProcessor<CSetApplySpot>, &Attach<TheEffect, InputSpotPatches>};

const FamilyRow kFaceRows[] = {
    {FUNCTION_SET_EYEENLARGE, 7, &BuildSettingWithInfo<CEyeEnlargeSetting, &tagTaskInfo::eyeEnlargeSetting>,
     &MakeEffect<CEyeEnlarge>, {&CreateProcessor<CSetEyeEnlarge>}, {}},
    {FUNCTION_SET_FACETHINNING, 7, &BuildSettingWithInfo<CFaceThinningSetting, &tagTaskInfo::faceThinningSetting>,
     &MakeEffect<CFaceThinning>, {&CreateProcessor<CSetFaceThinning>}, {}},
    {FUNCTION_SET_EYEBAGREMOVAL, 7, &BuildEyeBag, &MakeEffect<CEyeBagRemoval>, kEyeBag, {}},
    {FUNCTION_GET_EYEBAGREMOVAL_INFO, 7, nullptr, &MakeEffect<CEyeBagRemoval>, kEyeBagInfo, {}},
    {FUNCTION_DETECT_RED_EYE, 3, &BuildSetting<CRedEyeDetectionSetting, &tagTaskInfo::tagRedEyeDetectionSetting>, nullptr,
     {&CreateProcessor<CDetectRedeye>, &Attach<TheRedEyeDetector, OutputDetectResult>}, {}},
    {FUNCTION_SET_REDEYERECOVERY, 3, &BuildSetting<CRedEyeRecoverySetting, &tagTaskInfo::tagRedEyeRecoverySetting>,
     &MakeEffect<CRedEyeRecover>, {&CreateProcessor<CSetRedeyeRecovery>}, {}},
    // Spot removal: one spot alone, the detection of a source (its processor
    // comes with the detection processors) and the paste of generated spots.
    {FUNCTION_SET_SPOT, 3, &BuildSpot, &MakeEffect<CSpotRemove>, {&CreateProcessor<CSetSpotRemove>}, {}},
    {FUNCTION_DETECT_SPOT_REMOVE, 3, &BuildSettingWithInfo<CSpotRemoveSetting, &tagTaskInfo::tagSpotRemoveSetting>,
     &MakeEffect<CSpotRemove>, DetectorEntry<CDetectSpotRemove>(), {}},
    {FUNCTION_SET_APPLY_SPOT, 3, nullptr, &MakeEffect<CSpotRemove>, kApplySpot, {}},
    // Object clone and wrinkle removal: records become generated objects and
    // their paste.
    {FUNCTION_SET_OBJECTCLONE, 3, &BuildObject<&tagTaskInfo::tagObjectCloneSetting>, nullptr, {}, {}},
    {FUNCTION_SET_WRINKLEREMOVAL, 3, &BuildObject<&tagTaskInfo::wrinkleRemovalSetting>, nullptr, {}, {}},
    {FUNCTION_SET_APPLY_OBJECT, 3, nullptr, &MakeEffect<CVxObjectClone>, kApplyObject, {}},
};

struct SpotGeneratorState : CFamilyState {
  CSpotGenerator generator;
};
struct ObjectGeneratorState : CFamilyState {
  CObjectGenerator generator;
};
constexpr StateKey<SpotGeneratorState> kSpotGenerator = MakeStateKey<SpotGeneratorState>("spot generator");
constexpr StateKey<ObjectGeneratorState> kObjectGenerator = MakeStateKey<ObjectGeneratorState>("object generator");
const FamilyStateKey* const kFaceStates[] = {&kSpotGenerator.key, &kObjectGenerator.key, &kFaceRun.key,
                                         &facesearch::kCloneHealSearch.key};

// The render's noise setting: the noise-information task's, which an earlier
// front step took; the default setting without one.
CNoiseSetting RenderNoise(const TaskInfoList& taken) {
  CNoiseSetting noise;
  for (const auto& task : taken) {
    if (!task || task->eFunctionID != FUNCTION_INTERNAL_NOISE_INFO) continue;
    if (const CNoiseSetting* pNoiseSetting = SettingOf<CNoiseSetting>(task.get())) noise = *pNoiseSetting;
    break;
  }
  return noise;
}

// The locals below carry the names the checks' messages spell.
HRESULT GenerateSpots(IRenderStepSite& site, const std::shared_ptr<CBaseTaskInfo>& task, const TaskInfoList& taken,
                      const tagVxRECT&) {
  SpotGeneratorState* pState = site.States().Get(kSpotGenerator);
  IDataCacheAccess* pCaches = site.Caches();
  CSpotGenerator* m_pSpotGenerator = pState && pCaches ? &pState->generator : nullptr;
  _ChkPtrRtn_(m_pSpotGenerator);
  m_pSpotGenerator->Bind(dynamic_cast<CSpotRemovalDataCache*>(pCaches->GetCacheObject(FUNCTION_INTERNAL_GENERATE_SPOT)));
  const CNoiseSetting noiseSetting = RenderNoise(taken);
  const auto* pSpots = dynamic_cast<const CSpotGenerateSetting*>(task.get());
  _ChkPtrRtn_(pSpots);
  const int nSpotCount = static_cast<int>(pSpots->m_vecSpots.size());
  for (int i = 0; i < nSpotCount; ++i) _ChkHrRtn_(m_pSpotGenerator->AddSpot(pSpots->m_vecSpots[i].m_Setting, i));
  _ChkHrRtn_(m_pSpotGenerator->UpdateSpotCount( nSpotCount ));
  const CNoiseSetting* pNoiseSetting = &noiseSetting;
  const tagBufferDataChunk& m_BufferDataChunk = site.ImageChunk();
  const tagBufferData& m_BufferData = site.Image();
  if (site.IsChunk())
    _ChkHrRtn_(m_pSpotGenerator->GenerateSpots( m_BufferDataChunk, *pNoiseSetting ));
  else
    _ChkHrRtn_(m_pSpotGenerator->GenerateSpots( m_BufferData, *pNoiseSetting ));
  return S_OK;
}

HRESULT GenerateObjects(IRenderStepSite& site, const std::shared_ptr<CBaseTaskInfo>& task,
                        const TaskInfoList& taken, const tagVxRECT&) {
  ObjectGeneratorState* pState = site.States().Get(kObjectGenerator);
  IDataCacheAccess* pCaches = site.Caches();
  CObjectGenerator* m_pObjectGenerator = pState && pCaches ? &pState->generator : nullptr;
  _ChkPtrRtn_(m_pObjectGenerator);
  m_pObjectGenerator->Bind(
      site.Selections(),
      dynamic_cast<CObjectCloneDataCache*>(pCaches->GetCacheObject(FUNCTION_INTERNAL_GENERATE_OBJECT)));
  const CNoiseSetting noiseSetting = RenderNoise(taken);
  const auto* pObjectSetting = dynamic_cast<const CObjectGenerateSetting*>(task.get());
  _ChkPtrRtn_(pObjectSetting);
  const bool bChunk = site.IsChunk();
  const tagBufferDataChunk& m_BufferDataChunk = site.ImageChunk();
  const tagBufferData& m_BufferData = site.Image();
  std::set<int>& m_setWRDirtyIndex = site.GeneratedObjects();
  const int nWidth = bChunk ? m_BufferDataChunk.nWidth : m_BufferData.nWidth;
  const int nHeight = bChunk ? m_BufferDataChunk.nHeight : m_BufferData.nHeight;
  const int nObjectCount = static_cast<int>(pObjectSetting->m_vecObjects.size());
  for (int i = 0; i < nObjectCount; ++i)
    _ChkHrRtn_(m_pObjectGenerator->AddObject(pObjectSetting->m_vecObjects[i], i, nWidth, nHeight));
  _ChkHrRtn_(m_pObjectGenerator->UpdateObjectCount( nObjectCount ));
  const CNoiseSetting* pNoiseSetting = &noiseSetting;
  if (bChunk)
    _ChkHrRtn_(m_pObjectGenerator->GenerateObjects( m_BufferDataChunk, *pNoiseSetting, pObjectSetting->eEffectVersion, m_setWRDirtyIndex ));
  else
    _ChkHrRtn_(m_pObjectGenerator->GenerateObjects( m_BufferData, *pNoiseSetting, pObjectSetting->eEffectVersion, m_setWRDirtyIndex ));
  return S_OK;
}

// A cancelled render stops before the spots and between spots and objects.
const FrontStep kFaceFront[] = {
    {FUNCTION_INTERNAL_GENERATE_SPOT, 40, &GenerateSpots, true, true},
    {FUNCTION_INTERNAL_GENERATE_OBJECT, 50, &GenerateObjects},
};

// The spots' centres, radii and feathers, a radius at least one pixel.
HRESULT ScaleSpots(CBaseTaskInfo& task, float fScale) {
  auto* pSetting = dynamic_cast<CSpotGenerateSetting*>(&task);
  _ChkPtrRtn_(pSetting);
  for (CSpotRemoveSetting& spot : pSetting->m_vecSpots) {
    tagSpotRemoveSetting& s = spot.m_Setting;
    for (int* v : {&s.nSrcX, &s.nSrcY, &s.nDstX, &s.nDstY, &s.nRadius, &s.nFeather}) *v = ScaledCoordinate(*v, fScale);
    if (s.nRadius <= 0) s.nRadius = 1;
  }
  return S_OK;
}

// The objects' two rectangles, each at least one pixel each way.
HRESULT ScaleObjects(CBaseTaskInfo& task, float fScale) {
  auto* pSetting = dynamic_cast<CObjectGenerateSetting*>(&task);
  _ChkPtrRtn_(pSetting);
  for (tagObjectCloneSetting& o : pSetting->m_vecObjects) {
    for (ROI* r : {&o.rectSrc, &o.rectDst}) {
      for (int* v : {&r->nLeft, &r->nTop, &r->nWidth, &r->nHeight}) *v = ScaledCoordinate(*v, fScale);
      if (r->nWidth <= 0) r->nWidth = 1;
      if (r->nHeight <= 0) r->nHeight = 1;
    }
  }
  return S_OK;
}

// The red eye's centre and its two ellipses.
HRESULT ScaleRedEye(CBaseTaskInfo& task, float fScale) {
  auto* pSetting = dynamic_cast<CRedEyeRecoverySetting*>(&task);
  _ChkPtrRtn_(pSetting);
  tagRedEyeRecoverySetting& s = pSetting->m_Setting;
  for (int* v : {&s.nCx, &s.nCy, &s.nSemiMajor, &s.nSemiMinor, &s.nOuterSemiMajor, &s.nOuterSemiMinor})
    *v = ScaledCoordinate(*v, fScale);
  return S_OK;
}

// The spots' sources and destinations on a widened 360-degree image.
std::shared_ptr<CBaseTaskInfo> ShiftSpots(const CBaseTaskInfo& task, int dx) {
  const auto* pSpots = dynamic_cast<const CSpotGenerateSetting*>(&task);
  std::shared_ptr<CSpotGenerateSetting> shifted(pSpots ? new (std::nothrow) CSpotGenerateSetting(pSpots) : nullptr);
  if (!shifted) return nullptr;
  for (CSpotRemoveSetting& spot : shifted->m_vecSpots) {
    spot.m_Setting.nSrcX += dx;
    spot.m_Setting.nDstX += dx;
  }
  return shifted;
}

// The red eye's centre on a widened 360-degree image.
std::shared_ptr<CBaseTaskInfo> ShiftRedEye(const CBaseTaskInfo& task, int dx) {
  const auto* pEye = dynamic_cast<const CRedEyeRecoverySetting*>(&task);
  std::shared_ptr<CRedEyeRecoverySetting> shifted(pEye ? new (std::nothrow) CRedEyeRecoverySetting(pEye) : nullptr);
  if (!shifted) return nullptr;
  shifted->m_Setting.nCx += dx;
  return shifted;
}

// Every spot-generation task of a list moves into widened coordinates, not
// only the first: a second one (a list pushed without merging) left in the
// registered coordinates would heal spots a margin's width off their places.
const TaskScale kFaceScale[] = {
    {FUNCTION_INTERNAL_GENERATE_SPOT, &ScaleSpots, &ShiftSpots},
    {FUNCTION_INTERNAL_GENERATE_OBJECT, &ScaleObjects},
    {FUNCTION_SET_REDEYERECOVERY, &ScaleRedEye, &ShiftRedEye, true},
};
// The tasks the searches that render first leave out, at their places in
// the searches' lists.
const DetectionFilter kFaceDetectionFilters[] = {
    {DETECTION_KIND_AUTO, FUNCTION_SET_SPOT, 70},
    {DETECTION_KIND_AUTO, FUNCTION_INTERNAL_GENERATE_SPOT, 80},
    {DETECTION_KIND_AUTO, FUNCTION_SET_WRINKLEREMOVAL, 90},
    {DETECTION_KIND_AUTO, FUNCTION_SET_OBJECTCLONE, 100},
    {DETECTION_KIND_AUTO, FUNCTION_INTERNAL_GENERATE_OBJECT, 110},
    {DETECTION_KIND_AUTO, FUNCTION_SET_APPLY_SPOT, 160},
    {DETECTION_KIND_AUTO, FUNCTION_SET_APPLY_OBJECT, 170},
};

// The red-eye search at a picked place and the clone-heal source search.
const FamilySearches kFaceSearches{&facesearch::FindRedEye, &facesearch::FindCloneHealSource};

// ---- the face run in every render ----

bool InFaceRun(const CFamilyStateStore& states) {
  const FaceRunState* pFaceRun = states.Get(kFaceRun);
  return pFaceRun && pFaceRun->bRun;
}

// Brush strokes follow the faces the last face-beautify pass reshaped (they
// stay as drawn when they cannot).
HRESULT MoveStrokesWithFaces(IRenderStepSite& site, RenderMarks& marks) {
  FaceRunState* pFaceRun = site.States().Get(kFaceRun);
  if (!pFaceRun) return S_OK;
  TaskInfoList faceTasks;
  pFaceRun->cache.GetCacheTaskInfos(faceTasks);
  facerun::FBBrushPointDeform(site, *pFaceRun, &marks.brushes, faceTasks, pFaceRun->points.GetFaceSet());
  return S_OK;
}

// Beautified faces: the block's source comes from the face-beautify cache.
HRESULT FaceCacheSource(const CFamilyStateStore& states, const tagVxRECT& src, BlockSource& source) {
  const FaceRunState* pFaceRun = states.Get(kFaceRun);
  if (!pFaceRun || !pFaceRun->cache.m_bUseCache || !pFaceRun->cache.HasCache()) return S_FALSE;
  const FaceCache& faceCache = pFaceRun->cache.GetFaceCache();
  const tagVxRECT& cacheRect = faceCache.cacheROI;
  if (src.left < cacheRect.left || src.top < cacheRect.top || src.right > cacheRect.right ||
      src.bottom > cacheRect.bottom) {
    DebugMsg("[Face Beautify]Input rectangle size is out of boundary!!!");
    return E_FAIL;
  }
  source.rect = tagVxRECT{src.left - cacheRect.left, src.top - cacheRect.top, src.right - cacheRect.left,
                          src.bottom - cacheRect.top};
  source.pChunk = faceCache.cacheBufferDataChunk.ppBuffer ? &faceCache.cacheBufferDataChunk : nullptr;
  source.pBuffer = &faceCache.cacheBufferData;
  return S_OK;
}

// Face-beautify tasks render face by face into the run's cache before the
// ordinary render; without them the cache of the last run goes.
HRESULT RunFacePass(CFaceRunHost& image, const tagROI& roi, TaskInfoList& tasks) {
  if (!CFaceBeautifyTasks::HasFaceBeautifyTask(tasks)) {
    facerun::ReleaseFaceBeautifyCacheProcess(image);
    return S_OK;
  }
  DebugMsg("[Face Beautify task discovered.]");
  HRESULT hr = facerun::UpdateFaceInfo(image, tasks);
  if (hr < 0) {
    DebugMsg("[Assert] m_fnUpdateFaceInfo(m_ptrTaskInfos) , Error! hr=%x", static_cast<unsigned>(hr));
    return hr;
  }
  hr = facerun::RunAllFaceBeautifyTask(image, roi, tasks);
  if (hr < 0) {
    DebugMsg("[Assert] RunAllFaceBeautifyTask(roiRegion) , Error! hr=%x", static_cast<unsigned>(hr));
    return hr;
  }
  return S_OK;
}

// Every processor reads the faces' feature points and regions.
void LinkFaceRecords(CBaseTaskProcessor& processor, IProcessorSite& site) {
  FaceRunState* pFaceRun = site.States().Get(kFaceRun);
  processor.SetFeaturePointsMaker(pFaceRun ? &pFaceRun->points : nullptr);
  processor.SetFaceBeautifyROIInformation(pFaceRun ? &pFaceRun->regions : nullptr);
}

// The strokes move with the faces after the lens correction moved them.
const StateHooks kFaceStateHooks{&InFaceRun, {20, false, &MoveStrokesWithFaces}, &FaceCacheSource, &LinkFaceRecords,
                             &RunFacePass};

const DataCacheKind kFaceDataCaches[] = {
    {FUNCTION_INTERNAL_GENERATE_SPOT, 20, &MakeDataCache<CSpotRemovalDataCache>, CACHE_CHECK_ITEMS},
    {FUNCTION_INTERNAL_GENERATE_OBJECT, 30, &MakeDataCache<CObjectCloneDataCache>, CACHE_CHECK_ITEMS},
    {FUNCTION_SET_EYEBAGREMOVAL, 90, &MakeDataCache<CEyeBagRemovalDataCache>, CACHE_CHECK_SETTING},
    {FUNCTION_SET_EYEENLARGE, 100, &MakeDataCache<CEyeEnlargeDataCache>, CACHE_CHECK_SETTING},
    {FUNCTION_SET_FACETHINNING, 110, &MakeDataCache<CFaceThinningDataCache>, CACHE_CHECK_SETTING},
};

HRESULT AddFaceFeaturePoints(CFaceRunHost& image, BaseMaskInfo* pInfo) {
  return facerun::AddFeaturePoints(image, dynamic_cast<FeaturePointsInfo*>(pInfo));
}

constexpr FamilyRecords kFaceRecords = Answering(&FamilyRecords::pfnAddFeaturePoints, &AddFaceFeaturePoints);

const FamilySteps kFaceSteps = WithRecords(
    WithDataCaches(WithStateHooks(WithSearches(WithDetectionFilters(WithScaling(MakeFrontSteps(kFaceFront), kFaceScale),
                                                                    kFaceDetectionFilters),
                                               kFaceSearches),
                                  kFaceStateHooks),
                   kFaceDataCaches),
    kFaceRecords);

}  // namespace

extern const EffectFamily kFaceFamily = MakeFamily("face", kFaceRows, kFaceStates, kFaceSteps);
