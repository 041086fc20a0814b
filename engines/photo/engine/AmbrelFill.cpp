// The engine object's fill slots: forwarders to the fill manager. The mask
// and the result calls run in a restore scope of their own with no spare
// block kept while they work and the default cap back at their end; when
// memory runs out inside the manager, the manager gives its buffers back
// before the scope's blocks are freed (so that it keeps no pointer into a
// freed block for its next call or its release), the result calls store 90 % of the
// fitting pixel count, and the call answers E_OUTOFMEMORY.
#include <cstdint>

#include "engutil/core/RecordChecks.h"
#include "photo/fill/FillInternalParameter.h"
#include "photo/engine/Ambrel.h"
#include "engutil/memory/MemoryRestoreScope.h"
#include "photo/base/AmbrelSlot.h"

namespace photo {
inline namespace VX_PHOTO_NS {

namespace {

HRESULT Accepted(bool accepted) { return accepted ? S_OK : E_INVALIDARG; }

template <typename Work, typename OnOutOfMemory>
HRESULT FillCall(FillManager& manager, Work&& work, OnOutOfMemory&& onOutOfMemory) {
  return GuardedSlot([&] {
    return engutil::RunMemoryGuarded(engutil::MemoryGuard::kFill, work, [&] {
      manager.ReleaseBuffer();
      onOutOfMemory();
    });
  });
}

}  // namespace

HRESULT Ambrel::SetFillMask(FillMask mask) {
  return GuardedSlot([&] {
    return FillCall(m_FillManager, [&] { return Accepted(m_FillManager.SetFillMask(mask)); }, [] {});
  });
}

HRESULT Ambrel::GetFillImage(FillImage& image, int32_t nSeed, int32_t& nPixelBudget) {
  // The output record and the budget come by reference from C callers: a
  // null place would be written through (the budget before the fill even
  // starts).
  if (engutil::AnyNullPlace(&image, &nPixelBudget)) return E_POINTER;
  return GuardedSlot([&] {
    m_FillManager.ResetProgress();
    nPixelBudget = 0;
    return FillCall(
        m_FillManager, [&] { return m_FillManager.GetFillImage(image, nSeed, nPixelBudget); },
        [&] { nPixelBudget = int32_t(double(nPixelBudget) * 0.9); });
  });
}

HRESULT Ambrel::GetFillImageChunk(FillImageChunk& image, int32_t nSeed, int32_t& nPixelBudget) {
  // As for GetFillImage.
  if (engutil::AnyNullPlace(&image, &nPixelBudget)) return E_POINTER;
  return GuardedSlot([&] {
    m_FillManager.ResetProgress();
    nPixelBudget = 0;
    return FillCall(
        m_FillManager, [&] { return m_FillManager.GetFillImageChunk(image, nSeed, nPixelBudget); },
        [&] { nPixelBudget = int32_t(double(nPixelBudget) * 0.9); });
  });
}

// The manager corrects the caller's rectangles in place.
HRESULT Ambrel::SetProtectedRectangle(RECT* pRects, int32_t nCount) {
  return GuardedSlot([&] { return Accepted(m_FillManager.SetProtectedRectangle(pRects, nCount)); });
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
