// The version-6 engine object's smart-focus slots: plain forwarders to the
// smart-focus manager.
#include "photo/engine/Ambrel.h"
#include "photo/frame/AmbrelSlot.h"

namespace photo {
inline namespace VX_PHOTO_NS {

HRESULT Ambrel::SetSmartFocusImage(SmartFocusImage image, SmartFocusMask mask) {
  return GuardedSlot([&] { return m_SmartFocusManager.SetSmartFocusImage(image, mask); });
}

HRESULT Ambrel::GetSmartFocusMask(SmartFocusMask& mask) {
  return GuardedSlot([&] { return m_SmartFocusManager.GetSmartFocusMask(mask); });
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
