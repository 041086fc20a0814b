// The light-detail family: fill light and recovery through a local-contrast
// mask (versions 3 and 4) or the light-detail filter (versions 6 and 8).
// Every version reads the image's light analysis through the pool's
// information data of the light task.
#include "retouch/effect/detail/LightDetailControl.h"
#include "retouch/effect/detail/LightDetailControl4.h"
#include "retouch/effect/detail/LightDetailControl6.h"
#include "imaging/common/RetouchAssert.h"
#include "retouch/exec/OclMemoryPool.h"
#include "retouch/tasks/BufferCaches.h"
#include "retouch/tasks/EffectFamily.h"
#include "retouch/tasks/LightProcessors.h"

namespace {

// A light record of its own carries its amounts in the tone slot; one that
// changes nothing yields no task, else its analysis is an information task.
std::shared_ptr<CBaseTaskInfo> BuildLight(const tagTaskInfo& r, CSettingInfo& info, TaskInfoList&,
                                          TaskInfoList& infoTasks) {
  auto light = std::make_shared<CLightDetailSetting>(r.tagToneSetting);
  if (light->IsNoEffect()) return nullptr;
  infoTasks.push_back(std::make_shared<CLightInfoSetting>(static_cast<CONTENT_TYPE>(info.eContentType)));
  return light;
}

template <class T>
constexpr ProcessorEntry Linked() {
  return {&CreateProcessor<T>, &Attach<TheEffect, InputEffectInfo>};
}

const FamilyRow kLightDetailRows[] = {
    {FUNCTION_SET_LIGHT, 3, &BuildLight, &MakeEffect<CLightDetailControl>, Linked<CSetLight>(), {}},
    {FUNCTION_SET_LIGHT, 4, nullptr, &MakeEffect<CLightDetailControl4>, Linked<CSetLight4>(),
     Linked<CSetLight4OCL>()},
    // The factory refuses the device processors of versions 6 and 8 off
    // Intel devices.
    {FUNCTION_SET_LIGHT, 6, nullptr, &MakeEffect<CLightDetailControl6>, Linked<CSetLight6>(),
     Linked<CSetLight6OCL>()},
    {FUNCTION_SET_LIGHT, 8, nullptr, &MakeEffect<CLightDetailControl8>, Linked<CSetLight8>(),
     Linked<CSetLight8OCL>()},
};

// The light effect sizes its neighbourhood by how much smaller than the
// photo it works.
HRESULT ScaleLight(CBaseTaskInfo& task, float fScale) {
  auto* pSetting = dynamic_cast<CLightDetailSetting*>(&task);
  _ChkPtrRtn_(pSetting);
  pSetting->fResizeRatio = 1.0f / fScale;
  return S_OK;
}

const TaskScale kLightDetailScale[] = {{FUNCTION_SET_LIGHT, &ScaleLight}};
// The device forms fill light in a pool of their own.
const BlockEffectPool kEffectPools[] = {{FUNCTION_SET_LIGHT, EFFECT_FILL_LIGHT, "EFFECT_FILL_LIGHT"}};
const DataCacheKind kLightDetailDataCaches[] = {
    {FUNCTION_SET_LIGHT, 70, &MakeDataCache<CLightingDataCache>, CACHE_CHECK_TASKS},
};

const FamilySteps kLightDetailSteps =
    WithDataCaches(WithBlockEffectPools(MakeScaling(kLightDetailScale), kEffectPools), kLightDetailDataCaches);

}  // namespace

extern const EffectFamily kLightDetailFamily = MakeFamily("light detail", kLightDetailRows, kLightDetailSteps);
