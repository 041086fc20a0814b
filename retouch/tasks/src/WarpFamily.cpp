// The warp family: a mesh-warp or a liquify record becomes a generate-warp
// setting, kept as an information task when it has an effect, and a
// parameterless apply-warp task of the run, which the task list merges with
// the run's other one. Its processors generate the field from the picture's
// warp history and resample the blocks along it, both on the buffer's
// warping handler.
#include "definitions/MaskInfo.h"
#include "retouch/effect/geometry/WarpData.h"
#include "retouch/effect/geometry/WarpingContainer.h"
#include "retouch/effect/geometry/WarpingHandler.h"
#include "imaging/common/RetouchAssert.h"
#include "retouch/tasks/EffectDataPool.h"
#include "retouch/tasks/WarpCaches.h"
#include "retouch/tasks/EffectFamily.h"
#include "retouch/tasks/RenderSteps.h"
#include "retouch/tasks/WarpProcessors.h"

namespace {

// The image's warping handler over its master's warping container, made
// when the image is first set up with a container and kept for the image's
// life (a new image registered to the object keeps it).
struct WarpHandlerState : CFamilyState {
  std::unique_ptr<CWarpingHandler> pHandler;
};

constexpr StateKey<WarpHandlerState> kWarpHandler = MakeStateKey<WarpHandlerState>("warping handler");

CWarpingHandler* HandlerOf(const CFamilyStateStore& states) {
  const WarpHandlerState* pState = states.Get(kWarpHandler);
  return pState ? pState->pHandler.get() : nullptr;
}

}  // namespace

void* TheWarpingHandler(IProcessorSite& site) { return HandlerOf(site.States()); }

