// The geometry family: crop and rotate, which serves every version from the
// version-3 table.
#include "CropRotate.h"
#include "CropRotateProcessor.h"
#include "EffectFamily.h"

namespace {

const FamilyRow kRows[] = {
    {FUNCTION_SET_CROPROTATE, 3, &BuildSetting<CCropRotateSetting, &tagTaskInfo::tagCropRotateSetting>,
     &MakeEffect<CCropRotate>, {&CreateProcessor<CSetCropRotate>, PROCESSOR_INIT_EFFECT}, {}},
};

}  // namespace

extern const EffectFamily kGeometryFamily = MakeFamily("geometry", kRows);
