// The slots whose managers this version does not carry yet: fill, and
// the denoiser's debug pictures and histogram, which this version's
// denoiser does not make.
// Each answers E_NOTIMPL and changes nothing; an issue that brings a
// manager replaces its slots here with real ones in a file of its own.
#include "photo/frame/Ambrel.h"
#include "photo/denoise/DenoisePipelineRecords.h"
#include "photo/fill/FillInternalParameter.h"

namespace photo {
inline namespace VX_PHOTO_NS {

HRESULT Ambrel::FillResult(bool bFilled, int32_t nSuggestedSize) {
  if (bFilled) return S_OK;
  return nSuggestedSize != 0 ? E_OUTOFMEMORY : E_INVALIDARG;
}

HRESULT Ambrel::SetDenoiseDebugImage(DenoiseImage) { return E_NOTIMPL; }
HRESULT Ambrel::GetDenoiseDebugImage(DenoiseImage&, ::DenoiseDebugImage) { return E_NOTIMPL; }
HRESULT Ambrel::GetDenoiseHistogram(float*, TqRect) { return E_NOTIMPL; }
HRESULT Ambrel::SetFillInternalParameter(FillInternalParameterV4) { return E_NOTIMPL; }
HRESULT Ambrel::GetExecutionTime(int32_t*, int32_t*, int32_t*) { return E_NOTIMPL; }

HRESULT Ambrel::SetFillImage(FillImage) { return E_NOTIMPL; }
HRESULT Ambrel::SetFillMask(FillMask) { return E_NOTIMPL; }
HRESULT Ambrel::GetFillImage(FillImage&, int32_t, int32_t&) { return E_NOTIMPL; }
HRESULT Ambrel::CancelFillProcess() { return E_NOTIMPL; }
HRESULT Ambrel::QueryFillProgress(int32_t&) { return E_NOTIMPL; }

}  // namespace VX_PHOTO_NS
}  // namespace photo
