// The geometry family: crop and rotate, which serves every version from the
// version-3 table.
#include "retouch/Effect/geometry/CropRotate.h"
#include "retouch/tasks/CropRotateProcessor.h"
#include "retouch/tasks/EffectFamily.h"

namespace {

const FamilyRow kRows[] = {
    {FUNCTION_SET_CROPROTATE, 3, &BuildSetting<CCropRotateSetting, &tagTaskInfo::tagCropRotateSetting>,
     &MakeEffect<CCropRotate>, {&CreateProcessor<CSetCropRotate>}, {}},
};

}  // namespace

extern const EffectFamily kGeometryFamily = MakeFamily("geometry", kRows);
