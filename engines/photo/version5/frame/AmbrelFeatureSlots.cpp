// The version-5 slots whose facade logic is not in yet (the other fill
// calls and the fill's tuning setters): each refuses with E_NOTIMPL and
// touches nothing, so no caller takes a slot for done work.
#include "photo/fill/FillInternalParameter.h"
#include "photo/frame/Ambrel.h"

namespace photo {
inline namespace VX_PHOTO_NS {

HRESULT Ambrel::SetFillImage(FillImage) { return E_NOTIMPL; }
HRESULT Ambrel::CancelFillProcess() { return E_NOTIMPL; }
HRESULT Ambrel::QueryFillProgress(int32_t&) { return E_NOTIMPL; }
HRESULT Ambrel::SetFillImageChunk(FillImageChunk) { return E_NOTIMPL; }
HRESULT Ambrel::QueryFillMaskStatus(FillMaskStatus&) { return E_NOTIMPL; }
HRESULT Ambrel::SetFillThreadNumber(int32_t) { return E_NOTIMPL; }
HRESULT Ambrel::SetFillInternalParameter(FillInternalParameter) { return E_NOTIMPL; }
HRESULT Ambrel::GetExecutionTime(int32_t*, int32_t*, int32_t*) { return E_NOTIMPL; }

}  // namespace VX_PHOTO_NS
}  // namespace photo
