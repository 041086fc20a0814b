// The version-6 engine object's smart-focus slots: forwarders to the
// smart-focus manager, which makes the record checks (no lock: one caller
// at a time). Memory running out inside the manager answers E_OUTOFMEMORY.
#include "engutil/core/RecordChecks.h"
#include "photo/engine/Ambrel.h"
#include "photo/base/AmbrelSlot.h"

namespace photo {
inline namespace VX_PHOTO_NS {

HRESULT Ambrel::SetSmartFocusImage(SmartFocusImage image, SmartFocusMask mask) {
  return GuardedSlot([&] { return m_SmartFocusManager.SetSmartFocusImage(image, mask); });
}

HRESULT Ambrel::GetSmartFocusMask(SmartFocusMask& mask) {
  // A null place for the mask would be read by the manager: refused with
  // E_POINTER before anything is touched.
  if (engutil::IsNullPlace(&mask)) return E_POINTER;
  return GuardedSlot([&] { return m_SmartFocusManager.GetSmartFocusMask(mask); });
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
