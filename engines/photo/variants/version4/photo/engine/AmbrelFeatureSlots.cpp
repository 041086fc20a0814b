// The slots whose managers this version does not carry yet: the
// denoiser's debug pictures and histogram, which this version's denoiser
// does not make.
// Each answers E_NOTIMPL and changes nothing; a change that brings a
// manager replaces its slots here with real ones in a file of its own.
#include "photo/engine/Ambrel.h"
#include "photo/denoise/DenoisePipelineRecords.h"

namespace photo {
inline namespace VX_PHOTO_NS {

HRESULT Ambrel::SetDenoiseDebugImage(DenoiseImage) { return E_NOTIMPL; }
HRESULT Ambrel::GetDenoiseDebugImage(DenoiseImage&, ::DenoiseDebugImage) { return E_NOTIMPL; }
HRESULT Ambrel::GetDenoiseHistogram(float*, TqRect) { return E_NOTIMPL; }

}  // namespace VX_PHOTO_NS
}  // namespace photo
