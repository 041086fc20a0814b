// The engine object's document-capture slots: forwarders to the
// document-capture manager (no lock: one caller at a time), which makes
// the record checks and keeps its state whole when memory runs out
// (E_OUTOFMEMORY here). The slots refuse null places and the pictures whose
// working set the machine cannot hold before the manager sizes anything.
// The tuning setter and the release answer S_OK whatever the manager does.
#include "engutil/core/RecordChecks.h"
#include "photo/engine/Ambrel.h"
#include "photo/base/AmbrelSlot.h"

namespace photo {
inline namespace VX_PHOTO_NS {

namespace {

// The manager's copy of the photograph and the detector's maps over it, at
// least 16 bytes a pixel.
constexpr uint64_t kNoteSourceBytesPerPixel = 16;
// The straightened document's cached copy, the whiteboard map and the
// enhancer's planes, at least 24 bytes a pixel of the result.
constexpr uint64_t kNoteResultBytesPerPixel = 24;

}  // namespace

HRESULT Ambrel::SetAutoNoteImage(AutoNoteImage image) {
  return GuardedSlot([&] {
    if (image.pData && image.nWidth > 0 && image.nHeight > 0 &&
        !engutil::WorkingSetFits(image.nWidth, image.nHeight, kNoteSourceBytesPerPixel))
      return E_OUTOFMEMORY;
    return m_AutoNoteManager.SetAutoNoteImage(image);
  });
}

HRESULT Ambrel::GetAutoNoteCorners(int32_t nMethod, AutoNoteCorners& corners) {
  if (engutil::IsNullPlace(&corners)) return E_POINTER;
  return GuardedSlot([&] { return m_AutoNoteManager.GetAutoNoteCorners(nMethod, corners); });
}

// A document whose straightened size the machine cannot hold is refused
// here, its size answered as 0 x 0, so that no Get is asked for it.
HRESULT Ambrel::SetAutoNoteCorners(AutoNoteCorners corners, int32_t& nWidth, int32_t& nHeight) {
  if (engutil::AnyNullPlace(&nWidth, &nHeight)) return E_POINTER;
  return GuardedSlot([&] {
    const HRESULT hr = m_AutoNoteManager.SetAutoNoteCorners(corners, nWidth, nHeight);
    if (hr >= 0 && !engutil::WorkingSetFits(nWidth, nHeight, kNoteResultBytesPerPixel)) {
      nWidth = nHeight = 0;
      return E_OUTOFMEMORY;
    }
    return hr;
  });
}

HRESULT Ambrel::GetAutoNoteImage(AutoNoteImage& image, AutoNoteEnhanceParameter parameter) {
  if (engutil::IsNullPlace(&image)) return E_POINTER;
  return GuardedSlot([&] {
    if (image.nWidth > 0 && image.nHeight > 0 &&
        !engutil::WorkingSetFits(image.nWidth, image.nHeight, kNoteResultBytesPerPixel))
      return E_OUTOFMEMORY;
    return m_AutoNoteManager.GetAutoNoteImage(image, parameter);
  });
}

HRESULT Ambrel::ReleaseAutoNoteBuffers() {
  return GuardedSetter([&] { m_AutoNoteManager.ReleaseBuffer(); });
}

HRESULT Ambrel::SetAutoNoteInternalParameter(AutoNoteInternalParameter parameter) {
  return GuardedSetter([&] { m_AutoNoteManager.SetInternalParameter(parameter); });
}

HRESULT Ambrel::GetAutoNoteDebugImage(AutoNoteImage& image, AutoNoteDebugMode eMode) {
  if (engutil::IsNullPlace(&image)) return E_POINTER;
  return GuardedSlot([&] { return m_AutoNoteManager.GetAutoNoteDebugImage(image, eMode); });
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
