// The white-balance family: the apply task of both generations (on the
// device from version 4), the automatic estimate and the dropper.
#include "retouch/effect/colour/ColorTemperature.h"
#include "retouch/effect/colour/ColorTemperature4.h"
#include "retouch/tasks/DetectionProcessors.h"
#include "retouch/tasks/AnalysisProcessors.h"
#include "retouch/tasks/EffectFamily.h"
#include "retouch/tasks/RenderSteps.h"
#include "retouch/tasks/WhiteBalanceProcessors.h"

namespace {

// Each version has its own effect class, and a row below must name the maker that matches its
// version number.
constexpr EffectMaker kColorTemperature = &MakeEffect<CColorTemperature>;
constexpr EffectMaker kColorTemperature4 = &MakeEffect<CColorTemperature4>;
// Shared by both apply rows, so the setting comes from tagWBSetting whichever version runs.
constexpr TaskBuilder kBuildWhiteBalance = &BuildSettingWithInfo<CWhiteBalanceSetting, &tagTaskInfo::tagWBSetting>;

// Only the version 4 apply row fills the last entry; the others leave it empty. The dropper rows
// have a null builder, so no setting is turned into a task through them.
const FamilyRow kWhiteBalanceRows[] = {
    {FUNCTION_SET_WB, 3, kBuildWhiteBalance, kColorTemperature, HostEntry(&CreateProcessor<CSetWhiteBalance>), {}},
    {FUNCTION_SET_WB, 4, kBuildWhiteBalance, kColorTemperature4, HostEntry(&CreateProcessor<CSetWhiteBalance4>),
     HostEntry(&CreateProcessor<CSetWhiteBalance4OCL>)},
    // The white-balance detection keeps version 3 at version 4 too.
    {FUNCTION_DETECT_AUTO_WB,
     3,
     &BuildNoSetting<EFFECT_VERSION_3>,
     kColorTemperature,
     DetectorEntry<CDetectAutoWB>(),
     {}},
    {FUNCTION_DETECT_AUTO_WB,
     4,
     &BuildNoSetting<EFFECT_VERSION_3>,
     kColorTemperature4,
     DetectorEntry<CDetectAutoWB4>(),
     {}},
    {FUNCTION_GET_DROP_TEMPERATURE,
     3,
     nullptr,
     kColorTemperature,
     HostEntry(&CreateProcessor<CGetDropTemperature>),
     {}},
    {FUNCTION_GET_DROP_TEMPERATURE,
     4,
     nullptr,
     kColorTemperature4,
     HostEntry(&CreateProcessor<CGetDropTemperature4>),
     {}},
};

// The dropper: the temperature and tint that make a picked pixel neutral.
bool IsDropper(CBaseTaskProcessor& processor) {
  // Casting the address rather than the reference gives null for another class, where a reference
  // cast would throw.
  return dynamic_cast<CDropTemperatureProcessor*>(&processor) != nullptr;
}

// The 3 in the array parameter is not enforced by the language: the caller must pass at least
// three values. The result comes back through the last two references.
HRESULT DropTemperature(CBaseTaskProcessor& processor, double dDropperRGB[3], double dWhitePointTemperature,
                        double dWhitePointTint, int nChannelBoundary, double& dTemperature, double& dTint) {
  auto* pDropProcessor = dynamic_cast<CDropTemperatureProcessor*>(&processor);
  // Another kind of processor is refused here, leaving dTemperature and dTint untouched.
  if (!pDropProcessor) return E_INVALIDARG;
  // The channel boundary moves behind the two results in this call, so the argument order differs
  // from the function's own. The colour space is fixed, so dDropperRGB must already hold ROMM RGB
  // values.
  return pDropProcessor->GetDropColorTemperature(dDropperRGB, dWhitePointTemperature, dWhitePointTint, dTemperature,
                                                 dTint, nChannelBoundary, ROMMRGB_SPACE);
}

// The calls nest, each adding one function to the record the inner one returns.
constexpr FamilySearches kWhiteBalanceSearches = Answering(&FamilySearches::pfnDropTemperature, &DropTemperature,
                                               Answering(&FamilySearches::pfnIsDropper, &IsDropper));
const FamilySteps kWhiteBalanceSteps = WithSearches(FamilySteps{}, kWhiteBalanceSearches);

}  // namespace

// A namespace-scope const has internal linkage by default; extern lets other sources refer to this
// table.
extern const EffectFamily kWhiteBalanceFamily = MakeFamily("white balance", kWhiteBalanceRows, kWhiteBalanceSteps);
