// The geometry family: crop and rotate, which serves every version from the
// version-3 table; in a render's tail the crop makes the output.
#include "retouch/effect/geometry/CropRotate.h"
#include "retouch/tasks/CropRotateProcessor.h"
#include "imaging/common/RetouchAssert.h"
#include "retouch/tasks/EffectFamily.h"
#include "TaskHelpers.h"
#include "retouch/tasks/RenderSteps.h"

namespace {

const FamilyRow kCropRotateRows[] = {
    {FUNCTION_SET_CROPROTATE, 3, &BuildSetting<CCropRotateSetting, &tagTaskInfo::tagCropRotateSetting>,
     &MakeEffect<CCropRotate>, {&CreateProcessor<CSetCropRotate>}, {}},
};

// The tail's crop: the input cropped and rotated into the output; E_FAIL
// without a crop processor, else the processor's result.
HRESULT CropIntoOutput(IRenderStepSite& site, const std::shared_ptr<CBaseTaskInfo>&, TailFrame* pFrame) {
  CCropRotateSetting crop = CropRotateCopy(*pFrame->pCrop);
  CSetCropRotate* cropper = NarrowedCropProcessor(site.Processors(), pFrame->roi, pFrame->rect, crop);
  if (!cropper) return E_FAIL;
  if (taskhelpers::IsEightBitFormat(pFrame->out.ePixelFormat))
    return cropper->ProcessBufferDataChunk(pFrame->in, &crop, pFrame->out);
  return cropper->ProcessPixelBufferChunk(pFrame->in, &crop, pFrame->out);
}

const TailStep kCropRotateTail[] = {{FUNCTION_SET_CROPROTATE, 20, TAIL_STAGE_FRAME, &CropIntoOutput}};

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

const TaskScale kCropRotateScale[] = {{FUNCTION_SET_CROPROTATE, &ScaleCrop}};

bool IsAllZero(const tagROI& r) { return r.nLeft == 0 && r.nTop == 0 && r.nWidth == 0 && r.nHeight == 0; }

// The histograms of a cropped render count the crop: the whole-picture
// histogram its size, the level and curve histograms its place as well. A
// render with no histogram and no region covers the crop.
HRESULT PrepareCrop(CBaseTaskInfo& crop, const TaskInfoList& tasks, tagROI& roi) {
  auto* pCropSetting = dynamic_cast<CBaseCropSetting*>(&crop);
  _ChkPtrRtn_(pCropSetting);
  bool bGetter = false;
  for (const auto& task : tasks) {
    if (!task) continue;
    const _FUNCTION_ID id = task->eFunctionID;
    const bool whole = id == FUNCTION_GET_HISTOGRAM;
    const bool cropped = id == FUNCTION_GET_LEVEL_HISTOGRAM || id == FUNCTION_GET_LEVEL_RGB_HISTOGRAM ||
                         id == FUNCTION_GET_TONECURVE_HISTOGRAM || id == FUNCTION_GET_TONECURVE_RGB_HISTOGRAM;
    if (!whole && !cropped) continue;
    auto* getter = dynamic_cast<CBaseCropSetting*>(task.get());
    if (!getter) continue;
    bGetter = true;
    getter->fAngle = whole ? 0.0f : pCropSetting->fAngle;
    getter->nLeft = whole ? 0 : pCropSetting->nLeft;
    getter->nTop = whole ? 0 : pCropSetting->nTop;
    getter->nWidth = pCropSetting->nWidth;
    getter->nHeight = pCropSetting->nHeight;
  }
  if (!bGetter && IsAllZero(roi))
    roi = tagROI{pCropSetting->nLeft, pCropSetting->nTop, pCropSetting->nWidth, pCropSetting->nHeight,
                 pCropSetting->fAngle};
  return S_OK;
}

const RenderPreparation kCropRotatePreparation[] = {{FUNCTION_SET_CROPROTATE, 10, &PrepareCrop}};
// The tasks the searches that render first leave out, at their places in
// the searches' lists.
const DetectionFilter kCropRotateDetectionFilters[] = {
    {DETECTION_KIND_AUTO, FUNCTION_SET_CROPROTATE, 240},
    {DETECTION_KIND_REDEYE, FUNCTION_SET_CROPROTATE, 100},
};

const FamilySteps kCropRotateSteps = WithDetectionFilters(
    WithRenderPreparation(WithScaling(MakeTailSteps(kCropRotateTail), kCropRotateScale), kCropRotatePreparation),
    kCropRotateDetectionFilters);

}  // namespace

extern const EffectFamily kGeometryFamily = MakeFamily("geometry", kCropRotateRows, kCropRotateSteps);
