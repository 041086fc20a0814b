// The version-5 slots whose facade logic is not in yet (the denoise setters
// and chunk calls, the other fill calls, their tuning setters): each
// refuses with E_NOTIMPL and touches nothing, so no caller takes a slot for
// done work.
#include "photo/frame/Ambrel.h"

namespace photo {
inline namespace VX_PHOTO_NS {

HRESULT Ambrel::SetDenoiseLumaStrength(int32_t) { return E_NOTIMPL; }
HRESULT Ambrel::SetDenoiseChromaStrength(int32_t) { return E_NOTIMPL; }
HRESULT Ambrel::SetDenoiseLumaDetail(int32_t) { return E_NOTIMPL; }
HRESULT Ambrel::SetDenoiseChromaDetail(int32_t) { return E_NOTIMPL; }
HRESULT Ambrel::SetDenoiseMaxMemoryUsageMB(int32_t) { return E_NOTIMPL; }
HRESULT Ambrel::ReleaseBuffer() { return E_NOTIMPL; }
HRESULT Ambrel::GetDenoiseAutoParameter(DenoiseImage, DenoiseAutoParameter&) { return E_NOTIMPL; }
HRESULT Ambrel::GetDenoiseAutoParameterChunk(DenoiseImageChunk, DenoiseAutoParameter&) { return E_NOTIMPL; }
HRESULT Ambrel::SetDenoiseImageChunk(DenoiseImageChunk) { return E_NOTIMPL; }
HRESULT Ambrel::SetDenoiseImageOverlapSize(int32_t) { return E_NOTIMPL; }
HRESULT Ambrel::SetFillImage(FillImage) { return E_NOTIMPL; }
HRESULT Ambrel::CancelFillProcess() { return E_NOTIMPL; }
HRESULT Ambrel::QueryFillProgress(int32_t&) { return E_NOTIMPL; }
HRESULT Ambrel::SetFillImageChunk(FillImageChunk) { return E_NOTIMPL; }
HRESULT Ambrel::QueryFillMaskStatus(FillMaskStatus&) { return E_NOTIMPL; }
HRESULT Ambrel::SetFillThreadNumber(int32_t) { return E_NOTIMPL; }
HRESULT Ambrel::SetDenoiseLumaContrast(int32_t) { return E_NOTIMPL; }
HRESULT Ambrel::SetDenoiseInternalParameter(DenoiseInternalParameter) { return E_NOTIMPL; }
HRESULT Ambrel::SetDenoiseDebugImage(DenoiseImage) { return E_NOTIMPL; }
HRESULT Ambrel::GetDenoiseDebugImage(DenoiseImage&, DenoiseDebugImage) { return E_NOTIMPL; }
HRESULT Ambrel::GetDenoiseHistogram(float*, TqRect) { return E_NOTIMPL; }
HRESULT Ambrel::GetMultiScaleStrength(float&, float&, float&, float&) { return E_NOTIMPL; }
HRESULT Ambrel::SetFillInternalParameter(FillInternalParameter) { return E_NOTIMPL; }
HRESULT Ambrel::GetExecutionTime(int32_t*, int32_t*, int32_t*) { return E_NOTIMPL; }

}  // namespace VX_PHOTO_NS
}  // namespace photo