namespace {

// Every processor may read the warp's protected masks.
void LinkWarpingHandler(CBaseTaskProcessor& processor, IProcessorSite& site) {
  processor.SetWarpingHandler(HandlerOf(site.States()));
}

std::shared_ptr<CWarpingContainer> SharedContainer(const CFamilyStateStore& master);

// The handler works on the master's warp history (none without a master or
// a history).
HRESULT SetUpWarpingHandler(CFamilyStateStore& states, const CFamilyStateStore* pMaster, float fScale) {
  const std::shared_ptr<CWarpingContainer> container = pMaster ? SharedContainer(*pMaster) : nullptr;
  if (!container) return S_OK;
  WarpHandlerState* pState = states.Get(kWarpHandler);
  if (pState && pState->pHandler) return S_OK;
  // The field of this buffer divides the picture's edits by the buffer's
  // scale (picture pixels per buffer pixel), not by its ratio.
  if (pState) pState->pHandler.reset(new (std::nothrow) CWarpingHandler(container, fScale));
  if (!pState || !pState->pHandler) {
    DebugMsg("[Assert][_ChkPtrRtnNoMemory_] m_pWarpingHandler is nullptr!");
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

// The image's effect information is cleared only where there is a warp.
HRESULT CheckWarpingHandler(const CFamilyStateStore& states) {
  if (HandlerOf(states)) return S_OK;
  DebugMsg("[Assert][_ChkPtrRtn_] m_pWarpingHandler is nullptr!");
  return E_POINTER;
}

const FamilyStateKey* const kWarpStates[] = {&kWarpHandler.key};

// ---- the picture's warp history: one per master image ----

// Shared by the handler of every image object of the master.
struct WarpContainerState : CFamilyState {
  std::shared_ptr<CWarpingContainer> pContainer;
};

constexpr StateKey<WarpContainerState> kWarpContainer = MakeStateKey<WarpContainerState>("warping container");

const FamilyStateKey* const kMasterStates[] = {&kWarpContainer.key};

CWarpingContainer* ContainerOf(const CFamilyStateStore& master) {
  const WarpContainerState* pState = master.Get(kWarpContainer);
  return pState ? pState->pContainer.get() : nullptr;
}

std::shared_ptr<CWarpingContainer> SharedContainer(const CFamilyStateStore& master) {
  const WarpContainerState* pState = master.Get(kWarpContainer);
  return pState ? pState->pContainer : nullptr;
}

// A new picture starts a new history.
HRESULT SetUpContainer(CFamilyStateStore& master, int nWidth, int nHeight) {
  WarpContainerState* pState = master.Get(kWarpContainer);
  if (pState) pState->pContainer.reset(new (std::nothrow) CWarpingContainer(nWidth, nHeight));
  if (!pState || !pState->pContainer) {
    DebugMsg("[Assert][_ChkPtrRtnNoMemory_] m_Property.ptrWarpingContainer is nullptr!");
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

bool HasContainer(const CFamilyStateStore& master, bool bReport) {
  if (ContainerOf(master)) return true;
  if (bReport) DebugMsg("[Assert][_ChkPtrRtn_] m_ptrWarpingContainer is nullptr!");
  return false;
}

// Mesh and liquify data belong to the picture, not to one buffer.
bool IsWarpKind(int kind) { return kind == FUNCTION_EFFECTINFO_WARPMASK || kind == FUNCTION_EFFECTINFO_MESHDATA; }

HRESULT AddWarpInfo(CFamilyStateStore& master, BaseMaskInfo* pMaskInfo) {
  CWarpingContainer* pContainer = ContainerOf(master);
  _ChkPtrRtn_(pContainer);
  // The kind is a field a script sets on any mask record: a record of
  // another class named as mesh or liquify data is refused, never read as
  // data it does not hold.
  if (pMaskInfo->InfoType == FUNCTION_EFFECTINFO_MESHDATA) {
    auto* pMeshDataInfo = dynamic_cast<MeshDataInfo*>(pMaskInfo);
    _ChkPtrRtn_(pMeshDataInfo);
    _ChkHrRtnAs_(pContainer->AddMeshData(pMeshDataInfo->meshData),
                 "m_ptrWarpingContainer->AddMeshData( pMeshDataInfo->meshData )");
    return S_OK;
  }
  auto* pLiquifyMaskInfo = dynamic_cast<LiquifyMaskInfo*>(pMaskInfo);
  _ChkPtrRtn_(pLiquifyMaskInfo);
  _ChkHrRtnAs_(pContainer->AddLiquifyData(pLiquifyMaskInfo->liquifyData),
               "m_ptrWarpingContainer->AddLiquifyData( pLiquifyMaskInfo->liquifyData )");
  return S_OK;
}

HRESULT ClearWarpInfo(CFamilyStateStore& master, BaseMaskClearInfo* pMaskClearInfo) {
  CWarpingContainer* pContainer = ContainerOf(master);
  _ChkPtrRtn_(pContainer);
  if (pMaskClearInfo->effectID == FUNCTION_EFFECTINFO_MESHDATA) {
    auto* pMeshClearInfo = dynamic_cast<MeshMaskClearInfo*>(pMaskClearInfo);
    _ChkPtrRtn_(pMeshClearInfo);
    _ChkHrRtnAs_(pContainer->ClearMeshData(pMeshClearInfo->nMaskID),
                 "m_ptrWarpingContainer->ClearMeshData( pMeshClearInfo->nMaskID )");
    return S_OK;
  }
  auto* pLiquifyClearInfo = dynamic_cast<LiquifyMaskClearInfo*>(pMaskClearInfo);
  _ChkPtrRtn_(pLiquifyClearInfo);
  // A clear without its point would be read through a null pointer.
  _ChkPtrRtn_(pLiquifyClearInfo->pLiquifyPointSetting);
  _ChkHrRtnAs_(pContainer->ClearLiquifyData(*pLiquifyClearInfo->pLiquifyPointSetting),
               "m_ptrWarpingContainer->ClearLiquifyData( *(pLiquifyClearInfo->pLiquifyPointSetting) )");
  return S_OK;
}

HRESULT ClearWarpById(CFamilyStateStore& master, _FUNCTION_ID effectID, void* pParam) {
  CWarpingContainer* pContainer = ContainerOf(master);
  _ChkPtrRtn_(pContainer);
  _ChkPtrRtn_(pParam);
  if (effectID == FUNCTION_EFFECTINFO_WARPMASK) {
    const tagLiquifyPointSetting liquifySetting = *static_cast<const tagLiquifyPointSetting*>(pParam);
    _ChkHrRtnAs_(pContainer->ClearLiquifyData(liquifySetting), "m_ptrWarpingContainer->ClearLiquifyData( liquifySetting )");
    return S_OK;
  }
  const int nMaskID = *static_cast<const int*>(pParam);
  _ChkHrRtnAs_(pContainer->ClearMeshData(nMaskID), "m_ptrWarpingContainer->ClearMeshData( nMaskID )");
  return S_OK;
}

void ClearAllWarps(CFamilyStateStore& master) {
  if (CWarpingContainer* pContainer = ContainerOf(master)) pContainer->ClearAllWarpData();
}

HRESULT QueryMeshCtrlTable(CFamilyStateStore& master, MeshTable& meshTable) {
  CWarpingContainer* pContainer = ContainerOf(master);
  _ChkPtrRtn_(pContainer);
  return pContainer->QueryMeshCtrlTable(meshTable.nWarpMaskID, meshTable.nColumns, meshTable.nRows,
                                        meshTable.pMeshPoints);
}

HRESULT QueryValidMeshPoint(CFamilyStateStore& master, int nWarpMaskID, int nRadius, tagMeshPoint& meshPoint) {
  CWarpingContainer* pContainer = ContainerOf(master);
  _ChkPtrRtn_(pContainer);
  return pContainer->QueryValidMeshPoint(nWarpMaskID, nRadius, meshPoint);
}

HRESULT QueryEnableAddMeshPoint(CFamilyStateStore& master, int nWarpMaskID, int nRadius, const tagMeshPoint& meshPoint,
                                bool& bIsEnable) {
  CWarpingContainer* pContainer = ContainerOf(master);
  _ChkPtrRtn_(pContainer);
  return pContainer->QueryEnableAddMeshPoint(nWarpMaskID, nRadius, meshPoint, bIsEnable);
}

constexpr MasterRecords MakeMasterRecords() {
  MasterRecords records;
  records.pfnSetUp = &SetUpContainer;
  records.pfnWarpingContainer = &SharedContainer;
  records.pfnReady = &HasContainer;
  records.pfnTakes = &IsWarpKind;
  records.pfnAddInfo = &AddWarpInfo;
  records.pfnClearInfo = &ClearWarpInfo;
  records.pfnClearById = &ClearWarpById;
  records.pfnClearAll = &ClearAllWarps;
  records.pfnQueryMeshCtrlTable = &QueryMeshCtrlTable;
  records.pfnQueryValidMeshPoint = &QueryValidMeshPoint;
  records.pfnQueryEnableAddMeshPoint = &QueryEnableAddMeshPoint;
  return records;
}

constexpr MasterRecords kMasterRecords = MakeMasterRecords();

template <auto Slot>
std::shared_ptr<CBaseTaskInfo> BuildWarp(const tagTaskInfo& r, CSettingInfo&, TaskInfoList&,
                                         TaskInfoList& infoTasks) {
  auto generate = std::make_shared<CWarpGenerateSetting>(r.*Slot);
  // A warp that moves nothing yields no task at all.
  if (generate->IsNoEffect()) return nullptr;
  infoTasks.push_back(std::move(generate));
  return std::make_shared<CNoSettingTask>(FUNCTION_SET_APPLY_WARP);
}

const FamilyRow kWarpRows[] = {
    {FUNCTION_SET_MESHWARP, 3, &BuildWarp<&tagTaskInfo::tagMeshWarpSetting>, nullptr, {}, {}},
    {FUNCTION_SET_LIQUIFY, 3, &BuildWarp<&tagTaskInfo::tagLiquifySetting>, nullptr, {}, {}},
    {FUNCTION_SET_GENERATE_WARP, 3, nullptr, nullptr, {&CreateProcessor<CSetGenerateWarp>, &Attach<TheWarpingHandler>},
     {}},
    {FUNCTION_SET_APPLY_WARP, 3, nullptr, nullptr,
     {&CreateProcessor<CSetApplyWarp>, &Attach<TheWarpingHandler, InputEffectPool>}, {}},
};

// The tasks the searches that render first leave out, at their places in
// the searches' lists.
const DetectionFilter kWarpDetectionFilters[] = {
    {DETECTION_KIND_AUTO, FUNCTION_SET_GENERATE_WARP, 140},
    {DETECTION_KIND_AUTO, FUNCTION_SET_APPLY_WARP, 150},
};

// The applied field moves the picture's pixels; a copy of the field's warp
// data tells a later field apart.
class WarpMove : public CPixelMove {
 public:
  WarpMove(CWarpingHandler& handler, const CWarpInfoData& field) : m_pHandler(&handler), m_pField(&field) {
    for (const auto& data : field.vecWarpData)
      if (data) m_copies.emplace_back(data->DeepCopy());
  }
  HRESULT Apply(const tagPixelBuffer& in, tagPixelBuffer& out) override {
    return m_pHandler->ApplyWarp(in, out, m_pField, tagVxRECT{0, 0, in.nWidth, in.nHeight});
  }
  bool SameAs(const CPixelMove& other) const override {
    const auto* pOther = dynamic_cast<const WarpMove*>(&other);
    if (!pOther || m_copies.size() != pOther->m_copies.size()) return false;
    for (size_t i = 0; i < m_copies.size(); ++i)
      if (!m_copies[i] || !pOther->m_copies[i] || !m_copies[i]->IsEqual(pOther->m_copies[i].get())) return false;
    return true;
  }

 private:
  CWarpingHandler* m_pHandler;
  const CWarpInfoData* m_pField;
  WarpDataList m_copies;
};

std::shared_ptr<CPixelMove> MakeWarpMove(CBaseTaskProcessor& processor, const CBaseTaskInfo& task,
                                         const CEffectDataPool& pool) {
  auto* apply = dynamic_cast<CSetApplyWarp*>(&processor);
  CWarpingHandler* pWarp = apply ? apply->m_pProcessor : nullptr;
  const auto* pField = dynamic_cast<const CWarpInfoData*>(pool.GetEffectInfoData(task.eFunctionID, task.eEffectVersion));
  if (!pWarp || !pField || pField->vecWarpData.empty()) return nullptr;
  return std::make_shared<WarpMove>(*pWarp, *pField);
}

const PixelMoveMaker kWarpPixelMoves[] = {{FUNCTION_SET_APPLY_WARP, &MakeWarpMove}};

// The warp keeps its working data in its caches whether or not caching is on.
const DataCacheKind kWarpDataCaches[] = {
    {FUNCTION_SET_GENERATE_WARP, 50, &MakeDataCache<CWarpGenerateDataCache>, CACHE_CHECK_ITEMS, true},
    {FUNCTION_SET_APPLY_WARP, 60, &MakeDataCache<CWarpApplyDataCache>, CACHE_CHECK_TASKS, true},
};

constexpr FamilyRecords kWarpRecords =
    Answering(&FamilyRecords::pfnSetUp, &SetUpWarpingHandler,
              Answering(&FamilyRecords::pfnBeforeClear, &CheckWarpingHandler,
                          Answering(&FamilyRecords::pfnReleaseWarpCaches, &ReleaseWarpCaches)));

const StateHooks kWarpStateHooks{nullptr, {}, nullptr, &LinkWarpingHandler};

const FamilySteps kWarpSteps = WithMaster(WithRecords(
    WithStateHooks(
        WithDataCaches(WithPixelMoves(WithDetectionFilters(FamilySteps{}, kWarpDetectionFilters), kWarpPixelMoves),
                       kWarpDataCaches),
        kWarpStateHooks),
    kWarpRecords), kMasterStates, kMasterRecords);

}  // namespace

extern const EffectFamily kWarpFamily = MakeFamily("warp", kWarpRows, kWarpStates, kWarpSteps);
