// The warp family: a mesh-warp or a liquify record becomes a generate-warp
// setting, kept as an information task when it has an effect, and a
// parameterless apply-warp task of the run, which the task list merges with
// the run's other one. Its processors generate the field from the picture's
// warp history and resample the blocks along it, both on the buffer's
// warping handler.
#include "retouch/Effect/geometry/WarpData.h"
#include "retouch/Effect/geometry/WarpingHandler.h"
#include "retouch/tasks/EffectDataPool.h"
#include "retouch/tasks/WarpCaches.h"
#include "retouch/tasks/EffectFamily.h"
#include "retouch/tasks/RenderSteps.h"
#include "retouch/tasks/WarpProcessors.h"

namespace {

template <auto Slot>
std::shared_ptr<CBaseTaskInfo> BuildWarp(const tagTaskInfo& r, CSettingInfo&, TaskInfoList&,
                                         TaskInfoList& infoTasks) {
  auto generate = std::make_shared<CWarpGenerateSetting>(r.*Slot);
  if (!generate->IsNoEffect()) infoTasks.push_back(std::move(generate));
  return std::make_shared<CNoSettingTask>(FUNCTION_SET_APPLY_WARP);
}

const FamilyRow kRows[] = {
    {FUNCTION_SET_MESHWARP, 3, &BuildWarp<&tagTaskInfo::tagMeshWarpSetting>, nullptr, {}, {}},
    {FUNCTION_SET_LIQUIFY, 3, &BuildWarp<&tagTaskInfo::tagLiquifySetting>, nullptr, {}, {}},
    {FUNCTION_SET_GENERATE_WARP, 3, nullptr, nullptr, {&CreateProcessor<CSetGenerateWarp>, &Attach<TheWarpingHandler>},
     {}},
    {FUNCTION_SET_APPLY_WARP, 3, nullptr, nullptr,
     {&CreateProcessor<CSetApplyWarp>, &Attach<TheWarpingHandler, InputEffectPool>}, {}},
};

// The tasks the searches that render first leave out, at their places in
// the searches' lists.
const DetectionFilter kDetectionFilters[] = {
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

const PixelMoveMaker kPixelMoves[] = {{FUNCTION_SET_APPLY_WARP, &MakeWarpMove}};

// The warp keeps its working data in its caches whether or not caching is on.
const DataCacheKind kDataCaches[] = {
    {FUNCTION_SET_GENERATE_WARP, 50, &MakeDataCache<CWarpGenerateDataCache>, CACHE_CHECK_ITEMS, true},
    {FUNCTION_SET_APPLY_WARP, 60, &MakeDataCache<CWarpApplyDataCache>, CACHE_CHECK_TASKS, true},
};

const FamilySteps kSteps =
    WithDataCaches(WithPixelMoves(WithDetectionFilters(FamilySteps{}, kDetectionFilters), kPixelMoves), kDataCaches);

}  // namespace

extern const EffectFamily kWarpFamily = MakeFamily("warp", kRows, kSteps);
