// The engine object's clone slots: forwarders to the version-4 clone
// manager, which makes every check (no lock: one caller at a time),
// each in a restore scope of its own (the memory cap stays as it is).
// When memory runs out inside a call, the
// manager's work buffers are released, that call's blocks freed, the
// allocation-failed mark cleared, and the call answers E_OUTOFMEMORY.
#include "engutil/core/RecordChecks.h"
#include "photo/engine/Ambrel.h"
#include "engutil/memory/MemoryRestoreScope.h"
#include "photo/base/AmbrelSlot.h"

namespace photo {
inline namespace VX_PHOTO_NS {

namespace {

template <typename Work>
HRESULT CloneCall(CloneManager& manager, Work&& work) noexcept {
  return GuardedSlot([&] { return engutil::RunMemoryGuarded(engutil::MemoryGuard::kHdr, work, [&] { manager.ReleaseBuffer(); }); });
}

}  // namespace

HRESULT Ambrel::SetImageSize(int32_t nWidth, int32_t nHeight) {
  return CloneCall(m_CloneManager, [&] { return m_CloneManager.SetImageSize(nWidth, nHeight); });
}

HRESULT Ambrel::ReleaseCloneBuffer() {
  return CloneCall(m_CloneManager, [&] {
    m_CloneManager.ReleaseBuffer();
    return S_OK;
  });
}

HRESULT Ambrel::SetObjectRemovalImage(CloneImage image) {
  return CloneCall(m_CloneManager, [&] { return m_CloneManager.SetObjectRemovalImage(image); });
}

HRESULT Ambrel::SetObjectRemovalMask(CloneMask mask) {
  return CloneCall(m_CloneManager, [&] { return m_CloneManager.SetObjectRemovalMask(mask); });
}

HRESULT Ambrel::GetObjectRemovalImage(CloneImage& image, CloneMask& mask, CloneBlendingMode eMode) {
  if (engutil::AnyNullPlace(&image, &mask)) return E_POINTER;
  return CloneCall(m_CloneManager, [&] { return m_CloneManager.GetObjectRemovalImage(image, mask, eMode); });
}

HRESULT Ambrel::SetCloneImage(CloneImage source, CloneMask target) {
  return CloneCall(m_CloneManager, [&] { return m_CloneManager.SetCloneImage(source, target); });
}

HRESULT Ambrel::GetCloneImage(CloneImage& image, CloneMask& mask, CloneBlendingMode eMode) {
  if (engutil::AnyNullPlace(&image, &mask)) return E_POINTER;
  return CloneCall(m_CloneManager, [&] { return m_CloneManager.GetCloneImage(image, mask, eMode); });
}

HRESULT Ambrel::SetCloneInternalParameter(CloneInternalParameter parameter) {
  return CloneCall(m_CloneManager, [&] {
    m_CloneManager.SetCloneInternalParameter(parameter);
    return S_OK;
  });
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
