// The engine object's plain fill slots, one form for versions 6 and 5:
// the source, cancel, progress, mask status, worker count, tuning record and
// timings go straight to the fill manager. The cancel takes no lock: it is
// called from another thread while a result call runs.
#include "engutil/core/RecordChecks.h"
#include "photo/fill/FillInternalParameter.h"
#include "photo/engine/Ambrel.h"
#include "photo/base/AmbrelSlot.h"

namespace photo {
inline namespace VX_PHOTO_NS {

HRESULT Ambrel::SetFillImage(FillImage image) {
  return GuardedSlot([&] { return m_FillManager.SetFillImage(image) ? S_OK : E_INVALIDARG; });
}

HRESULT Ambrel::SetFillImageChunk(FillImageChunk image) {
  return GuardedSlot([&] { return m_FillManager.SetFillImageChunk(image) ? S_OK : E_INVALIDARG; });
}

HRESULT Ambrel::CancelFillProcess() {
  m_FillManager.SetCancelState(true);
  return S_OK;
}

HRESULT Ambrel::QueryFillProgress(int32_t& nPercent) {
  // The answer places below come from C callers and may be null: the
  // manager would write through them.
  if (engutil::IsNullPlace(&nPercent)) return E_POINTER;
  return GuardedSetter([&] { m_FillManager.QueryProgress(nPercent); });
}

HRESULT Ambrel::QueryFillMaskStatus(FillMaskStatus& status) {
  if (engutil::IsNullPlace(&status)) return E_POINTER;
  return GuardedSetter([&] { m_FillManager.QueryFillMaskStatus(status); });
}

HRESULT Ambrel::SetFillThreadNumber(int32_t nThreads) {
  return GuardedSetter([&] { m_FillManager.SetUsedThreadNumber(nThreads); });
}

HRESULT Ambrel::SetFillInternalParameter(FillInternalParameter parameter) {
  return GuardedSetter([&] { m_FillManager.SetFillInternalParameter(parameter); });
}

HRESULT Ambrel::GetExecutionTime(int32_t* pFirst, int32_t* pSecond, int32_t* pThird) {
  if (engutil::AnyNullPlace(pFirst, pSecond, pThird)) return E_POINTER;
  return GuardedSetter([&] { m_FillManager.GetExecutionTime(pFirst, pSecond, pThird); });
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
