// The version-6 engine object's smart-focus slots: forwarders to the
// smart-focus manager (no lock: one caller at a time). The source
// is checked here, where it arrives, not first when a Get walks it: a BGRA
// picture of format 0 with rows that hold it, a hint of its size with rows
// that hold the hint, and a working set the machine can hold.
#include "engutil/core/RecordChecks.h"
#include "photo/engine/Ambrel.h"
#include "photo/base/AmbrelSlot.h"

namespace photo {
inline namespace VX_PHOTO_NS {

namespace {

// The detector's copies and planes of the picture: at least 16 bytes a
// pixel.
constexpr uint64_t kSmartFocusBytesPerPixel = 16;

HRESULT SmartFocusSourceRefusal(const SmartFocusImage& image, const SmartFocusMask& hint) {
  if (image.nWidth < 1 || image.nHeight < 1 || image.nFormat != 0 ||
      !engutil::StrideHoldsRow(image.nWidth, 4, image.nStride) || hint.nWidth != image.nWidth ||
      hint.nHeight != image.nHeight || !engutil::StrideHoldsRow(hint.nWidth, 1, hint.nStride))
    return E_INVALIDARG;
  return engutil::WorkingSetFits(image.nWidth, image.nHeight, kSmartFocusBytesPerPixel) ? S_OK : E_OUTOFMEMORY;
}

}  // namespace

HRESULT Ambrel::SetSmartFocusImage(SmartFocusImage image, SmartFocusMask mask) {
  return GuardedSlot([&] {
    if (image.pBuffer && mask.pBuffer) {
      if (const HRESULT refused = SmartFocusSourceRefusal(image, mask); refused != S_OK) return refused;
    }
    return m_SmartFocusManager.SetSmartFocusImage(image, mask);
  });
}

HRESULT Ambrel::GetSmartFocusMask(SmartFocusMask& mask) {
  if (engutil::IsNullPlace(&mask)) return E_POINTER;
  return GuardedSlot([&] { return m_SmartFocusManager.GetSmartFocusMask(mask); });
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
