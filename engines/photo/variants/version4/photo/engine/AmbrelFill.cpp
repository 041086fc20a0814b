// The engine object's fill slots: forwarders to the version-4 fill manager.
// The mask and the result calls run in a restore scope of their own with no
// spare block kept while they work and the default cap (200 MiB) back at
// their end; when memory runs out inside the manager, the manager gives its
// buffers back before the scope's blocks are freed and the call answers
// E_OUTOFMEMORY after its "bad alloc" line. A fill that a cancel stopped
// answers S_OK.
#include "engutil/core/RecordChecks.h"
#include "photo/fill/FillInternalParameter.h"
#include "photo/engine/Ambrel.h"
#include "engutil/memory/MemoryRestoreScope.h"
#include "photo/base/AmbrelSlot.h"

namespace photo {
inline namespace VX_PHOTO_NS {

namespace {

// `pszBadAlloc` names the call whose "bad alloc" line is written when the
// memory runs out.
template <typename Work>
HRESULT FillCall(FillManager& manager, const char* pszBadAlloc, Work&& work) {
  return GuardedSlot([&] {
    return engutil::RunMemoryGuarded(engutil::MemoryGuard::kFill, work, [&] {
      manager.ReleaseBuffer();
      AmbrelLog("Ambrel::%s bad alloc", pszBadAlloc);
    });
  });
}

}  // namespace

HRESULT Ambrel::FillResult(bool bFilled, int32_t nSuggestedSize) {
  if (bFilled) return S_OK;
  return nSuggestedSize != 0 ? E_OUTOFMEMORY : E_INVALIDARG;
}

HRESULT Ambrel::SetFillImage(FillImage image) {
  return GuardedSlot([&] { return m_FillManager.SetFillImage(image) ? S_OK : E_INVALIDARG; });
}

HRESULT Ambrel::SetFillMask(FillMask mask) {
  return GuardedSlot([&] {
    return FillCall(m_FillManager, "SetFillMask",
                    [&] { return m_FillManager.SetFillMask(mask) ? S_OK : E_INVALIDARG; });
  });
}

HRESULT Ambrel::GetFillImage(FillImage& image, int32_t nSeed, int32_t& nPixelBudget) {
  if (engutil::AnyNullPlace(&image, &nPixelBudget)) return E_POINTER;
  return GuardedSlot([&] {
    m_FillManager.ResetProgress();
    nPixelBudget = 0;
    return FillCall(m_FillManager, "GetFillImage", [&] {
      const bool filled = m_FillManager.GetFillImage(image, nSeed, nPixelBudget);
      return FillResult(filled, nPixelBudget);
    });
  });
}

// Called from another thread while a fill runs.
HRESULT Ambrel::CancelFillProcess() {
  m_FillManager.CancelFillProcess();
  return S_OK;
}

HRESULT Ambrel::QueryFillProgress(int32_t& nPercent) {
  if (engutil::IsNullPlace(&nPercent)) return E_POINTER;
  return GuardedSetter([&] { m_FillManager.QueryProgress(nPercent); });
}

HRESULT Ambrel::SetFillInternalParameter(FillInternalParameterV4 parameter) {
  return GuardedSetter([&] { m_FillManager.SetFillInternalParameter(parameter); });
}

HRESULT Ambrel::GetExecutionTime(int32_t* pFirst, int32_t* pSecond, int32_t* pThird) {
  if (engutil::AnyNullPlace(pFirst, pSecond, pThird)) return E_POINTER;
  return GuardedSetter([&] { m_FillManager.GetExecutionTime(pFirst, pSecond, pThird); });
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
