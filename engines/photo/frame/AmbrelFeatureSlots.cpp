// The slots of the features whose facade logic is not in yet (denoise,
// clone, fill, HDR, multi-frame HDR, blur and their tuning setters): each
// refuses with E_NOTIMPL and touches nothing, so no caller takes a slot for
// done work.
#include "photo/frame/Ambrel.h"

namespace photo {
// By the HRESULT convention E_NOTIMPL is a failure code, so a caller testing with FAILED() stops
// at the first call of a sequence. No body reads its parameters, which is why they carry no names:
// a null pointer, an extreme value and an ordinary one get the same answer.
inline namespace VX_PHOTO_NS {

HRESULT Ambrel::SetDenoiseImage(DenoiseImage) { return E_NOTIMPL; }
HRESULT Ambrel::DoDenoise() { return E_NOTIMPL; }
// The reference is not written: the caller's structure keeps what it held before the call, so the
// result has to be checked before a field is read.
HRESULT Ambrel::GetDenoiseImage(DenoiseImage&) { return E_NOTIMPL; }
// The number is neither range-checked nor stored: passing 50 and then -1 gives the same answer
// twice and leaves no value for a later call to pick up.
HRESULT Ambrel::SetDenoiseLumaStrength(int32_t) { return E_NOTIMPL; }
HRESULT Ambrel::SetDenoiseChromaStrength(int32_t) { return E_NOTIMPL; }
HRESULT Ambrel::SetDenoiseLumaDetail(int32_t) { return E_NOTIMPL; }
HRESULT Ambrel::SetDenoiseChromaDetail(int32_t) { return E_NOTIMPL; }
HRESULT Ambrel::SetDenoiseMaxMemoryUsageMB(int32_t) { return E_NOTIMPL; }
// A release refuses too, although there is nothing to give back; clean-up code that treats a
// failed release as fatal would stop here.
HRESULT Ambrel::ReleaseBuffer() { return E_NOTIMPL; }
HRESULT Ambrel::GetDenoiseAutoParameter(DenoiseImage, DenoiseAutoParameter&) { return E_NOTIMPL; }
HRESULT Ambrel::GetDenoiseAutoParameterChunk(DenoiseImageChunk, DenoiseAutoParameter&) { return E_NOTIMPL; }
HRESULT Ambrel::SetDenoiseImageChunk(DenoiseImageChunk) { return E_NOTIMPL; }
HRESULT Ambrel::SetDenoiseImageOverlapSize(int32_t) { return E_NOTIMPL; }
HRESULT Ambrel::SetFillImage(FillImage) { return E_NOTIMPL; }
HRESULT Ambrel::SetFillMask(FillMask) { return E_NOTIMPL; }
HRESULT Ambrel::GetFillImage(FillImage&, int32_t, int32_t&) { return E_NOTIMPL; }
// Returns at once and signals nobody. The failure does not mean that a fill is still running,
// since the fill setters above start none.
HRESULT Ambrel::CancelFillProcess() { return E_NOTIMPL; }
// The number stays as the caller set it, so a loop that polls until it reaches an end value would
// never finish; such a loop must also end on a failure code.
HRESULT Ambrel::QueryFillProgress(int32_t&) { return E_NOTIMPL; }
HRESULT Ambrel::SetFillImageChunk(FillImageChunk) { return E_NOTIMPL; }
HRESULT Ambrel::GetFillImageChunk(FillImageChunk&, int32_t, int32_t&) { return E_NOTIMPL; }
HRESULT Ambrel::QueryFillMaskStatus(FillMaskStatus&) { return E_NOTIMPL; }
HRESULT Ambrel::SetFillThreadNumber(int32_t) { return E_NOTIMPL; }
// The pointer is not followed and nothing of it is kept, so the caller's rectangles may go away
// right after the call.
HRESULT Ambrel::SetProtectedRectangle(const RECT*, int32_t) { return E_NOTIMPL; }
HRESULT Ambrel::SetHDRImage(HDRImage) { return E_NOTIMPL; }
HRESULT Ambrel::GetHDRImage(HDRImage&) { return E_NOTIMPL; }
HRESULT Ambrel::QueryHDRNecessaryPaddingSize(int32_t*) { return E_NOTIMPL; }
// The argument count picks the overload: a pointer alone takes the one above, a pointer and two
// integers this one. Neither writes through the pointer, so padding computed from it would use the
// caller's old numbers.
HRESULT Ambrel::QueryHDRNecessaryPaddingSize(int32_t*, int32_t, int32_t) { return E_NOTIMPL; }
HRESULT Ambrel::SetHDRGlowStrength(int32_t) { return E_NOTIMPL; }
HRESULT Ambrel::SetHDRGlowRadius(int32_t) { return E_NOTIMPL; }
HRESULT Ambrel::SetHDRGlowBalance(int32_t) { return E_NOTIMPL; }
HRESULT Ambrel::SetHDREdgeStrength(float) { return E_NOTIMPL; }
HRESULT Ambrel::SetHDREdgeRadius(int32_t) { return E_NOTIMPL; }
HRESULT Ambrel::SetHDREdgeBalance(int32_t) { return E_NOTIMPL; }
HRESULT Ambrel::ReleaseHDRBuffers() { return E_NOTIMPL; }
HRESULT Ambrel::InitMultiFrameHDR(MultiFrameHDRInfo) { return E_NOTIMPL; }
HRESULT Ambrel::SetMultiFrameHDRTempFolder(const char*) { return E_NOTIMPL; }
HRESULT Ambrel::GetMultiFrameHDRSuggestedSetting(MultiFrameHDRSetting&) { return E_NOTIMPL; }
// A caller that cleared its flags beforehand still sees false afterwards, which is no verdict on
// the images.
HRESULT Ambrel::QueryMultiFrameHDRValidImage(bool*) { return E_NOTIMPL; }
HRESULT Ambrel::SetMultiFrameHDRSetting(MultiFrameHDRSetting) { return E_NOTIMPL; }
// A buffer allocated from these two numbers without checking the result would get whatever size
// the caller's variables held before.
HRESULT Ambrel::GetMultiFrameHDRPreviewSize(int32_t&, int32_t&) { return E_NOTIMPL; }
HRESULT Ambrel::GetMultiFrameHDRPreviewResult(MultiFrameHDRImage&) { return E_NOTIMPL; }
HRESULT Ambrel::GetMultiFrameHDRPreviewChunk(MultiFrameHDRImageChunk&) { return E_NOTIMPL; }
HRESULT Ambrel::GetMultiFrameHDRProductionSize(int32_t&, int32_t&) { return E_NOTIMPL; }
HRESULT Ambrel::GetMultiFrameHDRProductionResult(MultiFrameHDRImage&) { return E_NOTIMPL; }
HRESULT Ambrel::GetMultiFrameHDRProductionChunk(MultiFrameHDRImageChunk&) { return E_NOTIMPL; }
HRESULT Ambrel::CancelMultiFrameHDRProcess() { return E_NOTIMPL; }
HRESULT Ambrel::QueryMultiFrameHDRProgress(int32_t&) { return E_NOTIMPL; }
HRESULT Ambrel::ReleaseMultiFrameHDRBuffers() { return E_NOTIMPL; }
HRESULT Ambrel::SetBokehImage(BokehImage) { return E_NOTIMPL; }
// The image structure comes by value here, unlike in GetDenoiseImage, so the caller's own fields
// cannot change through this parameter and the result code is the one thing to look at.
HRESULT Ambrel::GetBokehImage(BokehImage, BokehProcessMode, BokehShape, int32_t) { return E_NOTIMPL; }
HRESULT Ambrel::SetBokehImageChunk(BokehImageChunk) { return E_NOTIMPL; }
HRESULT Ambrel::GetBokehImageChunk(BokehImageChunk, BokehProcessMode, BokehShape, int32_t) { return E_NOTIMPL; }
HRESULT Ambrel::ReleaseBokehBuffers() { return E_NOTIMPL; }
HRESULT Ambrel::GetCircleFocusWeightImage(FocusWeightImage, int32_t, int32_t, const CircleFocusParameter&) {
  return E_NOTIMPL;
}
HRESULT Ambrel::GetLinearFocusWeightImage(FocusWeightImage, int32_t, int32_t, const LinearFocusParameter&) {
  return E_NOTIMPL;
}
HRESULT Ambrel::ReleaseFocusEffectBuffers() { return E_NOTIMPL; }
HRESULT Ambrel::SetCircularBlurImage(RadialBlurImage, float, float) { return E_NOTIMPL; }
HRESULT Ambrel::SetCircularBlurImageChunk(RadialBlurImageChunk, float, float) { return E_NOTIMPL; }
HRESULT Ambrel::GetCircularBlurImage(RadialBlurImage, float, float) { return E_NOTIMPL; }
HRESULT Ambrel::GetCircularBlurImageChunk(RadialBlurImageChunk, float, float) { return E_NOTIMPL; }
HRESULT Ambrel::SetZoomBlurImage(RadialBlurImage, float, float) { return E_NOTIMPL; }
HRESULT Ambrel::SetZoomBlurImageChunk(RadialBlurImageChunk, float, float) { return E_NOTIMPL; }
HRESULT Ambrel::GetZoomBlurImage(RadialBlurImage, float, float) { return E_NOTIMPL; }
HRESULT Ambrel::GetZoomBlurImageChunk(RadialBlurImageChunk, float, float) { return E_NOTIMPL; }
HRESULT Ambrel::SetMotionBlurImage(RadialBlurImage, uint32_t, float) { return E_NOTIMPL; }
HRESULT Ambrel::SetMotionBlurImageChunk(RadialBlurImageChunk, uint32_t, float) { return E_NOTIMPL; }
// The second argument's type separates this from the uint32_t overload: 10u with 0.5f picks that
// one, 10.0f with 0.5f this one. A plain int 10 with 0.5f, or two doubles, converts equally well
// to both and does not compile.
HRESULT Ambrel::SetMotionBlurImage(RadialBlurImage, float, float) { return E_NOTIMPL; }
HRESULT Ambrel::SetMotionBlurImageChunk(RadialBlurImageChunk, float, float) { return E_NOTIMPL; }
// Five arguments fit this overload alone, so a plain int in second place is no ambiguity here.
HRESULT Ambrel::SetMotionBlurImage(RadialBlurImage, float, float, int32_t, int32_t) { return E_NOTIMPL; }
HRESULT Ambrel::SetMotionBlurImageChunk(RadialBlurImageChunk, float, float, int32_t, int32_t) { return E_NOTIMPL; }
HRESULT Ambrel::GetMotionBlurImage(RadialBlurImage) { return E_NOTIMPL; }
HRESULT Ambrel::GetMotionBlurImageChunk(RadialBlurImageChunk) { return E_NOTIMPL; }
HRESULT Ambrel::ReleaseRadialBlurBuffers() { return E_NOTIMPL; }
HRESULT Ambrel::SetDenoiseLumaContrast(int32_t) { return E_NOTIMPL; }
HRESULT Ambrel::SetDenoiseInternalParameter(DenoiseInternalParameter) { return E_NOTIMPL; }
HRESULT Ambrel::SetDenoiseDebugImage(DenoiseImage) { return E_NOTIMPL; }
HRESULT Ambrel::GetDenoiseDebugImage(DenoiseImage&, DenoiseDebugImage) { return E_NOTIMPL; }
HRESULT Ambrel::GetDenoiseHistogram(float*, TqRect) { return E_NOTIMPL; }
HRESULT Ambrel::GetMultiScaleStrength(float&, float&, float&, float&) { return E_NOTIMPL; }
HRESULT Ambrel::SetFillInternalParameter(FillInternalParameter) { return E_NOTIMPL; }
// Nothing is stored through the three pointers; times read from them afterwards are the caller's
// own earlier values.
HRESULT Ambrel::GetExecutionTime(int32_t*, int32_t*, int32_t*) { return E_NOTIMPL; }
HRESULT Ambrel::SetHDRInternalParameter(HDRInternalParameter) { return E_NOTIMPL; }
HRESULT Ambrel::SetMultiFrameHDRInternalParameter(MultiFrameHDRInternalParameter) { return E_NOTIMPL; }
HRESULT Ambrel::GetMultiFrameHDRBatchInfo(BatchInfo&) { return E_NOTIMPL; }
// The switch is not recorded: after true or false the Bokeh calls above answer alike.
HRESULT Ambrel::SetBokehEnableNewAlgorithm(bool) { return E_NOTIMPL; }
HRESULT Ambrel::SetRadialBlurEnableBrightness(bool) { return E_NOTIMPL; }

}  // namespace VX_PHOTO_NS
}  // namespace photo
