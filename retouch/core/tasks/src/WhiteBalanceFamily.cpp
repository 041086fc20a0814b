// The white-balance family: the effect of version 3, which serves
// the apply task, the automatic estimate and the dropper. Their processors
// and the record builder of the apply task come with the white-balance
// processors; until then the translation answers E_NOTIMPL for them.
#include "retouch/Effect/colour/ColorTemperature.h"
#include "retouch/tasks/EffectFamily.h"

namespace {

constexpr EffectMaker kColorTemperature = &MakeEffect<CColorTemperature>;

const FamilyRow kRows[] = {
    {FUNCTION_SET_WB, 3, nullptr, kColorTemperature, {}, {}},
    // The white-balance detection keeps version 3 at version 4 too.
    {FUNCTION_DETECT_AUTO_WB, 3, &BuildNoSetting<EFFECT_VERSION_3>, kColorTemperature, {}, {}},
    {FUNCTION_GET_DROP_TEMPERATURE, 3, nullptr, kColorTemperature, {}, {}},
};

}  // namespace

extern const EffectFamily kWhiteBalanceFamily = MakeFamily("white balance", kRows);
