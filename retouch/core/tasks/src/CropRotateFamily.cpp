// The geometry family: crop and rotate, which serves every version from the
// version-3 table; in a render's tail the crop makes the output.
#include "retouch/Effect/geometry/CropRotate.h"
#include "retouch/tasks/CropRotateProcessor.h"
#include "retouch/common/RetouchAssert.h"
#include "retouch/tasks/EffectFamily.h"
#include "retouch/tasks/RenderSteps.h"

namespace {

const FamilyRow kRows[] = {
    {FUNCTION_SET_CROPROTATE, 3, &BuildSetting<CCropRotateSetting, &tagTaskInfo::tagCropRotateSetting>,
     &MakeEffect<CCropRotate>, {&CreateProcessor<CSetCropRotate>}, {}},
};

bool IsEightBit(PIXEL_FORMAT e) { return e == PIXEL_RGB24 || e == PIXEL_ARGB32; }

// The tail's crop: the input cropped and rotated into the output; E_FAIL
// without a crop processor, else the processor's result.
HRESULT CropIntoOutput(IRenderStepSite& site, const std::shared_ptr<CBaseTaskInfo>&, TailFrame* pFrame) {
  CCropRotateSetting crop = CropRotateCopy(*pFrame->pCrop);
  CSetCropRotate* cropper = NarrowedCropProcessor(site.Processors(), pFrame->roi, pFrame->rect, crop);
  if (!cropper) return E_FAIL;
  if (IsEightBit(pFrame->out.ePixelFormat)) return cropper->ProcessBufferDataChunk(pFrame->in, &crop, pFrame->out);
  return cropper->ProcessPixelBufferChunk(pFrame->in, &crop, pFrame->out);
}

const TailStep kTail[] = {{FUNCTION_SET_CROPROTATE, 20, TAIL_STAGE_FRAME, &CropIntoOutput}};

// The crop rectangle, at least one pixel each way.
HRESULT ScaleCrop(CBaseTaskInfo& task, float fScale) {
  auto* pSetting = dynamic_cast<CBaseCropSetting*>(&task);
  _ChkPtrRtn_(pSetting);
  pSetting->nLeft = ScaledCoordinate(pSetting->nLeft, fScale);
  pSetting->nTop = ScaledCoordinate(pSetting->nTop, fScale);
  pSetting->nWidth = ScaledCoordinate(pSetting->nWidth, fScale);
  pSetting->nHeight = ScaledCoordinate(pSetting->nHeight, fScale);
  if (pSetting->nWidth == 0) pSetting->nWidth = 1;
  if (pSetting->nHeight == 0) pSetting->nHeight = 1;
  return S_OK;
}

const TaskScale kScale[] = {{FUNCTION_SET_CROPROTATE, &ScaleCrop}};
const FamilySteps kSteps = WithScaling(MakeTailSteps(kTail), kScale);

}  // namespace

extern const EffectFamily kGeometryFamily = MakeFamily("geometry", kRows, kSteps);
