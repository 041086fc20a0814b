// The version-5 fill mask and fill result calls, each in a restore scope of
// its own with the memory cap at 0 while it runs (no freed block stays
// pooled) and the default cap back at its end. When memory runs out inside
// the fill manager, the manager's buffers are given back first (it still
// holds its planes and maps), then the blocks that call still lists are
// freed, the allocation-failed mark cleared, and the call answers
// E_OUTOFMEMORY; the suggested size keeps what the manager last stored (90 %
// of the picture once the memory check passed).
#include <cstdint>

#include "engutil/core/RecordChecks.h"
#include "photo/engine/Ambrel.h"
#include "engutil/memory/MemoryRestoreScope.h"
#include "photo/base/AmbrelSlot.h"

namespace photo {
inline namespace VX_PHOTO_NS {

namespace {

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
    return FillCall(m_FillManager, "GetFillImage", [&] {
      nPixelBudget = 0;
      return m_FillManager.GetFillImage(image, nSeed, nPixelBudget);
    });
  });
}

HRESULT Ambrel::GetFillImageChunk(FillImageChunk& image, int32_t nSeed, int32_t& nPixelBudget) {
  if (engutil::AnyNullPlace(&image, &nPixelBudget)) return E_POINTER;
  return GuardedSlot([&] {
    m_FillManager.ResetProgress();
    return FillCall(m_FillManager, "GetFillImage", [&] {
      nPixelBudget = 0;
      return m_FillManager.GetFillImageChunk(image, nSeed, nPixelBudget);
    });
  });
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
