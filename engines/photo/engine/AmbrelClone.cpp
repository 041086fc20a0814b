// The engine object's clone slots: plain forwarders to the clone manager,
// which makes every check but the null places of the result calls; no lock
// (one caller at a time). Memory that runs out inside a call answers
// E_OUTOFMEMORY, the manager's work buffers given back, so the next call
// starts afresh.
#include "engutil/core/RecordChecks.h"
#include "photo/engine/Ambrel.h"
#include "photo/base/AmbrelSlot.h"

namespace photo {
inline namespace VX_PHOTO_NS {

namespace {

template <typename Work>
HRESULT CloneSlot(CloneManager& manager, Work&& work) noexcept {
  const HRESULT result = GuardedSlot(work);
  if (result == E_OUTOFMEMORY) GuardedSlot([&]() -> HRESULT {
      manager.ReleaseBuffer();
      return S_OK;
    });
  return result;
}

}  // namespace

HRESULT Ambrel::SetImageSize(int32_t nWidth, int32_t nHeight) {
  return CloneSlot(m_CloneManager, [&] { return m_CloneManager.SetImageSize(nWidth, nHeight); });
}

HRESULT Ambrel::ReleaseCloneBuffer() {
  return CloneSlot(m_CloneManager, [&] {
    m_CloneManager.ReleaseBuffer();
    return S_OK;
  });
}

HRESULT Ambrel::SetObjectRemovalMask(CloneMask mask) {
  return CloneSlot(m_CloneManager, [&] { return m_CloneManager.SetObjectRemovalMask(mask); });
}

HRESULT Ambrel::SetObjectRemovalImage(CloneImage image) {
  return CloneSlot(m_CloneManager, [&] { return m_CloneManager.SetObjectRemovalImage(image); });
}

HRESULT Ambrel::GetObjectRemovalImage(CloneImage& image, CloneMask& mask, CloneBlendingMode eMode) {
  // The result calls' records come by reference from C callers: a null
  // place would be read and written through by the manager.
  if (engutil::AnyNullPlace(&image, &mask)) return E_POINTER;
  return CloneSlot(m_CloneManager, [&] { return m_CloneManager.GetObjectRemovalImage(image, mask, eMode); });
}

HRESULT Ambrel::SetCloneImage(CloneImage source, CloneMask target) {
  return CloneSlot(m_CloneManager, [&] { return m_CloneManager.SetCloneImage(source, target); });
}

HRESULT Ambrel::GetCloneImage(CloneImage& image, CloneMask& mask, CloneBlendingMode eMode) {
  if (engutil::AnyNullPlace(&image, &mask)) return E_POINTER;
  return CloneSlot(m_CloneManager, [&] { return m_CloneManager.GetCloneImage(image, mask, eMode); });
}

HRESULT Ambrel::SetObjectRemovalImagePlanar(CloneImagePlanarRGB image) {
  return CloneSlot(m_CloneManager, [&] { return m_CloneManager.SetObjectRemovalImagePlanar(image); });
}

HRESULT Ambrel::GetObjectRemovalImagePlanar(CloneImagePlanarRGB& image, CloneMask& mask, CloneBlendingMode eMode) {
  if (engutil::AnyNullPlace(&image, &mask)) return E_POINTER;
  return CloneSlot(m_CloneManager, [&] { return m_CloneManager.GetObjectRemovalImagePlanar(image, mask, eMode); });
}

HRESULT Ambrel::SetCloneImagePlanar(CloneImagePlanarRGB source, CloneMask target) {
  return CloneSlot(m_CloneManager, [&] { return m_CloneManager.SetCloneImagePlanar(source, target); });
}

HRESULT Ambrel::GetCloneImagePlanar(CloneImagePlanarRGB& image, CloneMask& mask, CloneBlendingMode eMode) {
  if (engutil::AnyNullPlace(&image, &mask)) return E_POINTER;
  return CloneSlot(m_CloneManager, [&] { return m_CloneManager.GetCloneImagePlanar(image, mask, eMode); });
}

HRESULT Ambrel::SetCloneInternalParameter(CloneInternalParameter parameter) {
  return CloneSlot(m_CloneManager, [&] {
    m_CloneManager.SetCloneInternalParameter(parameter);
    return S_OK;
  });
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
